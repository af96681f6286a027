/*
 * Ties a digest to one file through its metadata, so that a later check costs a stat and a short
 * read instead of a full hash. Sealing writes the text of seal_text beside the image; checking
 * builds the text anew and compares it byte for byte. The seal has to come after the last write or
 * rename of the image, as either can move its change time.
 */
#include "mods/mod_derived_cache.h"

#include <sys/stat.h>

#include <cstdio>

#include "platform/file_atomic.h"
#include "platform/text_file.h"

namespace VandrelV4 {

namespace fs = std::filesystem;

namespace {

// The record's text for the file as it stands; empty when it cannot be read.
std::string seal_text(const fs::path& image, const std::string& sha256) {
    struct stat st {};
    if (stat(image.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return {};
    char text[400];
    std::snprintf(text, sizeof text,
                  "sha256 %s\nsize %llu\ndevice %llu\ninode %llu\nmodified %lld.%09ld\nchanged %lld.%09ld\n",
                  sha256.c_str(), static_cast<unsigned long long>(st.st_size),
                  static_cast<unsigned long long>(st.st_dev), static_cast<unsigned long long>(st.st_ino),
                  static_cast<long long>(st.st_mtim.tv_sec), st.st_mtim.tv_nsec,
                  static_cast<long long>(st.st_ctim.tv_sec), st.st_ctim.tv_nsec);
    return text;
}

}  // namespace

fs::path derived_cache_seal_path(const fs::path& image) {
    fs::path p = image;
    p += ".sealed";
    return p;
}

bool derived_cache_sealed(const fs::path& image, const std::string& sha256) {
    const std::string want = seal_text(image, sha256);
    if (want.empty()) return false;
    // A seal is one short record: a file longer than it is no seal of ours.
    std::string have, why;
    return platform_read_file(derived_cache_seal_path(image).c_str(), want.size(), have, why) ==
               PlatformReadResult::Read &&
           have == want;
}

// Does not hash the image: the caller must already have checked it against `sha256`.
bool derived_cache_seal(const fs::path& image, const std::string& sha256) {
    const std::string text = seal_text(image, sha256);
    return !text.empty() && platform_write_file_replace(derived_cache_seal_path(image).c_str(), text.data(),
                                                        text.size(), PLATFORM_FLUSH_NAME) == 1;
}

void derived_cache_remove(const fs::path& image) {
    std::error_code ec;
    fs::remove(image, ec);
    // Tried even when the image could not be removed; errors are not reported.
    fs::remove(derived_cache_seal_path(image), ec);
}

}  // namespace VandrelV4
