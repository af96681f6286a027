/*
 * Turns version texts into three numbers plus a prerelease text, orders two of them, and tests one
 * against a constraint. Constraints with an operator go through the comparison, which parses both
 * sides on each call; nothing is cached or shared. A failed parse is reported by a flag, not an
 * exception.
 */
#include "mods/mod_semver.h"

#include <limits>

namespace VandrelV4 {
namespace {

bool parse_number(std::string_view part, int64_t& out) {
    if (part.empty()) return false;
    int64_t value = 0;
    for (char c : part) {
        if (c < '0' || c > '9') return false;
        const int digit = c - '0';
        // Tests before multiplying, since signed overflow is undefined: after 922337203685477580 a
        // final 7 still fits, an 8 is refused.
        if (value > (std::numeric_limits<int64_t>::max() - digit) / 10) return false;
        value = value * 10 + digit;
    }
    out = value;
    return true;
}

int sign_of_bytes(std::string_view a, std::string_view b) {
    const int c = a.compare(b);  // char_traits<char> compares as unsigned char
    return (c > 0) - (c < 0);
}

}  // namespace

SemanticVersion parse_semver(std::string_view text) {
    SemanticVersion v;
    std::string_view core = text;
    // The first dash splits, so "1.2.3-rc-1" has the prerelease "rc-1".
    if (const size_t dash = text.find('-'); dash != std::string_view::npos) {
        v.prerelease = std::string(text.substr(dash + 1));
        core = text.substr(0, dash);
    }
    int64_t* const parts[3] = {&v.major, &v.minor, &v.patch};
    size_t pos = 0;
    for (int i = 0; i < 3; ++i) {
        if (i > 0) {
            if (pos >= core.size() || core[pos] != '.') return v;
            ++pos;
        }
        const size_t dot = core.find('.', pos);
        const size_t stop = dot == std::string_view::npos ? core.size() : dot;
        // An early return leaves valid false but keeps the parts already read: "1.2" returns major
        // 1, minor 2.
        if (!parse_number(core.substr(pos, stop - pos), *parts[i])) return v;
        pos = stop;
    }
    v.valid = pos == core.size();
    return v;
}

int compare_semver(std::string_view a, std::string_view b) {
    const SemanticVersion va = parse_semver(a);
    const SemanticVersion vb = parse_semver(b);
    if (!va.valid || !vb.valid) return sign_of_bytes(a, b);
    if (va.major != vb.major) return va.major < vb.major ? -1 : 1;
    if (va.minor != vb.minor) return va.minor < vb.minor ? -1 : 1;
    if (va.patch != vb.patch) return va.patch < vb.patch ? -1 : 1;
    const bool ra = va.prerelease.empty();
    const bool rb = vb.prerelease.empty();
    if (ra != rb) return ra ? 1 : -1;  // a release orders after its prereleases
    return sign_of_bytes(va.prerelease, vb.prerelease);
}

bool version_satisfies(std::string_view version, std::string_view constraint) {
    if (constraint.empty() || constraint == "*") return true;
    // Two-character operators are tested first; otherwise ">=1.0.0" would match '>' and leave
    // "=1.0.0", which does not parse.
    if (constraint.starts_with(">=")) return compare_semver(version, constraint.substr(2)) >= 0;
    if (constraint.starts_with("<=")) return compare_semver(version, constraint.substr(2)) <= 0;
    if (constraint.starts_with('>')) return compare_semver(version, constraint.substr(1)) > 0;
    if (constraint.starts_with('<')) return compare_semver(version, constraint.substr(1)) < 0;
    if (constraint.starts_with('^')) {
        const std::string_view rest = constraint.substr(1);
        const SemanticVersion v = parse_semver(version);
        const SemanticVersion base = parse_semver(rest);
        // Both must parse, as the byte-order fallback would mean nothing here: "^1.2.0" takes
        // 1.9.3 but neither 1.1.9 nor 2.0.0.
        return v.valid && base.valid && v.major == base.major && compare_semver(version, rest) >= 0;
    }
    return version == constraint;
}

}  // namespace VandrelV4
