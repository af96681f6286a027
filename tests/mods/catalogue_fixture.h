// A mods root in a temporary folder with packages written from manifest text,
// and a catalogue scanned from it.
#pragma once
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "mods/mod_packages.h"
#include "tests/testkit/temp_dir.h"

namespace catalogue_fixture {

// The head of a manifest: format, id, version and name, then top-level keys.
inline std::string manifest_head(const std::string& id, const std::string& version = "1.0.0", int format_version = 5,
                                 const std::string& top = "") {
    return "format_version = " + std::to_string(format_version) + "\nid = \"" + id + "\"\nversion = \"" + version +
           "\"\nname = \"" + id + "\"\n" + top;
}

inline const std::string k_any_target = "[[target]]\ngame_id = \"*\"\n";

// One feature table.
inline std::string feature(const std::string& id, bool default_enabled = false, const std::string& name = "") {
    return "[[feature]]\nid = \"" + id + "\"\nname = \"" + (name.empty() ? id : name) + "\"\ndefault_enabled = " +
           (default_enabled ? "true" : "false") + "\n";
}

// An integer option of a feature ("" for the legacy form).
inline std::string integer_option(const std::string& feature_id, const std::string& id, int64_t min, int64_t max, int64_t def,
                                  const std::string& label = "") {
    return "[[option]]\n" + (feature_id.empty() ? std::string() : "feature = \"" + feature_id + "\"\n") + "id = \"" +
           id + "\"\nlabel = \"" + (label.empty() ? id : label) + "\"\ntype = \"integer\"\nmin = " +
           std::to_string(min) + "\nmax = " + std::to_string(max) + "\ndefault = " + std::to_string(def) + "\n";
}

struct Root {
    TempDir dir;
    VandrelV4::ModPackageManager catalogue{dir.path()};

    std::filesystem::path package_dir(const std::string& id, const std::string& version) const {
        return std::filesystem::path(dir.path()) / "packages" / id / version;
    }

    // Writes packages/<id>/<version>/manifest.toml and payload files.
    void add(const std::string& id, const std::string& version, const std::string& text,
             const std::vector<std::pair<std::string, std::string>>& files = {}) {
        const std::filesystem::path folder = package_dir(id, version);
        std::filesystem::create_directories(folder);
        write_file((folder / "manifest.toml").string(), text);
        for (const auto& [name, content] : files) write_file((folder / name).string(), content);
    }

    // Scans and checks that every written package was accepted.
    void scan(size_t expected_ids) {
        std::string error;
        ASSERT_TRUE(catalogue.scan(&error)) << error;
        ASSERT_EQ(catalogue.packages.size(), expected_ids);
    }
};

}  // namespace catalogue_fixture
