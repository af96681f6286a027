// What the package installer and the manifest reader share: whole-file
// reading with a size limit and the rule for safe relative entry names.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace VandrelV4 {

// Largest file read_file accepts, and the installer's limit on the sum of an
// archive's expanded sizes.
inline constexpr uint64_t k_mod_file_size_limit = 0x10000000;

// Reads the whole file. Messages: "cannot open <path>", "archive is too large",
// "cannot read <path>". `error` may be null.
bool read_file(const std::filesystem::path& path, std::vector<uint8_t>& bytes, std::string* error);

// A relative name that stays inside the folder it is joined to: 1 to 512
// bytes, no leading separator or drive prefix, and no empty, "." or ".."
// element once "." and "x/.." pairs are removed. "/" and "\" both separate.
bool safe_archive_name(std::string_view name);

}  // namespace VandrelV4
