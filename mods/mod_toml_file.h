// The TOML files of the mod packages (manifests and the saved selection) are
// read whole and size-checked before the parser sees them.
#pragma once
#include <cstdint>
#include <filesystem>

#include <toml.hpp>

namespace VandrelV4 {

// Largest manifest.toml or state.toml accepted.
inline constexpr uint64_t k_mod_toml_size_limit = 4u << 20;

// Parses the file (comments discarded). Throws std::runtime_error for a file
// that cannot be read or is larger than `limit`, and the library's errors for
// bad TOML. Messages do not name the file: callers prefix its path.
toml::value parse_mod_toml(const std::filesystem::path& path, uint64_t limit = k_mod_toml_size_limit);

}  // namespace VandrelV4
