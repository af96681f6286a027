// The seal of a cached derived disc: a record beside the image, written when
// the image was built and checked, of its digest and of the file as it stood
// then (device, inode, size, modification and change times). While the file
// is as sealed it is the image that was checked; any write to it changes its
// change time, which no program can set back, and the image is hashed again
// before it is mounted.
#pragma once
#include <filesystem>
#include <string>

namespace VandrelV4 {

// The record's file: the image's name followed by ".sealed".
std::filesystem::path derived_cache_seal_path(const std::filesystem::path& image);
// True when the record names this digest and the file is as it was sealed.
bool derived_cache_sealed(const std::filesystem::path& image, const std::string& sha256);
// Records the image as it stands now with its digest; false when it cannot be.
bool derived_cache_seal(const std::filesystem::path& image, const std::string& sha256);
// Removes the image and its record.
void derived_cache_remove(const std::filesystem::path& image);

}  // namespace VandrelV4
