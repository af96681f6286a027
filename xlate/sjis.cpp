// Shift-JIS records in guest RAM and the full-width forms of translations.
#include "xlate/sjis.h"

#include "platform/psx_env.h"

static constexpr bool is_printable_ascii(uint8_t b) { return b >= 0x20 && b <= 0x7E; }
static constexpr bool is_halfwidth_kana(uint8_t b) { return b >= 0xA1 && b <= 0xDF; }

// A cheap first test before a record is read. It lets through ASCII, half-width kana and lead
// bytes, and turns away control bytes, 0x80, 0xA0 and 0xFD to 0xFF.
bool sj_first_byte_textish(uint8_t b) { return is_printable_ascii(b) || (b >= 0x81 && b <= 0x9F) || (b >= 0xA1 && b <= 0xFC); }

// On false, buf and *term may already have been written; *len is set only on success.
bool sj_read_record(const uint8_t* ram, uint32_t address, uint8_t* buf, uint32_t* len, uint32_t* term) {
    if (!sj_in_ram(address) || !sj_first_byte_textish(ram[sj_ram_index(address)])) return false;
    uint32_t out = 0, chars = 0, doubles = 0;
    uint32_t i = 0;
    while (i < k_sj_record_buffer) {
        const uint32_t a = address + i;
        // Running off the RAM window ends the record as a NUL would, keeping the bytes read so
        // far.
        if (!sj_in_ram(a)) {
            *term = 1;
            break;
        }
        const uint8_t b = ram[sj_ram_index(a)];
        const bool next_in_ram = sj_in_ram(a + 1);
        const uint8_t next = next_in_ram ? ram[sj_ram_index(a + 1)] : 0;
        if (b == 0x00) {
            *term = 1;
            break;
        }
        // A single 0xFF does not end the record: it is stored like any other byte but not counted
        // as a character.
        if (b == 0xFF && next_in_ram && next == 0xFF) {
            *term = 2;
            break;
        }
        // A pair is taken whole, so its trail byte is never counted as an ASCII character: 0x83
        // 0x5C is one character, not a lead and a backslash.
        if (sj_is_lead(b) && next_in_ram && sj_is_trail(next)) {
            if (out + 2 > k_sj_record_buffer) return false;
            buf[out++] = b;
            buf[out++] = next;
            ++chars;
            ++doubles;
            i += 2;
            continue;
        }
        if (is_printable_ascii(b) || is_halfwidth_kana(b)) ++chars;
        buf[out++] = b;  // out <= i < 512 here
        ++i;
    }
    // A terminator at offset 511 still counts, giving 511 bytes of text; a 512th text byte makes
    // the record fail.
    if (i >= k_sj_record_buffer) return false;  // no terminator within the record limit
    // chars includes the doubles. One pair plus one ASCII letter (doubles 1, chars 2) is refused,
    // while two pairs or "ABC" pass.
    if (doubles <= 1 && chars <= 2) return false;
    *len = out;
    return true;
}

bool sj_capture_worthy(const uint8_t* bytes, size_t len) {
    if (len <= 3) return false;
    size_t doubles = 0, common = 0, common_bytes = 0, kana = 0;
    size_t i = 0;
    while (i + 1 < len) {
        const uint8_t lead = bytes[i], trail = bytes[i + 1];
        if (sj_is_lead(lead) && sj_is_trail(trail)) {
            ++doubles;
            // Kana, punctuation, Latin and the common kanji rows.
            if ((lead >= 0x88 && lead <= 0x9F) || (lead >= 0x81 && lead <= 0x83) || (lead >= 0xE0 && lead <= 0xEA)) {
                ++common;
                common_bytes += 2;
            }
            // Lead 0x82 with a trail from 0x4F up also covers full-width digits and Latin letters,
            // so these count towards kana too.
            if (lead == 0x83 || (lead == 0x82 && trail > 0x4E)) ++kana;
            i += 2;
        } else {
            // No pair here: move on by one byte, so that pairing can pick up again after a stray
            // byte.
            ++i;
        }
    }
    // At least four fifths of the pairs must be common, and they must fill half the bytes. Three
    // common pairs, two of them kana, pass in 12 bytes (6 * 2 >= 12) but fail in 13.
    return kana >= 2 && doubles >= 1 && common * 5 >= doubles * 4 && common_bytes * 2 >= len;
}

// ---- character mapping ----

static constexpr uint32_t k_bad_sequence = 0xFFFFFFFFu;  // maps to the fallback

// Decodes one code point at s[i]; advances i. No validation of continuation
// bytes: translators' files are trusted to be UTF-8, anything odd becomes a space.
static uint32_t next_code_point(std::string_view s, size_t& i) {
    const uint8_t b = static_cast<uint8_t>(s[i]);
    if (b < 0x80) {
        i += 1;
        return b;
    }
    if ((b & 0xE0) == 0xC0 && i + 1 < s.size()) {
        const uint32_t cp = ((b & 0x1Fu) << 6) | (static_cast<uint8_t>(s[i + 1]) & 0x3Fu);
        i += 2;
        return cp;
    }
    // For example EF BC A1 gives 0xFF21, which sj_code_for folds to 'A' and maps to 0x8260.
    if ((b & 0xF0) == 0xE0 && i + 2 < s.size()) {
        const uint32_t cp = ((b & 0x0Fu) << 12) | ((static_cast<uint8_t>(s[i + 1]) & 0x3Fu) << 6) |
                            (static_cast<uint8_t>(s[i + 2]) & 0x3Fu);
        i += 3;
        return cp;
    }
    // Only one byte is consumed, so the callers' loops still advance. A four-byte character gives
    // four bad sequences, hence four spaces.
    i += 1;
    return k_bad_sequence;
}

static uint16_t punctuation_code(uint32_t c) {
    switch (c) {
    case '!': return 0x8149;
    case '"': return 0x8168;
    case '$': return 0x8190;
    case '%': return 0x8193;
    case '&': return 0x8195;
    case '\'': return 0x8166;
    case '(': return 0x8169;
    case ')': return 0x816A;
    case '*': return 0x8196;
    case '+': return 0x817B;
    case ',': return 0x8143;
    case '-': return 0x817C;
    case '.': return 0x8144;
    case '/': return 0x815E;
    case ':': return 0x8146;
    case '_': return 0x8151;
    case ';': return 0x8147;
    case '<': return 0x8183;
    case '=': return 0x8181;
    case '>': return 0x8184;
    case '?': return 0x8148;
    case '@': return 0x8197;
    case '[': return 0x816D;
    case ']': return 0x816E;
    // Characters without a case, such as '#', the backslash, kana and k_bad_sequence, become the
    // full-width space, as does the space itself.
    default: return 0x8140;
    }
}

uint16_t sj_code_for(uint32_t c) {
    if (c >= 0xFF01 && c <= 0xFF5E) c -= 0xFEE0;  // full-width ASCII folds to ASCII
    if (c >= 'A' && c <= 'Z') return static_cast<uint16_t>(0x8260 + (c - 'A'));
    if (c >= 'a' && c <= 'z') return static_cast<uint16_t>(0x8281 + (c - 'a'));
    if (c >= '0' && c <= '9') return static_cast<uint16_t>(0x824F + (c - '0'));
    return punctuation_code(c);
}

static void push_lead_first(std::vector<uint8_t>& out, uint16_t code) {
    out.push_back(static_cast<uint8_t>(code >> 8));
    out.push_back(static_cast<uint8_t>(code));
}

// The order in which a little-endian 16-bit read gives the code back: 0x8260 is stored as 60 82.
static void push_trail_first(std::vector<uint8_t>& out, uint16_t code) {
    out.push_back(static_cast<uint8_t>(code));
    out.push_back(static_cast<uint8_t>(code >> 8));
}

// sj_transcode leaves these as single bytes because encode_controls in the dispatch code turns
// them into message codes later.
static bool is_line_control(uint32_t c) { return c == 0x0A || c == 0x0C || c == 0x0D; }

void sj_transcode(std::string_view utf8, std::vector<uint8_t>& out) {
    static int s_le_cache = -1;
    const bool le = psx_env_flag(&s_le_cache, "PSX_XLATE_LE", PSX_ENV_ON_WHEN_1) != 0;
    for (size_t i = 0; i < utf8.size();) {
        const uint32_t c = next_code_point(utf8, i);
        if (is_line_control(c)) {
            out.push_back(static_cast<uint8_t>(c));
            continue;
        }
        const uint16_t code = sj_code_for(c);
        if (le)
            push_trail_first(out, code);
        else
            push_lead_first(out, code);
    }
}

// Appends to out without clearing it. Each code point adds exactly two bytes, which inplace_form
// relies on when it shortens a text two bytes at a time.
void sj_inplace_form(std::string_view utf8, std::vector<uint8_t>& out) {
    for (size_t i = 0; i < utf8.size();) {
        const uint32_t c = next_code_point(utf8, i);
        // The message renderer's own line, page and return codes.
        if (c == 0x0A) {
            out.insert(out.end(), {0xFE, 0xFF});
        } else if (c == 0x0C) {
            out.insert(out.end(), {0x30, 0xFC});
        } else if (c == 0x0D) {
            out.insert(out.end(), {0x10, 0xFC});
        } else {
            push_trail_first(out, sj_code_for(c));
        }
    }
}

void sj_label_form(std::string_view utf8, uint32_t width, std::vector<uint8_t>& out) {
    // Only whole two-byte codes fit: width 7 gives 6 usable bytes, and width 0 or 1 adds nothing.
    const size_t usable = width & ~1u;
    const size_t start = out.size();
    for (size_t i = 0; i < utf8.size();) {
        const uint32_t c = next_code_point(utf8, i);
        // A text that is too long is cut between characters. With width 8, "HP" takes 4 bytes and
        // the loop below adds two spaces.
        if (out.size() - start + 2 > usable) break;
        push_trail_first(out, sj_code_for(c));
    }
    while (out.size() - start < usable) push_trail_first(out, 0x8140);
}
