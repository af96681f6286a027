// Semantic versions of mod packages: parsing, ordering and dependency
// constraints. Texts that do not parse fall back to byte order.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace VandrelV4 {

struct SemanticVersion {
    int64_t major = 0;
    int64_t minor = 0;
    int64_t patch = 0;
    std::string prerelease;
    bool valid = false;
};

// "MAJOR.MINOR.PATCH" with an optional "-prerelease"; no build metadata.
SemanticVersion parse_semver(std::string_view text);
// Negative, 0 or positive as a orders before, with or after b.
int compare_semver(std::string_view a, std::string_view b);
// Empty or "*", ">=", "<=", ">", "<", "^" or an exact text.
bool version_satisfies(std::string_view version, std::string_view constraint);

}  // namespace VandrelV4
