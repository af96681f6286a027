// Shift-JIS strings in guest RAM: reading one record, telling Japanese text
// from noise, and turning UTF-8 translations into full-width Shift-JIS.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

inline constexpr uint32_t k_sj_record_max = 511;   // bytes of a record
inline constexpr uint32_t k_sj_record_buffer = 512; // what callers provide

// A guest address whose 29-bit physical address lies in the 8 MiB RAM window
// (the 2 MiB array and its mirrors).
constexpr bool sj_in_ram(uint32_t address) { return (address & 0x1F800000u) == 0; }
constexpr uint32_t sj_ram_index(uint32_t address) { return address & 0x1FFFFFu; }

constexpr bool sj_is_lead(uint8_t b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }
constexpr bool sj_is_trail(uint8_t b) { return (b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFC); }

bool sj_first_byte_textish(uint8_t b);

// Reads the record at address into buf (k_sj_record_buffer bytes). term: 1 NUL
// (or the end of RAM), 2 the pair 0xFF 0xFF.
bool sj_read_record(const uint8_t* ram, uint32_t address, uint8_t* buf, uint32_t* len, uint32_t* term);

// Whether a record looks like Japanese text worth inventorying.
bool sj_capture_worthy(const uint8_t* bytes, size_t len);

// The three written forms of a translation. Dispatch form: lead byte first
// (trail first with PSX_XLATE_LE=1), line feed, form feed and carriage return
// as single bytes. In-place form: trail byte first, controls as byte pairs.
// Label form: trail byte first, padded with full-width spaces to width
// (rounded down to even).
void sj_transcode(std::string_view utf8, std::vector<uint8_t>& out);
void sj_inplace_form(std::string_view utf8, std::vector<uint8_t>& out);
void sj_label_form(std::string_view utf8, uint32_t width, std::vector<uint8_t>& out);

// The 16-bit Shift-JIS code of one code point (0x8140 when unmapped).
uint16_t sj_code_for(uint32_t code_point);
