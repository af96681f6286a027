// The JSON report of text translation, for the debug command "xlate".
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "xlate/text_xlate.h"
#include "xlate/text_xlate_state.h"

using namespace Vandrel;

namespace {

// Appends like snprintf: len counts everything formatted, the buffer keeps
// what fits and stays terminated.
struct ReportOut {
    char* buf;
    int size;
    int len = 0;

    void put(const char* fmt, ...) __attribute__((format(printf, 2, 3))) {
        va_list ap;
        va_start(ap, fmt);
        const int n = len < size ? std::vsnprintf(buf + len, static_cast<size_t>(size - len), fmt, ap)
                                 : std::vsnprintf(nullptr, 0, fmt, ap);
        va_end(ap);
        if (n > 0) len += n;
    }

    // Translators' texts may hold quotes or backslashes: escaped so the reply
    // stays one valid JSON line.
    void put_string(const std::string& s) {
        put("\"");
        for (unsigned char c : s) {
            if (c == '"' || c == '\\')
                put("\\%c", c);
            else if (c < 0x20)
                put("\\u%04x", c);
            else
                put("%c", c);
        }
        put("\"");
    }

    const char* flag(bool b) const { return b ? "true" : "false"; }
};

void report_stats(ReportOut& o) {
    size_t glyph_patched = 0, inplace_patched = 0;
    uint64_t vram_applied = 0;
    for (const GlyphLabel& g : g_glyph_labels) glyph_patched += g.patched ? 1 : 0;
    for (const MsgInplace& m : g_msg_inplace) inplace_patched += m.patched ? 1 : 0;
    for (const VramPatch& p : g_vram_patches) vram_applied += p.applied;
    o.put("{\"lang\":");
    o.put_string(g_lang);
    o.put(",\"apply\":%s,\"capture\":%s,\"table_entries\":%zu,\"distinct_captured\":%zu,\"calls\":%" PRIu64
          ",\"hits\":%" PRIu64 ",\"glyph_labels\":%zu,\"glyph_patched\":%zu,\"glyph_pending\":%d,\"vram_patches\":%zu,"
          "\"vram_applied\":%" PRIu64 ",\"msg_inplace\":%zu,\"msg_inplace_patched\":%zu,\"msg_inplace_pending\":%d}",
          o.flag(g_apply_armed), o.flag(g_capture_on), g_table.size(), g_inv.size(), g_calls.load(), g_hits.load(),
          g_glyph_labels.size(), glyph_patched, g_glyph_pending.load(), g_vram_patches.size(), vram_applied,
          g_msg_inplace.size(), inplace_patched, g_msg_inplace_pending.load());
}

void report_vpatch(ReportOut& o) {
    const int now = g_apply_armed ? vram_patches_apply_locked(0, 0, 0, 0, true) : 0;
    o.put("{\"applied_now\":%d,\"patches\":[", now);
    bool first = true;
    for (const VramPatch& p : g_vram_patches) {
        if (o.len >= o.size - 159) break;
        o.put("%s{\"x\":%d,\"y\":%d,\"w\":%d,\"h\":%d,\"applied\":%" PRIu64 "}", first ? "" : ",", p.x, p.y, p.w, p.h,
              p.applied);
        first = false;
    }
    o.put("]}");
}

void report_glyphs(ReportOut& o) {
    o.put("[");
    bool first = true;
    for (const GlyphLabel& g : g_glyph_labels) {
        if (o.len >= o.size - 255) break;
        o.put("%s{\"addr\":\"%08x\",\"width\":%u,\"patched\":%s,\"en\":", first ? "" : ",", g.addr, g.width,
              o.flag(g.patched));
        o.put_string(g.text);
        o.put("}");
        first = false;
    }
    o.put("]");
}

void report_records(ReportOut& o, bool only_untranslated) {
    o.put("[");
    bool first = true;
    for (const auto& [hash, r] : g_inv) {
        if (only_untranslated && r.xl) continue;
        if (o.len >= o.size - 511) break;
        o.put("%s{\"hash\":\"%016" PRIx64 "\",\"addr\":\"%08x\",\"pc\":\"%08x\",\"ra\":\"%08x\",\"len\":%u,\"count\":%" PRIu64
              ",\"term\":\"%s\",\"xl\":%s,\"hex\":\"",
              first ? "" : ",", hash, r.addr, r.pc, r.ra, static_cast<unsigned>(r.len), r.count,
              r.term == TERM_FFFF ? "ffff" : "nul", o.flag(r.xl));
        for (uint8_t i = 0; i < r.sample_len && o.len < o.size - 4; ++i) o.put("%02x", r.sample[i]);
        o.put("\"}");
        first = false;
    }
    o.put("]");
}

}  // namespace

int text_xlate_debug_json(const char* mode, char* buf, int size) {
    if (!buf || size <= 0) return 0;
    buf[0] = '\0';
    ReportOut o{buf, size};
    const std::string m = mode ? mode : "stats";
    std::lock_guard<std::mutex> lock(g_mtx);
    if (m == "reload") {
        load_tables_locked();
        o.put("{\"reloaded\":true,\"entries\":%zu}", g_table.size());
    } else if (m == "stats") {
        report_stats(o);
    } else if (m == "vpatch") {
        report_vpatch(o);
    } else if (m == "glyph") {
        report_glyphs(o);
    } else {
        report_records(o, m == "todo");
    }
    return o.len;
}
