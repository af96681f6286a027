/*
 * Falls back from a BIOS path that names no usable file to an image near it whose name ends in the
 * same model token. The wanted path and each candidate go through the same token function, so
 * letter case and whatever precedes the last dash do not matter. File contents are not looked at,
 * and a miss hands back the path as given, so the caller must still cope with an absent file.
 */
#include "config/bios_rom.h"

#include <algorithm>
#include <system_error>
#include <vector>

#include "config/config_helpers.h"

namespace VandrelV4 {

namespace fs = std::filesystem;

namespace {

std::string ascii_upper(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
}

// Regular files of `dir` with a BIOS image extension, by name so that the
// choice does not depend on the file system's listing order.
std::vector<fs::path> image_files(const fs::path& dir) {
    std::vector<fs::path> files;
    std::error_code ec;
    fs::directory_iterator it(dir, ec);
    // A folder that cannot be opened counts as one without images, so the search moves on.
    if (ec) return files;
    for (const fs::directory_entry& e : it) {
        // An entry whose status cannot be read is skipped and does not end the listing.
        std::error_code fec;
        if (!e.is_regular_file(fec)) continue;
        const std::string ext = ascii_lower(e.path().extension().string());
        if (ext == ".bin" || ext == ".rom") files.push_back(e.path());
    }
    std::sort(files.begin(), files.end());
    return files;
}

}  // namespace

std::string bios_model_token(const fs::path& path) {
    std::string stem = path.filename().stem().string();
    const size_t dash = stem.rfind('-');
    if (dash != std::string::npos) stem = stem.substr(dash + 1);
    return ascii_upper(stem);
}

fs::path resolve_bios_rom(const fs::path& path) {
    if (path.empty()) return path;
    std::error_code ec;
    const fs::file_status st = fs::status(path, ec);
    if (!ec && fs::exists(st) && !fs::is_directory(st)) return path;
    const std::string token = bios_model_token(path);
    // A name such as "rev-.bin" has an empty token, which would match every other image whose stem
    // ends in a dash.
    if (token.empty()) return path;
    const fs::path parent = path.parent_path();
    for (const fs::path& dir : {parent, parent / "bios"})
        for (const fs::path& f : image_files(dir))
            if (bios_model_token(f) == token) return f;
    return path;
}

}  // namespace VandrelV4
