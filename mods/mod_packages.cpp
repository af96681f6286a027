// The catalogue's own operations: its root and the scan of installed packages.
#include "mods/mod_packages.h"

#include <cstdio>
#include <system_error>
#include <type_traits>

#include "platform/text_file.h"
#include "platform/value_text.h"

namespace VandrelV4 {

namespace fs = std::filesystem;

// The archive installer takes the reader through this pointer type.
static_assert(std::is_same_v<decltype(&ModPackageManager::read_manifest), ModManifestReader>);

void ModPackageManager::set_root(fs::path new_root) {
    root = std::move(new_root);
    packages.clear();
    refused.clear();
    selections.clear();
    state_unreadable = false;
    state_file = {};
}

static bool is_directory(const fs::directory_entry& entry) {
    std::error_code ec;
    return entry.is_directory(ec);  // follows symbolic links; a failure reads as "not a folder"
}

static bool listing_failed(const std::error_code& ec, std::string* error) {
    if (error) *error = "cannot scan packages: " + ec.message();
    return false;
}

bool ModPackageManager::scan(std::string* error) {
    packages.clear();
    refused.clear();
    const fs::path base = root / "packages";
    std::error_code ec;
    if (!fs::exists(fs::status(base, ec)) || ec) return true;

    fs::directory_iterator ids(base, ec);
    if (ec) return listing_failed(ec, error);
    for (; ids != fs::directory_iterator(); ids.increment(ec)) {
        if (!is_directory(*ids)) continue;
        fs::directory_iterator versions(ids->path(), ec);
        if (ec) return listing_failed(ec, error);
        for (; versions != fs::directory_iterator(); versions.increment(ec)) {
            if (!is_directory(*versions)) continue;
            const fs::path manifest = versions->path() / "manifest.toml";
            // Only a missing manifest leaves the folder out in silence: one
            // that cannot be read (a loop of links among them) is named below.
            if (platform_path_kind(manifest.c_str()) == PlatformPathKind::Missing) continue;
            ModPackage package;
            std::string rejected;
            if (!read_manifest(manifest, package, &rejected)) {
                // The version is left out of the catalogue; the user learns why.
                std::fprintf(stderr, "vandrel: mod package skipped: %s\n", rejected.c_str());
                refused[ids->path().filename().string()][versions->path().filename().string()] = rejected;
                continue;
            }
            if (ids->path().filename().u8string() != std::u8string(package.id.begin(), package.id.end()) ||
                versions->path().filename().u8string() !=
                    std::u8string(package.version.begin(), package.version.end())) {
                if (error) *error = "package path does not match manifest id/version: " + value_shown(manifest);
                return false;
            }
            std::string id = package.id;
            std::string version = package.version;
            packages[id].insert_or_assign(std::move(version), std::move(package));
        }
        // A failure while stepping through a listing ends that listing only.
        ec.clear();
    }
    return true;
}

bool ModPackageManager::install_archive(const fs::path& archive, std::string* installed_id,
                                        std::string* installed_version, std::string* error) {
    return mod_install_archive(root, packages, &ModPackageManager::read_manifest, archive, installed_id,
                               installed_version, error);
}

}  // namespace VandrelV4
