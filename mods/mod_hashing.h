// Fingerprints of whole files and disc images, and of one byte range of the
// stock disc in either disc byte stream. Digests are 64 lower-case hex digits.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>

#include "mods/mod_records.h"

namespace VandrelV4 {

// An empty path yields true and an empty digest. A cue sheet is hashed as its
// data file, a CHD as all its raw sectors, anything else as the file.
bool sha256_file(const std::filesystem::path& path, std::string& digest, std::string& error);

// The digest of [offset, offset + length) of the disc_raw or disc_user stream.
bool sha256_disc_range(const std::filesystem::path& path, ModPatchTarget target, uint64_t offset, uint64_t length,
                       std::string& digest, std::string& error);

// The data file named by a cue sheet's first FILE line, beside the sheet; any
// other path as it is. Empty with `error` on failure.
std::filesystem::path raw_image_path(const std::filesystem::path& path, std::string& error);

}  // namespace VandrelV4
