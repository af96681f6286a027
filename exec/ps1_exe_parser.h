// PS-X EXE files: a 2048-byte header followed by the payload the BIOS copies
// to RAM before it jumps to the entry point. The parser validates the header
// and layout against the console's memory map; failures come back as an empty
// result or false with a message in the caller's string.
#pragma once
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Vandrel {

inline constexpr uint32_t k_ps1_exe_header_size = 2048;
inline constexpr uint32_t k_ps1_exe_min_file_size = k_ps1_exe_header_size + 4;
inline constexpr uint32_t k_ps1_exe_max_payload = 0x200000;
// No executable is larger than its header and the most RAM it can fill.
inline constexpr uint64_t k_ps1_exe_max_file_size = uint64_t{k_ps1_exe_header_size} + k_ps1_exe_max_payload;

// The header, kept byte for byte; words are little-endian.
struct PS1ExeHeader {
    enum : uint32_t {
        k_off_pc = 0x10,
        k_off_gp = 0x14,
        k_off_load = 0x18,
        k_off_size = 0x1C,
        k_off_bss_addr = 0x28,
        k_off_bss_size = 0x2C,
        k_off_stack_base = 0x30,
        k_off_stack_offset = 0x34,
        k_off_reserved0 = 0x38,
    };

    std::array<uint8_t, k_ps1_exe_header_size> bytes{};

    uint32_t word(uint32_t offset) const;
    void set_word(uint32_t offset, uint32_t value);
    // The eight magic bytes up to the first NUL.
    std::string_view magic() const;

    uint32_t entry_pc() const { return word(k_off_pc); }
    uint32_t initial_gp() const { return word(k_off_gp); }
    uint32_t load_address() const { return word(k_off_load); }
    uint32_t payload_size() const { return word(k_off_size); }
    uint32_t bss_address() const { return word(k_off_bss_addr); }
    uint32_t bss_size() const { return word(k_off_bss_size); }
    uint32_t stack_base() const { return word(k_off_stack_base); }
    uint32_t stack_offset() const { return word(k_off_stack_offset); }

    // Addresses written without their segment bits (1..0x1FFFFF) become KSEG0.
    void normalize();
};

struct PS1Executable {
    PS1ExeHeader header;
    std::vector<uint8_t> payload;

    // The header checks, then the layout checks.
    bool validate(std::string& error) const;
};

struct PS1ExeParser {
    static std::optional<PS1Executable> parse_file(const std::filesystem::path& path, std::string& error);
    static std::optional<PS1Executable> parse_buffer(const std::vector<uint8_t>& buffer, std::string& error);
    // True also when the entry point lies outside the loaded range; error then
    // holds a warning.
    static bool validate_header(const PS1ExeHeader& header, std::string& error);
};

// Fits the executable to a configured text size (the bound of the static
// analysis on the code-generation side).
bool apply_static_analysis_bound(PS1Executable& exe, uint32_t text_size, std::string& error);

}  // namespace Vandrel
