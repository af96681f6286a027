// The capture file text: one JSON object per window of marked pages.
#include <cstdio>

#include "overlays/capture_internal.h"

// One bit stands for one 4-byte word, lowest bit first: offset 0x1004 is byte 0x80, bit 1. The
// 65536 bytes cover exactly 2 MiB, so an offset of 0x200000 would read past the bitmap.
static int word_bit(const uint8_t* bitmap, uint32_t offset) { return (bitmap[offset >> 5] >> ((offset >> 2) & 7)) & 1; }

// Pages beyond `word_count` words count as unmarked, so a shorter mask is not read past its end.
static int page_marked(const uint32_t* pages, uint32_t word_count, uint32_t page) {
    return (page >> 5) < word_count && ((pages[page >> 5] >> (page & 31)) & 1);
}

// At one bit per word a 4096-byte page takes 128 bitmap bytes, so page 3 starts at byte 384.
static int page_has_executed(const uint8_t* exec_bitmap, uint32_t page) {
    const uint8_t* p = exec_bitmap + page * 128;
    for (int i = 0; i < 128; ++i) {
        if (p[i]) return 1;
    }
    return 0;
}

// `hi` is exclusive: 0x10000 to 0x12000 covers pages 16 and 17, or 15 to 18 with the halo. A halo
// page is still marked only if it has executed words itself. An empty or reversed range leaves the
// mask cleared.
void capture_executed_pages(const uint8_t* exec_bitmap, uint32_t lo, uint32_t hi, int halo,
                            uint32_t pages[CAPTURE_PAGE_WORDS]) {
    for (uint32_t i = 0; i < CAPTURE_PAGE_WORDS; ++i) pages[i] = 0;
    if (hi <= lo) return;
    uint32_t first = lo >> 12, last = (hi - 1) >> 12;
    if (halo) {
        if (first > 0) --first;
        ++last;
    }
    // Keeps the bitmap reads and mask writes in bounds, as the halo can push `last` to 512. A
    // range that starts beyond RAM then has `first` above `last` and marks nothing.
    if (last >= CAPTURE_PAGES) last = CAPTURE_PAGES - 1;
    for (uint32_t page = first; page <= last; ++page) {
        if (page_has_executed(exec_bitmap, page)) pages[page >> 5] |= 1u << (page & 31);
    }
}

void capture_all_executed_pages(const uint8_t* exec_bitmap, uint32_t pages[CAPTURE_PAGE_WORDS]) {
    capture_executed_pages(exec_bitmap, 0, CAPTURE_RAM_BYTES, 0, pages);
}

// Three bytes become four characters; a tail of one or two is padded with '=' to a full group. The
// single byte 0x4D gives indexes 19 and 16, hence "TQ==".
static void append_base64(std::string& out, const uint8_t* p, size_t n) {
    static const char k_alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    size_t i = 0;
    for (; i + 3 <= n; i += 3) {
        uint32_t v = (uint32_t(p[i]) << 16) | (uint32_t(p[i + 1]) << 8) | p[i + 2];
        out += k_alphabet[v >> 18];
        out += k_alphabet[(v >> 12) & 63];
        out += k_alphabet[(v >> 6) & 63];
        out += k_alphabet[v & 63];
    }
    if (n - i == 1) {
        uint32_t v = uint32_t(p[i]) << 16;
        out += k_alphabet[v >> 18];
        out += k_alphabet[(v >> 12) & 63];
        out += "==";
    } else if (n - i == 2) {
        uint32_t v = (uint32_t(p[i]) << 16) | (uint32_t(p[i + 1]) << 8);
        out += k_alphabet[v >> 18];
        out += k_alphabet[(v >> 12) & 63];
        out += k_alphabet[(v >> 6) & 63];
        out += '=';
    }
}

// Lists the set words as quoted addresses with the top bit set, so offset 0x10004 becomes
// "0x80010004". `start` must be a multiple of 4, since the loop steps by whole words from there.
static void append_pcs(std::string& out, const uint8_t* bitmap, uint32_t start, uint32_t size) {
    char item[16];
    bool first = true;
    for (uint32_t off = start; off < start + size; off += 4) {
        if (!word_bit(bitmap, off)) continue;
        if (!first) out += ", ";
        first = false;
        snprintf(item, sizeof item, "\"0x%08X\"", 0x80000000u | off);
        out += item;
    }
}

static int window_has_evidence(const uint8_t* exec_bitmap, const uint8_t* dispatch_bitmap, uint32_t start,
                               uint32_t size) {
    for (uint32_t off = start; off < start + size; off += 4) {
        if (word_bit(exec_bitmap, off) || word_bit(dispatch_bitmap, off)) return 1;
    }
    return 0;
}

// `first` is shared by all windows of one file. A window without evidence returns before touching
// it, so no stray comma breaks the array.
static void append_window(std::string& out, bool& first, const uint8_t* ram, const uint8_t* exec_bitmap,
                          const uint8_t* dispatch_bitmap, uint32_t start, uint32_t size) {
    if (!window_has_evidence(exec_bitmap, dispatch_bitmap, start, size)) return;
    if (!first) out += ",\n";
    first = false;
    char line[64];
    out += "  {\n    \"schema\": \"vandrel overlay capture v2\",\n";
    snprintf(line, sizeof line, "    \"load_addr\": \"0x%08X\",\n", 0x80000000u | start);
    out += line;
    snprintf(line, sizeof line, "    \"size\": %u,\n", size);
    out += line;
    out += "    \"bytes_b64\": \"";
    append_base64(out, ram + start, size);
    out += "\",\n    \"executed_pcs\": [";
    append_pcs(out, exec_bitmap, start, size);
    out += "],\n    \"dispatch_entry_pcs\": [";
    append_pcs(out, dispatch_bitmap, start, size);
    // The dispatch entries are written a second time as the seeds, while the function entry list
    // stays empty.
    out += "],\n    \"function_entry_pcs\": [],\n    \"seeds\": [";
    append_pcs(out, dispatch_bitmap, start, size);
    out += "]\n  }";
}

std::string capture_json(uint32_t word_count, const uint32_t* pages, const uint8_t* dispatch_bitmap,
                         const uint8_t* exec_bitmap, const uint8_t* ram, uint32_t floor) {
    if (word_count > CAPTURE_PAGE_WORDS) word_count = CAPTURE_PAGE_WORDS;
    uint32_t floor_page = floor >> 12;
    // With a floor below 64 KiB the middle span is empty, and the three spans still cover each
    // page once.
    if (floor_page < 16) floor_page = 16;
    if (floor_page > CAPTURE_PAGES) floor_page = CAPTURE_PAGES;
    // Windows never cross the first 64 KiB or the overlay floor.
    const uint32_t spans[3][2] = {{0, 16}, {16, floor_page}, {floor_page, CAPTURE_PAGES}};
    std::string out = "[\n";
    bool first = true;
    for (const auto& span : spans) {
        uint32_t page = span[0];
        while (page < span[1]) {
            if (!page_marked(pages, word_count, page)) {
                ++page;
                continue;
            }
            uint32_t end = page;
            while (end < span[1] && page_marked(pages, word_count, end)) ++end;
            uint32_t size = (end - page) * 4096;
            // Pages 20 and 21 give 8192 + 4 = 8196 bytes. At the end of RAM there is no such word,
            // and adding it would overrun `ram` and both bitmaps. The extra word may belong to the
            // next span and so appear in two windows.
            if (end < CAPTURE_PAGES) size += 4;  // the word after the run: a possible delay slot
            append_window(out, first, ram, exec_bitmap, dispatch_bitmap, page * 4096, size);
            page = end;
        }
    }
    out += "\n]\n";
    return out;
}

// Each byte is XORed in before the multiply, which wraps modulo 2^64. Empty input returns the
// starting value.
uint64_t capture_content_hash(const void* data, size_t size) {
    uint64_t h = 0x14650FB0739D0383ull;
    const uint8_t* p = static_cast<const uint8_t*>(data);
    for (size_t i = 0; i < size; ++i) {
        h ^= p[i];
        h *= 0x100000001B3ull;
    }
    return h;
}

// `escaped` covers just the character after a backslash, so \" does not end a string and the
// spaces after it are kept.
std::string capture_json_minify(const std::string& json) {
    std::string out;
    out.reserve(json.size());
    bool in_string = false, escaped = false;
    for (char c : json) {
        if (in_string) {
            out += c;
            if (escaped) escaped = false;
            else if (c == '\\') escaped = true;
            else if (c == '"') in_string = false;
        } else if (c == '"') {
            in_string = true;
            out += c;
        } else if (c != ' ' && c != '\n' && c != '\r' && c != '\t') {
            out += c;
        }
    }
    return out;
}

std::string capture_json_string(const char* text) {
    std::string out = "\"";
    for (const char* p = text ? text : ""; *p; ++p) {
        unsigned char c = static_cast<unsigned char>(*p);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            char esc[8];
            snprintf(esc, sizeof esc, "\\u%04X", c);
            out += esc;
        } else {
            out += static_cast<char>(c);
        }
    }
    out += '"';
    return out;
}
