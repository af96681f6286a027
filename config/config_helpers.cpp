/*
 * Turns configuration text and values into checked settings, and finds the directory that relative
 * paths start from. No state is kept between calls, so they may come in any order. Bad input shows
 * in one of three ways: a throw that carries the message, a fallback chosen by the caller, or
 * false with the outputs left as they were.
 */
#include "config/config_helpers.h"

#include "platform/number_text.h"
#include "platform/toml_file.h"
#include "platform/value_text.h"

#include <fmt/format.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <stdexcept>

#include "platform/number_text.h"

namespace VandrelV4 {

namespace fs = std::filesystem;

namespace {

constexpr int k_project_root_depth = 8;

// Base-10 conversion of a whole part of an aspect ratio: blanks and a sign may
// lead, nothing may follow.
bool whole_decimal(std::string_view part, long& out) {
    // strtol reads up to a NUL, and a view into "16:9" does not end at the colon, so the part is
    // copied first.
    std::string text(part);
    const char* begin = text.c_str();
    char* end = nullptr;
    int saved = errno;
    // strtol sets errno on overflow but does not clear it on success, so an old ERANGE would look
    // like a new one. The earlier value is put back afterwards.
    errno = 0;
    long value = std::strtol(begin, &end, 10);
    bool range_error = errno == ERANGE;
    errno = saved;
    // The end must be the end of the part: an embedded NUL does not end it.
    if (end == begin || range_error || end != begin + text.size()) return false;
    out = value;
    return true;
}

}  // namespace

std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

fs::path find_project_root(const fs::path& config_file) {
    static const char* const k_markers[] = {".gitignore", ".git", "CMakeLists.txt"};
    // Made absolute first, because a bare "game.toml" has an empty parent and the climb would have
    // nowhere to go.
    const fs::path start = fs::absolute(config_file).parent_path();
    fs::path dir = start;
    for (int examined = 0; examined < k_project_root_depth; ++examined) {
        for (const char* marker : k_markers)
            if (fs::exists(dir / marker)) return dir;
        fs::path parent = dir.parent_path();
        // A root directory is its own parent, so the climb ends there even before the depth limit.
        if (parent == dir) break;
        dir = std::move(parent);
    }
    return start;
}

uint32_t parse_hex(std::string_view text, std::string_view field) {
    // The one reader of hexadecimal numbers: the whole text, "0x" optional,
    // at most 32 bits; blanks, signs and trailing characters are refused, and
    // errno stays untouched.
    uint32_t value = 0;
    if (!psx_number_u32_n(text.data(), text.size(), PSX_NUMBER_HEX, &value))
        throw std::runtime_error(fmt::format("config field '{}': expected hex string, got '{}' (stoul)", field, text));
    return value;
}

int32_t pad_mode_from_string(std::string_view text, int32_t fallback) {
    std::string word = ascii_lower(text);
    if (word == "hybrid")
        throw std::runtime_error(
            "[controller] pad mode \"hybrid\" is not selectable. Hybrid is a game-owned mod policy, not a game.toml "
            "value. Use \"analog\" or \"digital\" here.");
    if (word == "analog") return k_pad_mode_analog;
    if (word == "digital") return k_pad_mode_digital;
    return fallback;
}

int32_t pad_mode_from_settings_string(std::string_view text, int32_t fallback) noexcept {
    std::string word = ascii_lower(text);
    if (word == "analog" || word == "hybrid") return k_pad_mode_analog;
    if (word == "digital") return k_pad_mode_digital;
    return fallback;
}

const char* pad_mode_to_string(int32_t mode) noexcept {
    return mode == k_pad_mode_digital ? "digital" : "analog";
}

bool parse_aspect_ratio(std::string_view text, int32_t& out_w, int32_t& out_h) noexcept {
    size_t colon = text.find(':');
    // Only the first colon splits: "16:9:1" leaves "9:1" on the right, which whole_decimal refuses
    // for its trailing characters.
    if (colon == std::string_view::npos || colon == 0 || colon + 1 == text.size()) return false;
    long w = 0, h = 0;
    if (!whole_decimal(text.substr(0, colon), w) || !whole_decimal(text.substr(colon + 1), h)) return false;
    // Checked before the products below, which then stay small enough not to overflow a long.
    if (w < 1 || w > 99 || h < 1 || h > 99) return false;
    // The shape limits are cross-multiplied to stay in whole numbers. 5:4 gives 15 < 16 and is
    // refused; 16:9 gives 48 against 36 and 144 against 288 and passes; 32:9 gives 288 on both
    // sides and just passes.
    if (3 * w < 4 * h || 9 * w > 32 * h) return false;
    out_w = static_cast<int32_t>(w);
    out_h = static_cast<int32_t>(h);
    return true;
}

std::string derive_out_stem(std::string_view name) {
    // Without this guard a shorter name would wrap the subtraction, and substr would throw. Only
    // one suffix is removed: "a.exe.bin" gives "a.exe".
    if (name.size() >= 4) {
        std::string suffix = ascii_lower(name.substr(name.size() - 4));
        if (suffix == ".bin" || suffix == ".exe") return std::string(name.substr(0, name.size() - 4));
    }
    return std::string(name);
}

// Both outputs are written only when the result is true. A whole 2 is stored as 1.0 with clamped
// set; 0.5 is stored unchanged with clamped false.
bool scanline_strength_of(const TomlValue& value, double* out, bool* clamped) {
    double d = 0;
    if (value.is_floating()) d = value.as_floating();
    else if (value.is_integer()) d = static_cast<double>(value.as_integer());
    else return false;
    if (std::isnan(d)) return false;  // a NaN would pass the clamp
    *out = d < 0.0 ? 0.0 : d > 1.0 ? 1.0 : d;
    *clamped = *out != d;
    return true;
}

std::string scanline_strength_rule() { return value_decimal_rule(0, 1) + "; one outside is taken as the nearer bound"; }

std::string scanline_strength_taken(size_t line, const TomlValue& value, double taken) {
    // The value from the file stands beside the one used, and the general format prints 1.0 as 1.
    return fmt::format("line {}: [video] scanline_strength = {} taken as {:g} ({})", line, toml_value_shown(value), taken,
                       scanline_strength_rule());
}

}  // namespace VandrelV4
