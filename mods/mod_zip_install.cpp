/*
 * Installs a mod package in two stages, so that a package folder appears under packages/ only when
 * it is complete. The archive is read into memory and its directory checked before any folder is
 * made; the entries are then unpacked into a staging folder whose name comes from the archive's
 * CRC. The manifest is read there, its id and version are checked as folder names, and one rename
 * publishes the folder. The paths in the package record are then moved from staging to the final
 * folder and the record enters the map. A failure after staging was created removes it, and the
 * message is rewritten to name the archive.
 */
#include "mods/mod_zip_install.h"

#include <cstdio>
#include <memory>
#include <system_error>
#include <vector>

#include "disc/crc32.h"
#include "mods/mod_archive.h"
#include "mods/mod_zip_directory.h"
#include "platform/value_text.h"

namespace fs = std::filesystem;

namespace VandrelV4 {
namespace {

struct FileCloser {
    void operator()(FILE* f) const { std::fclose(f); }
};

// False also when closing fails: buffered bytes may reach the disk only then, so a full disk can
// go unnoticed until fclose. The pointer is released first so that the deleter does not close the
// file a second time.
bool write_whole_file(const fs::path& path, const std::vector<uint8_t>& data) {
    FILE* raw = std::fopen(path.c_str(), "wb");
    if (!raw) return false;
    std::unique_ptr<FILE, FileCloser> file(raw);
    // An empty vector may have a null data pointer, so an empty entry skips the write and still
    // leaves an empty file.
    if (!data.empty() && std::fwrite(data.data(), 1, data.size(), raw) != data.size()) return false;
    return std::fclose(file.release()) == 0;
}

// Something (anything) is at `path`; a failed check counts as present so
// that nothing is published over it.
bool path_taken(const fs::path& path, std::error_code& ec) {
    // The link itself is examined, not its target, so a dangling symlink counts as taken too.
    const fs::file_status st = fs::symlink_status(path, ec);
    if (ec && st.type() == fs::file_type::not_found) ec.clear();
    return ec || st.type() != fs::file_type::not_found;
}

// The id and version become folder names: each must stay one path element.
bool single_path_element(const std::string& text) {
    // The explicit length 3 keeps the NUL in the set; without it the literal would end there and
    // an embedded NUL would pass.
    static const std::string k_separators("/\\\0", 3);
    return !text.empty() && text != "." && text != ".." && text.find_first_of(k_separators) == std::string::npos;
}

bool unpack_entries(const std::vector<uint8_t>& archive, const std::vector<ZipEntry>& entries,
                    const fs::path& staging, std::string& error) {
    std::vector<uint8_t> data;
    for (const ZipEntry& entry : entries) {
        // Names are safe after normalisation; join the normal form so that
        // "a/../b" lands in "b" without "a" having to exist.
        const fs::path target = staging / fs::path(entry.name).lexically_normal();
        std::error_code ec;
        if (entry.is_directory) {
            fs::create_directories(target, ec);
            if (ec) return (error = "cannot create archive directory: " + ec.message()), false;
            continue;
        }
        // The data is fetched and checked before the target is opened, so a corrupt entry leaves
        // no file of its own.
        if (!zip_entry_data(archive, entry, data, error)) return false;
        // An archive may list "a/b.txt" without an entry for "a/", so the parent is made here.
        fs::create_directories(target.parent_path(), ec);
        if (ec) return (error = "cannot create archive parent directory: " + ec.message()), false;
        if (!write_whole_file(target, data)) return (error = "cannot extract archive entry: " + entry.name), false;
        // Swapping gives the memory back, where clear() would keep the capacity.
        std::vector<uint8_t>().swap(data);  // one entry's data at a time
    }
    return true;
}

// With `from` ending in install-7 and `to` in foo/1.0, install-7/discs/a.bin becomes
// foo/1.0/discs/a.bin. A path outside `from`, or an empty one, comes back unchanged.
fs::path reroot(const fs::path& path, const fs::path& from, const fs::path& to) {
    const fs::path rel = path.lexically_relative(from);
    if (rel.empty() || *rel.begin() == "..") return path;
    return to / rel;
}

// Steps after the staging folder exists; the caller removes it on failure.
bool install_from_staging(const fs::path& mods_root, ModPackageMap& packages, ModManifestReader read_manifest,
                          const std::vector<uint8_t>& archive, const std::vector<ZipEntry>& entries,
                          const fs::path& staging, std::string* installed_id, std::string* installed_version,
                          std::string& error) {
    if (!unpack_entries(archive, entries, staging, error)) return false;

    ModPackage package;
    if (!read_manifest(staging / "manifest.toml", package, &error)) return false;
    // Both strings come from the archive's manifest and are joined to the mods root below, where
    // ".." would climb out of it and an absolute path would replace it.
    if (!single_path_element(package.id) || !single_path_element(package.version)) {
        error = "package id or version is not a valid folder name: " + package.id + "@" + package.version;
        return false;
    }

    const fs::path final_dir = mods_root / "packages" / package.id / package.version;
    std::error_code ec;
    if (path_taken(final_dir, ec)) {
        error = ec ? "cannot create package directory: " + ec.message() : "package version is already installed";
        return false;
    }
    // Only the parent is made: the rename itself creates the version folder. No step after the
    // rename returns false, which keeps the outputs and the map untouched on failure.
    fs::create_directories(final_dir.parent_path(), ec);
    if (ec) return (error = "cannot create package directory: " + ec.message()), false;
    fs::rename(staging, final_dir, ec);
    if (ec) return (error = "cannot publish installed package: " + ec.message()), false;

    package.directory = final_dir;
    for (ModOverlay& overlay : package.overlays) overlay.file = reroot(overlay.file, staging, final_dir);
    for (ModDerivedDisc& disc : package.derived_discs) disc.patch = reroot(disc.patch, staging, final_dir);
    if (installed_id) *installed_id = package.id;
    if (installed_version) *installed_version = package.version;
    const std::string id = package.id;
    const std::string version = package.version;
    packages[id][version] = std::move(package);
    return true;
}

// The staging folder is gone once the install is refused: a message that
// names a file in it names the file in the archive instead.
std::string name_archive_not_staging(std::string message, const fs::path& staging, const fs::path& archive) {
    // The trailing slash keeps install-12 from matching inside install-123.
    const std::string from = value_shown(staging) + "/";
    const std::string to = value_shown(archive) + ": ";
    // The search goes on behind the inserted text; otherwise an archive path that contains the
    // staging path would be replaced forever.
    for (size_t at = message.find(from); at != std::string::npos; at = message.find(from, at + to.size()))
        message.replace(at, from.size(), to);
    return message;
}

}  // namespace

bool mod_install_archive(const fs::path& mods_root, ModPackageMap& packages, ModManifestReader read_manifest,
                         const fs::path& archive_path, std::string* installed_id, std::string* installed_version,
                         std::string* error) {
    std::string message;
    const auto failed = [&](std::string text) {
        if (error) *error = std::move(text);
        return false;
    };

    std::vector<uint8_t> archive;
    if (!read_file(archive_path, archive, &message)) return failed(message);
    std::vector<ZipEntry> entries;
    if (!zip_read_directory(archive, entries, message)) return failed(message);

    const fs::path staging_root = mods_root / ".staging";
    std::error_code ec;
    fs::create_directories(staging_root, ec);
    if (ec) return failed("cannot create install staging root: " + ec.message());

    // The same bytes give the same folder name, so a folder left by an interrupted install blocks
    // a retry until it is removed.
    const fs::path staging =
        staging_root / ("install-" + std::to_string(crc32_compute(archive.data(), archive.size())));
    if (path_taken(staging, ec)) {
        if (ec) return failed("cannot create staging directory: " + ec.message());
        return failed("install staging path already exists; remove " + value_shown(staging));
    }
    fs::create_directory(staging, ec);
    if (ec) return failed("cannot create staging directory: " + ec.message());

    if (!install_from_staging(mods_root, packages, read_manifest, archive, entries, staging, installed_id,
                              installed_version, message)) {
        // The result of the removal is ignored, so the message reports what stopped the install.
        fs::remove_all(staging, ec);
        return failed(name_archive_not_staging(message, staging, archive_path));
    }
    return true;
}

}  // namespace VandrelV4
