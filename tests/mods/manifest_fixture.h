// Writes a manifest.toml into a fresh folder and reads it back.
#pragma once
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "mods/mod_packages.h"
#include "tests/testkit/temp_dir.h"

namespace manifest_fixture {

// The smallest accepted package; tests append or replace keys around it.
inline const std::string k_head = "format_version = 1\nid = \"pkg\"\nversion = \"1.0.0\"\nname = \"Pkg\"\n";
inline const std::string k_target = "[[target]]\ngame_id = \"*\"\n";

struct Result {
    bool ok = false;
    VandrelV4::ModPackage package;
    std::string error;
    std::string path;
};

// Payload files written beside the manifest: relative name and content.
using Files = std::vector<std::pair<std::string, std::string>>;

inline Result read(const std::string& text, const Files& files = {}) {
    TempDir dir;
    Result r;
    r.path = dir.file("manifest.toml");
    write_file(r.path, text);
    for (const auto& [name, content] : files) write_file(dir.file(name), content);
    r.ok = VandrelV4::ModPackageManager::read_manifest(r.path, r.package, &r.error);
    return r;
}

// The rule message without the "<path>: " prefix, which is checked here.
inline std::string message(const Result& r) {
    const std::string prefix = r.path + ": ";
    if (r.error.rfind(prefix, 0) != 0) return "<no path prefix> " + r.error;
    return r.error.substr(prefix.size());
}

struct RuleCase {
    std::string text;
    const char* message;
};

// Each manifest fails with exactly its rule's message.
inline void expect_rule_messages(const std::vector<RuleCase>& cases, const Files& files = {}) {
    for (const RuleCase& c : cases) {
        const Result r = read(c.text, files);
        EXPECT_FALSE(r.ok) << c.text;
        EXPECT_EQ(message(r), c.message) << c.text;
    }
}

}  // namespace manifest_fixture
