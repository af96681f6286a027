// Small shared pieces of the configuration readers: the project root that
// relative paths hang from, hexadecimal fields, pad-mode words, "W:H" display
// aspect ratios and the output stem of an executable's name.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

class TomlValue;

namespace VandrelV4 {

inline constexpr int32_t k_pad_mode_analog = 1;
inline constexpr int32_t k_pad_mode_digital = 2;

// The nearest directory, starting at the file's own and going up at most seven
// parents, that holds ".gitignore", ".git" or "CMakeLists.txt"; the file's own
// directory when none does. Throws std::filesystem::filesystem_error when a
// status query fails for a reason other than absence.
std::filesystem::path find_project_root(const std::filesystem::path& config_file);

// A hexadecimal number of at most 32 bits, the whole text ("0x" optional; no
// blanks, signs or trailing characters): anything else throws
// std::runtime_error naming `field`.
uint32_t parse_hex(std::string_view text, std::string_view field);

// game.toml form: "analog" 1, "digital" 2 (any letter case), "hybrid" throws,
// anything else gives `fallback`.
int32_t pad_mode_from_string(std::string_view text, int32_t fallback);
// settings.toml form: like the above, but "hybrid" gives 1 and nothing throws.
int32_t pad_mode_from_settings_string(std::string_view text, int32_t fallback) noexcept;
// "digital" for 2, "analog" for anything else.
const char* pad_mode_to_string(int32_t mode) noexcept;

// The language codes a user may choose (settings.toml, game.toml, PSX_LANG):
// the codes of the translation tables, and "jp" and "off" for the game's own
// texts.
inline constexpr const char* k_language_words = "en|ja|jp|fr|de|es|it|off";

// The window's width at start, as game.toml and settings.toml take it.
inline constexpr int64_t k_window_width_min = 640;
inline constexpr int64_t k_window_width_max = 7680;
// The interpolated presentation rate: 0 (the display's) or within these; the
// interpolator blends at most 1000 presents a second.
inline constexpr int64_t k_interpolation_fps_min = 90;
inline constexpr int64_t k_interpolation_fps_max = 1000;

// What [game] players takes: the start-up runs 1 or 2 pads.
inline constexpr const char* k_players_rule = "1 or 2 pads; a whole number outside is taken as the nearer";

// The scanlines' strength as game.toml and settings.toml take it: a number,
// whole or not, one outside 0 to 1 taken as the nearer bound (*clamped set);
// false for a NaN or a value of another type, which is none.
bool scanline_strength_of(const TomlValue& value, double* out, bool* clamped);
// Its rule, and the line of one taken as the nearer bound: "line 4: [video]
// scanline_strength = 2 taken as 1 (a decimal number from 0 to 1; ...)".
std::string scanline_strength_rule();
std::string scanline_strength_taken(size_t line, const TomlValue& value, double taken);

// "W:H" with W and H in 1..99 and a shape between 4:3 and 32:9 inclusive.
// On failure the outputs are left untouched.
bool parse_aspect_ratio(std::string_view text, int32_t& out_w, int32_t& out_h) noexcept;

// The name without a trailing ".bin" or ".exe" (any letter case).
std::string derive_out_stem(std::string_view name);

// A-Z mapped to a-z, byte by byte; other bytes unchanged.
std::string ascii_lower(std::string_view text);

}  // namespace VandrelV4
