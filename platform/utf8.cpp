/*
 * Decodes UTF-8 one character at a time, names the fault of a sequence that is not well formed,
 * and encodes code points back to bytes. utf8_decode judges each multi-byte sequence;
 * utf8_well_formed_prefix steps through a text by the lengths it returns and stops at the first
 * fault. No state is kept between calls.
 */
#include "platform/utf8.h"

Utf8Char utf8_decode(std::string_view text, size_t at) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data()) + at;
    const size_t left = text.size() - at;
    const unsigned char lead = p[0];
    if (lead < 0x80) return {lead, 1, Utf8Fault::none};
    size_t n = 0;
    if (lead >= 0xC2 && lead <= 0xDF) n = 2;
    else if (lead >= 0xE0 && lead <= 0xEF) n = 3;
    else if (lead >= 0xF0 && lead <= 0xF4) n = 4;
    else if (lead == 0xC0 || lead == 0xC1) n = 2;  // overlong only, named as such below
    else return {0, 1, Utf8Fault::bad_lead};
    // The mask keeps the payload bits of the lead byte: 0x1F for two bytes, 0x0F for three, 0x07
    // for four. E2 82 AC gives 2, then 0x82, then 0x20AC.
    uint32_t cp = lead & (0x7Fu >> n);
    for (size_t i = 1; i < n; ++i) {
        // Bytes are checked in order, so a wrong byte before the end is bad_continuation even when
        // the text is also too short.
        if (i >= left) return {0, 1, Utf8Fault::truncated};
        if ((p[i] & 0xC0) != 0x80) return {0, 1, Utf8Fault::bad_continuation};
        cp = cp << 6 | (p[i] & 0x3Fu);
    }
    static const uint32_t k_least[5] = {0, 0, 0x80, 0x800, 0x10000};
    // Only the least value for the length exposes a padded form: C0 80 decodes to 0, below 0x80.
    if (cp < k_least[n]) return {0, 1, Utf8Fault::overlong};
    if (cp >= 0xD800 && cp <= 0xDFFF) return {0, 1, Utf8Fault::surrogate};
    if (cp > 0x10FFFF) return {0, 1, Utf8Fault::too_large};
    return {cp, n, Utf8Fault::none};
}

size_t utf8_well_formed_prefix(std::string_view text) {
    size_t i = 0;
    while (i < text.size()) {
        if (static_cast<unsigned char>(text[i]) < 0x80) {
            ++i;
            continue;
        }
        const Utf8Char c = utf8_decode(text, i);
        if (c.fault != Utf8Fault::none) break;
        i += c.bytes;
    }
    return i;
}

void utf8_append(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

const char* utf8_fault_words(Utf8Fault fault) {
    switch (fault) {
    case Utf8Fault::none: return "a well-formed character";
    case Utf8Fault::bad_lead: return "a byte that starts no UTF-8 character";
    case Utf8Fault::truncated: return "a UTF-8 character cut off by the end of the text";
    case Utf8Fault::bad_continuation: return "a UTF-8 character broken by a byte that does not continue it";
    case Utf8Fault::overlong: return "an overlong UTF-8 form";
    case Utf8Fault::surrogate: return "a UTF-8 sequence that encodes a surrogate (U+D800 to U+DFFF)";
    case Utf8Fault::too_large: return "a UTF-8 sequence past U+10FFFF";
    }
    return "a UTF-8 fault";
}

// substr stops at the end of a shorter text, so fewer than three bytes compare unequal and give 0.
size_t utf8_bom_length(std::string_view text) { return text.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0; }
