/*
 * Turns PS-X EXE bytes into a checked header and payload. A file of plausible size is read whole
 * and goes through the buffer parser, which normalises the header, validates it, compares its size
 * word with the buffer and only then copies the payload and checks the BSS layout. That order
 * matters, because later steps rely on ranges the earlier ones proved. Messages travel in the
 * caller's error string, which may hold a warning even after success. A separate step fits an
 * accepted executable to a configured text size.
 */
#include "exec/ps1_exe_parser.h"

#include "platform/user_file.h"
#include "platform/value_text.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace Vandrel {

namespace {

constexpr char k_magic[] = "PS-X EXE";
constexpr uint32_t k_kseg0_lo = 0x80000000u;
constexpr uint32_t k_kseg0_hi = 0x9FFFFFFFu;
// One past the last RAM byte as seen through KSEG0, so an image may end exactly here.
constexpr uint32_t k_ram_end = 0x80200000u;
constexpr uint32_t k_page = 4096;

// Messages are cut at 511 characters: vsnprintf bounds the write and still terminates the buffer.
__attribute__((format(printf, 1, 2))) std::string format(const char* fmt, ...) {
    char buf[512];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    return buf;
}

bool in_kseg0(uint32_t a) { return a >= k_kseg0_lo && a <= k_kseg0_hi; }

}  // namespace

// Bytes are widened before the shift, since a byte promoted to int could be shifted into the sign
// bit. The bytes 00 00 01 80 give 0x80010000. The offset must be at most 2044 so that all four
// bytes lie in the header.
uint32_t PS1ExeHeader::word(uint32_t offset) const {
    return static_cast<uint32_t>(bytes[offset]) | (static_cast<uint32_t>(bytes[offset + 1]) << 8) |
           (static_cast<uint32_t>(bytes[offset + 2]) << 16) | (static_cast<uint32_t>(bytes[offset + 3]) << 24);
}

void PS1ExeHeader::set_word(uint32_t offset, uint32_t value) {
    for (uint32_t i = 0; i < 4; ++i) bytes[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

// The view points into this header's own bytes and must not outlive it. The limit of 8 ends the
// scan for a valid magic, which has no NUL among its eight bytes.
std::string_view PS1ExeHeader::magic() const {
    const char* p = reinterpret_cast<const char*>(bytes.data());
    size_t n = 0;
    while (n < 8 && p[n] != '\0') ++n;
    return std::string_view(p, n);
}

void PS1ExeHeader::normalize() {
    // Only address-like words are listed; the payload and BSS sizes are lengths and must keep
    // their values.
    static constexpr uint32_t k_fields[] = {k_off_pc,         k_off_gp,           k_off_load,     k_off_bss_addr,
                                            k_off_stack_base, k_off_stack_offset, k_off_reserved0};
    for (uint32_t off : k_fields) {
        uint32_t v = word(off);
        // 0x00010000 becomes 0x80010000, while 0 and values from 0x200000 up stay as they are. A
        // second pass changes nothing, because a converted word is out of the range.
        if (v >= 1 && v <= 0x1FFFFF) set_word(off, v | 0x80000000u);
    }
}

// The first failing check decides the message. A success without a warning leaves error untouched,
// so a caller that looks for the warning should pass an empty string.
bool PS1ExeParser::validate_header(const PS1ExeHeader& h, std::string& error) {
    if (std::memcmp(h.bytes.data(), k_magic, 8) != 0) {
        error = "Invalid magic identifier. Expected 'PS-X EXE', got '" + value_shown(h.magic()) + "'";
        return false;
    }
    uint32_t load = h.load_address();
    if (!in_kseg0(load)) {
        error = format("Invalid load address 0x%08X. Must be in KSEG0 (0x80000000-0x9FFFFFFF)", load);
        return false;
    }
    uint32_t size = h.payload_size();
    if (size == 0) {
        error = "Invalid file size: 0 bytes";
        return false;
    }
    if (size > k_ps1_exe_max_payload) {
        error = format("Suspicious file size: %u bytes (> 2MB). PS1 only has 2MB RAM\n"
                       "That is the text size the EXE header gives (the word at 0x1C), not the size of the file.",
                       size);
        return false;
    }
    uint32_t end = load + size;  // cannot wrap: load <= 0x9FFFFFFF, size <= 2 MiB
    // The segment test alone admits addresses far above RAM. A load at 0x801FF000 with 0x2000
    // bytes ends at 0x80201000 and is refused; with 0x1000 bytes it ends at 0x80200000 and passes.
    if (end > k_ram_end) {
        error = format("Load region overflows RAM: 0x%08X-0x%08X (beyond 0x80200000)", load, end);
        return false;
    }
    uint32_t entry = h.entry_pc();
    if (!in_kseg0(entry)) {
        error = format("Invalid entry point 0x%08X. Must be in KSEG0", entry);
        return false;
    }
    // The end is exclusive, so an entry equal to it already gets the warning.
    if (entry < load || entry >= end)
        error = format("Warning: Entry point 0x%08X is outside loaded range [0x%08X, 0x%08X). This may indicate "
                       "overlay-based loading.",
                       entry, load, end);
    return true;
}

bool PS1Executable::validate(std::string& error) const {
    if (!PS1ExeParser::validate_header(header, error)) return false;
    uint32_t size = header.payload_size();
    if (payload.size() != size) {
        error = format("Code data size mismatch: header specifies %u bytes, got %zu", size, payload.size());
        return false;
    }
    uint32_t bss_size = header.bss_size();
    // With no BSS the address word has no effect and is not checked.
    if (bss_size == 0) return true;
    uint32_t load = header.load_address();
    uint32_t end = load + size;
    uint32_t bss = header.bss_address();
    uint32_t bss_end = bss + bss_size;
    if (bss >= end) return true;
    if (bss < load) {
        error = format("BSS section [0x%08X, 0x%08X) begins before code [0x%08X, 0x%08X)", bss, bss_end, load, end);
        return false;
    }
    // The difference is the payload index of the first BSS byte and cannot wrap after the test
    // above. With load 0x80010000 and bss 0x80010700 the scan starts at index 0x700.
    for (uint32_t i = bss - load; i < size; ++i) {
        if (payload[i] != 0) {
            error = format("BSS section [0x%08X, 0x%08X) overlaps non-zero code/data [0x%08X, 0x%08X)", bss, bss_end,
                           load, end);
            return false;
        }
    }
    return true;
}

// The header of a buffer, normalised.
static PS1ExeHeader header_of(const uint8_t* data) {
    PS1ExeHeader h;
    std::memcpy(h.bytes.data(), data, k_ps1_exe_header_size);
    // Must precede validation: a load word of 0x00010000 would otherwise fail the KSEG0 test.
    h.normalize();
    return h;
}

static std::string size_mismatch(uint32_t payload_size, uint64_t got) {
    return format("File size mismatch: header specifies %llu bytes total (2048 + %u), got %llu",
                  static_cast<unsigned long long>(k_ps1_exe_header_size) + payload_size, payload_size,
                  static_cast<unsigned long long>(got));
}

std::optional<PS1Executable> PS1ExeParser::parse_buffer(const std::vector<uint8_t>& buffer, std::string& error) {
    // Comes first because header_of copies 2048 bytes without knowing the buffer's length.
    if (buffer.size() < k_ps1_exe_min_file_size) {
        error = format("Buffer too small: %zu bytes (minimum 2052 bytes)", buffer.size());
        return std::nullopt;
    }
    PS1Executable exe;
    exe.header = header_of(buffer.data());
    if (!validate_header(exe.header, error)) return std::nullopt;
    uint32_t size = exe.header.payload_size();
    // The match is exact, so trailing bytes are refused as well as missing ones.
    if (buffer.size() != static_cast<uint64_t>(k_ps1_exe_header_size) + size) {
        error = size_mismatch(size, buffer.size());
        return std::nullopt;
    }
    exe.payload.assign(buffer.begin() + k_ps1_exe_header_size, buffer.end());
    // Repeats the header checks, which is harmless, and adds the BSS test that needs the payload.
    if (!exe.validate(error)) return std::nullopt;
    return exe;
}

std::optional<PS1Executable> PS1ExeParser::parse_file(const std::filesystem::path& path, std::string& error) {
    std::string why;
    // No size bound at the open: a file larger than any executable is judged
    // by its header alone below, and only the header of it is read.
    PlatformFile f;
    if (platform_file_open(f, path.c_str(), UINT64_MAX, &why) != PlatformOpenResult::Opened) {
        error = "Failed to open file: " + value_shown(path) + " (" + why + ")";
        return std::nullopt;
    }
    const uint64_t file_size = f.size;
    if (file_size == 0) {
        error = "the file is empty";
        return std::nullopt;
    }
    if (file_size < k_ps1_exe_min_file_size) {
        error = format("File too small: %lld bytes (minimum 2052 bytes)", static_cast<long long>(file_size));
        return std::nullopt;
    }
    // No valid file is larger than the header and 2 MiB of payload: a larger
    // one is judged by its header alone and never read whole.
    if (file_size > k_ps1_exe_max_file_size) {
        std::vector<uint8_t> head(k_ps1_exe_header_size);
        if (!platform_file_read_at(f, 0, head.data(), head.size())) {
            error = "Failed to read file";
            return std::nullopt;
        }
        PS1ExeHeader h = header_of(head.data());
        // A size word that passes is at most 2 MiB, so its total is below this file's size and the
        // mismatch is certain. The message also replaces an entry point warning.
        if (validate_header(h, error)) error = size_mismatch(h.payload_size(), file_size);
        return std::nullopt;
    }
    std::vector<uint8_t> data(static_cast<size_t>(file_size));
    if (!platform_file_read_at(f, 0, data.data(), data.size())) {
        error = "Failed to read file";
        return std::nullopt;
    }
    return parse_buffer(data, error);
}

bool apply_static_analysis_bound(PS1Executable& exe, uint32_t text_size, std::string& error) {
    if (text_size == 0) {
        error = "game.text_size must be nonzero";
        return false;
    }
    if (text_size % 4 != 0) {
        error = format("game.text_size 0x%X is not instruction-aligned", text_size);
        return false;
    }
    uint32_t load = exe.header.load_address();
    uint32_t size = exe.header.payload_size();
    // The sum is 64-bit because text_size has no upper limit yet and could wrap 32 bits.
    if (static_cast<uint64_t>(load) + text_size > k_ram_end) {
        error = format("game.text_size 0x%X extends past PS1 RAM", text_size);
        return false;
    }
    uint32_t entry = exe.header.entry_pc();
    // Only bytes present in the payload count, so a bound rounded up past the payload cannot cover
    // an entry point in the padding. An entry that merely drew a warning in the header check is
    // refused here.
    uint64_t covered = text_size < size ? text_size : size;
    if (entry < load || entry >= load + covered) {
        error = format("game.text_size 0x%X excludes entry_pc 0x%08X", text_size, entry);
        return false;
    }
    if (text_size > size) {
        // Rounds up to whole pages: a size of 0x1800 gives 0x2000. Exactly that bound is accepted,
        // and header and payload stay unchanged.
        uint64_t reservation = (static_cast<uint64_t>(size) + k_page - 1) / k_page * k_page;
        if (text_size == reservation) return true;
        error = format("game.text_size 0x%X exceeds PS-X EXE size 0x%X and is not its canonical page-rounded "
                       "reservation",
                       text_size, size);
        return false;
    }
    if (text_size == size) return true;
    // Only a bound that shortens the image gets here. For a size of 0x5000, 0x3000 is accepted and
    // 0x2800 is refused.
    if (text_size % k_page != 0) {
        error = format("truncated game.text_size 0x%X must be 4 KiB page-aligned", text_size);
        return false;
    }
    // Checked before the first write, so a failure leaves the executable as it was.
    if (exe.payload.size() != size) {
        error = format("cannot apply analysis bound: EXE payload is %zu bytes, header is %u", exe.payload.size(), size);
        return false;
    }
    // The size word and the payload change together, because validate demands that they agree.
    exe.header.set_word(PS1ExeHeader::k_off_size, text_size);
    exe.payload.resize(text_size);
    return true;
}

}  // namespace Vandrel
