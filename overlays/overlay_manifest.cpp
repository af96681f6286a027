// The ".ranges" manifest beside each compiled overlay library: the functions
// it implements and the RAM ranges each was compiled from.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/memory.h"
#include "overlays/overlay_abi.h"
#include "platform/text_file.h"

namespace {

// Turns manifest text into an allocated array of functions, accepting or rejecting the text as a
// whole. parse_manifest reads the file and hands its bytes to parse_manifest_text, which gives
// parse_line one line at a time and gathers the results in a ParseState. An R line adds a range to
// the latest F line, so the order of lines matters. After the last line, file_check runs over the
// functions before they are copied out. The caller releases the array with manifest_free.
constexpr size_t k_line_keep = 159;
constexpr size_t k_line_max = 128;
constexpr char k_provenance[] = "# vandrel overlay provenance ";
// Lines of at most k_line_max bytes for the functions and ranges of one
// library: a RAM of 2 MiB holds no more code than this describes.
constexpr size_t k_manifest_max_bytes = size_t{64} << 20;

// Carriage return counts as a blank so that CRLF files parse; newline is absent because the text
// is already split there.
bool is_blank(char c) { return c == '\t' || c == '\v' || c == '\f' || c == '\r' || c == ' '; }

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// One hexadecimal field of at most max_digits at *pos; false makes the file invalid.
bool hex_field(const std::string& line, size_t* pos, int max_digits, uint64_t* out) {
    // Works on a copy of the position, so a failed field leaves *pos and *out as they were.
    size_t p = *pos;
    while (p < line.size() && is_blank(line[p])) ++p;
    uint64_t v = 0;
    int digits = 0;
    while (p < line.size() && hex_value(line[p]) >= 0) {
        // Leading zeros count too, so nine digits fail an eight-digit field even when the value
        // would fit. With at most 16 digits the 64-bit value cannot overflow.
        if (++digits > max_digits) return false;
        v = (v << 4) | static_cast<uint64_t>(hex_value(line[p]));
        ++p;
    }
    // A field needs a digit and must end at a blank or the line end, so "12G" fails.
    if (digits == 0 || (p < line.size() && !is_blank(line[p]))) return false;
    *pos = p;
    *out = v;
    return true;
}

bool only_blanks_after(const std::string& line, size_t pos) {
    for (; pos < line.size(); ++pos) {
        if (!is_blank(line[pos])) return false;
    }
    return true;
}

// fn must be an element of earlier itself, because the duplicate search recognises it by address
// and stops there. Of two functions with the same entry, the second one fails.
bool file_check(const OverlayManifestFunc& fn, const std::vector<OverlayManifestFunc>& earlier) {
    if (fn.range_count == 0) return false;
    const uint32_t entry = fn.entry & 0x1FFFFFFF;
    bool entry_inside = false;
    for (uint32_t i = 0; i < fn.range_count; ++i) {
        const uint32_t start = fn.range_start[i] & 0x1FFFFFFF;
        if (start >= PSX_RAM_SIZE || fn.range_len[i] > PSX_RAM_SIZE - start) return false;
        if (start <= entry && entry - start < fn.range_len[i]) entry_inside = true;
    }
    if (!entry_inside) return false;
    for (const OverlayManifestFunc& other : earlier) {
        if (&other != &fn && (other.entry & 0x1FFFFFFF) == entry) return false;
        if (&other == &fn) break;
    }
    return true;
}

struct ParseState {
    std::vector<OverlayManifestFunc> functions;
    uint64_t pair_id = 0;
    int has_pair_id = 0;
    int provenance = OVERLAY_PROVENANCE_NONE;
    bool provenance_seen = false;
};

// False when the line makes the whole file invalid.
bool parse_line(std::string line, ParseState& st) {
    if (line.empty()) return true;
    for (unsigned char c : line) {
        if (c == 0 || c >= 0x80) return false;
    }
    const size_t cr = line.find('\r');
    // Only the part before the first carriage return counts towards the limit: 100 characters, a
    // return and 200 more pass, and are then cut to 159.
    if ((cr == std::string::npos ? line.size() : cr) > k_line_max) return false;
    if (line.size() > k_line_keep) line.resize(k_line_keep);

    if (line.compare(0, sizeof k_provenance - 1, k_provenance) == 0) {
        std::string whole = line;
        if (!whole.empty() && whole.back() == '\r') whole.pop_back();
        const std::string kind = whole.substr(sizeof k_provenance - 1);
        int value = kind == "hosted-v1" ? OVERLAY_PROVENANCE_HOSTED
                    : kind == "orphan-v1" ? OVERLAY_PROVENANCE_ORPHAN
                                          : OVERLAY_PROVENANCE_UNUSABLE;
        // A second provenance line makes the result unusable even if it repeats the first.
        st.provenance = st.provenance_seen ? OVERLAY_PROVENANCE_UNUSABLE : value;
        st.provenance_seen = true;
        return true;
    }

    size_t pos = 0;
    while (pos < line.size() && is_blank(line[pos])) ++pos;
    if (pos >= line.size()) return true;
    const char kind = line[pos];
    // The letter must stand alone: "Foo" is ignored, while "F zz" is taken as a function line and
    // rejects the file.
    if ((kind != 'F' && kind != 'P' && kind != 'R') || (pos + 1 < line.size() && !is_blank(line[pos + 1])))
        return true;  // comments and anything else
    ++pos;
    uint64_t a = 0, b = 0;
    if (kind == 'P') {
        if (!hex_field(line, &pos, 16, &a) || !only_blanks_after(line, pos) || st.has_pair_id) return false;
        st.pair_id = a;
        st.has_pair_id = 1;
        return true;
    }
    if (!hex_field(line, &pos, 8, &a) || !hex_field(line, &pos, 8, &b) || !only_blanks_after(line, pos)) return false;
    if (kind == 'F') {
        OverlayManifestFunc fn{};
        // Brings the address to one form: 0x00010000 and 0xA0010000 both become 0x80010000.
        fn.entry = (static_cast<uint32_t>(a) & 0x1FFFFFFF) | 0x80000000u;
        fn.checksum = static_cast<uint32_t>(b);
        fn.present = 1;
        st.functions.push_back(fn);
        return true;
    }
    // A range before any function, or one of zero length, is ignored, but only after its fields
    // have parsed.
    if (st.functions.empty() || b == 0) return true;
    OverlayManifestFunc& fn = st.functions.back();
    // Too many ranges reject the file, since dropping some would leave a function described by
    // part of its code.
    if (fn.range_count == OVERLAY_MAX_RANGES) return false;
    // The start is kept as written, unlike the entry; file_check masks it, but
    // man_structurally_valid demands the 0x80000000 form.
    fn.range_start[fn.range_count] = static_cast<uint32_t>(a);
    fn.range_len[fn.range_count] = static_cast<uint32_t>(b);
    ++fn.range_count;
    return true;
}

}  // namespace

// Stricter than file_check: it also requires word alignment, starts in the 0x80000000 form and
// ranges that do not overlap.
int man_structurally_valid(const OverlayManifestFunc* fn) {
    if (!fn || !fn->present || fn->range_count < 1 || fn->range_count > OVERLAY_MAX_RANGES) return 0;
    // Accepts word-aligned entries from 0x80000000 to 0x801FFFFC; 0x80010002 fails on its low
    // bits.
    if ((fn->entry & 0xFFE00003u) != 0x80000000u) return 0;
    const uint32_t entry = fn->entry & 0x1FFFFFFF;
    bool entry_inside = false;
    for (uint32_t i = 0; i < fn->range_count; ++i) {
        const uint32_t start = fn->range_start[i], len = fn->range_len[i];
        if (start < 0x80000000u || start > 0x801FFFFFu || (start & 3) || (len & 3) || len < 4) return 0;
        const uint32_t lo = start & 0x1FFFFFFF;
        if (len > PSX_RAM_SIZE - lo) return 0;
        for (uint32_t j = 0; j < i; ++j) {
            const uint32_t olo = fn->range_start[j] & 0x1FFFFFFF;
            // Ends are exclusive, so ranges that merely touch are allowed.
            if (lo < olo + fn->range_len[j] && olo < lo + len) return 0;
        }
        // The whole 4-byte instruction at the entry must lie inside the range; len is at least 4
        // here, so the subtraction cannot wrap.
        if (lo <= entry && entry <= lo + len - 4) entry_inside = true;
    }
    return entry_inside ? 1 : 0;
}

OverlayManifestFunc* parse_manifest_text(const char* text, size_t size, uint32_t* count, uint64_t* pair_id,
                                         int* has_pair_id, int* provenance) {
    // Cleared first so that every failing return leaves defined outputs; the parsed values are
    // stored only once the array exists.
    if (count) *count = 0;
    if (pair_id) *pair_id = 0;
    if (has_pair_id) *has_pair_id = 0;
    if (provenance) *provenance = 0;
    if (!text) return nullptr;
    ParseState st;
    size_t start = 0;
    // The equality lets text ending in a newline yield one last empty line, which parse_line
    // accepts.
    while (start <= size) {
        const char* nl = static_cast<const char*>(memchr(text + start, '\n', size - start));
        const size_t end = nl ? static_cast<size_t>(nl - text) : size;
        if (!parse_line(std::string(text + start, end - start), st)) return nullptr;
        if (!nl) break;
        start = end + 1;
    }
    // Only the last function gets the strict test here, so a non-null result does not promise that
    // the earlier ones pass it.
    if (st.functions.empty() || !man_structurally_valid(&st.functions.back())) return nullptr;
    for (const OverlayManifestFunc& fn : st.functions) {
        if (!file_check(fn, st.functions)) return nullptr;
    }
    // Allocated with malloc to match the free in manifest_free.
    auto* out = static_cast<OverlayManifestFunc*>(malloc(st.functions.size() * sizeof(OverlayManifestFunc)));
    if (!out) return nullptr;
    memcpy(out, st.functions.data(), st.functions.size() * sizeof(OverlayManifestFunc));
    if (count) *count = static_cast<uint32_t>(st.functions.size());
    if (pair_id) *pair_id = st.pair_id;
    if (has_pair_id) *has_pair_id = st.has_pair_id;
    if (provenance) *provenance = st.provenance;
    return out;
}

OverlayManifestFunc* parse_manifest(const char* path, uint32_t* count, uint64_t* pair_id, int* has_pair_id,
                                    int* provenance) {
    if (count) *count = 0;
    if (pair_id) *pair_id = 0;
    if (has_pair_id) *has_pair_id = 0;
    if (provenance) *provenance = 0;
    std::string text, why;
    if (!path || platform_read_file(path, k_manifest_max_bytes, text, why) != PlatformReadResult::Read) return nullptr;
    return parse_manifest_text(text.data(), text.size(), count, pair_id, has_pair_id, provenance);
}

void manifest_free(OverlayManifestFunc* functions) { free(functions); }
