// The JSON report of text translation, for the debug command "xlate".
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "platform/diag_text.h"
#include "xlate/text_xlate.h"
#include "xlate/text_xlate_state.h"

using namespace Vandrel;

namespace {

// Translators' texts may hold quotes or backslashes: escaped so the reply
// stays one valid JSON line.
void put_string(DiagText* o, const std::string& s) {
    diag_text_put(o, "\"");
    // The unsigned type matters: as negative signed chars, UTF-8 bytes from 0x80 up would fall
    // below 0x20 and be escaped. Here they pass through unchanged.
    for (unsigned char c : s) {
        if (c == '"' || c == '\\')
            diag_text_printf(o, "\\%c", c);
        else if (c < 0x20)
            diag_text_printf(o, "\\u%04x", c);
        else
            diag_text_printf(o, "%c", c);
    }
    diag_text_put(o, "\"");
}

const char* flag(bool b) { return b ? "true" : "false"; }

// Lists stop adding elements once fewer than margin characters are left.
bool near_end(const DiagText* o, int64_t margin) {
    // Signed arithmetic keeps a small buffer working: with cap 100 and margin 159 the limit is -59
    // and the list stops at once, where an unsigned difference would wrap to a huge limit.
    return static_cast<int64_t>(o->total) >= static_cast<int64_t>(o->cap) - margin;
}

// Reads the shared tables, so g_mtx must be held, as in the other report functions;
// text_xlate_debug_json takes it.
void report_stats(DiagText* o) {
    size_t glyph_patched = 0, inplace_patched = 0;
    uint64_t vram_applied = 0;
    for (const GlyphLabel& g : g_glyph_labels) glyph_patched += g.patched ? 1 : 0;
    for (const MsgInplace& m : g_msg_inplace) inplace_patched += m.patched ? 1 : 0;
    // Sums each patch's own counter, so the total can exceed the number of patches, unlike the two
    // counts above.
    for (const VramPatch& p : g_vram_patches) vram_applied += p.applied;
    diag_text_printf(o, "{\"lang\":");
    put_string(o, g_lang);
    diag_text_printf(o,
                     ",\"apply\":%s,\"capture\":%s,\"table_entries\":%zu,\"distinct_captured\":%zu,\"calls\":%" PRIu64
                     ",\"hits\":%" PRIu64
                     ",\"glyph_labels\":%zu,\"glyph_patched\":%zu,\"glyph_pending\":%d,\"vram_patches\":%zu,"
                     "\"vram_applied\":%" PRIu64
                     ",\"msg_inplace\":%zu,\"msg_inplace_patched\":%zu,\"msg_inplace_pending\":%d}",
                     flag(g_apply_armed), flag(g_capture_on), g_table.size(), g_inv.size(), g_calls.load(),
                     g_hits.load(), g_glyph_labels.size(), glyph_patched, g_glyph_pending.load(), g_vram_patches.size(),
                     vram_applied, g_msg_inplace.size(), inplace_patched, g_msg_inplace_pending.load());
}

void report_vpatch(DiagText* o) {
    // This mode does more than report: while translation is armed it runs the patches first, so
    // the counters listed below already include this run.
    const int now = g_apply_armed ? vram_patches_apply_locked(0, 0, 0, 0, true) : 0;
    diag_text_printf(o, "{\"applied_now\":%d,\"patches\":[", now);
    bool first = true;
    for (const VramPatch& p : g_vram_patches) {
        // Stops early enough to leave room for the closing brackets, so a long list is shortened
        // between elements.
        if (near_end(o, 159)) break;
        diag_text_printf(o, "%s{\"x\":%d,\"y\":%d,\"w\":%d,\"h\":%d,\"applied\":%" PRIu64 "}", first ? "" : ",", p.x,
                         p.y, p.w, p.h, p.applied);
        first = false;
    }
    diag_text_printf(o, "]}");
}

void report_glyphs(DiagText* o) {
    diag_text_printf(o, "[");
    bool first = true;
    for (const GlyphLabel& g : g_glyph_labels) {
        if (near_end(o, 255)) break;
        diag_text_printf(o, "%s{\"addr\":\"%08x\",\"width\":%u,\"patched\":%s,\"en\":", first ? "" : ",", g.addr,
                         g.width, flag(g.patched));
        put_string(o, g.text);
        diag_text_printf(o, "}");
        first = false;
    }
    diag_text_printf(o, "]");
}

// g_inv is an unordered map, so the records come in no particular order. With only_untranslated,
// those whose xl flag is set are left out.
void report_records(DiagText* o, bool only_untranslated) {
    diag_text_printf(o, "[");
    bool first = true;
    for (const auto& [hash, r] : g_inv) {
        if (only_untranslated && r.xl) continue;
        if (near_end(o, 511)) break;
        diag_text_printf(o,
                         "%s{\"hash\":\"%016" PRIx64
                         "\",\"addr\":\"%08x\",\"pc\":\"%08x\",\"ra\":\"%08x\",\"len\":%u,\"count\":%" PRIu64
                         ",\"term\":\"%s\",\"xl\":%s,\"hex\":\"",
                         first ? "" : ",", hash, r.addr, r.pc, r.ra, static_cast<unsigned>(r.len), r.count,
                         r.term == TERM_FFFF ? "ffff" : "nul", flag(r.xl));
        // The hex shows just the stored sample, so it may cover fewer bytes than "len" says. The
        // end of the buffer is checked before each byte, so its two digits are not begun when
        // space is short.
        for (uint8_t i = 0; i < r.sample_len && !near_end(o, 4); ++i) diag_text_printf(o, "%02x", r.sample[i]);
        diag_text_printf(o, "\"}");
        first = false;
    }
    diag_text_printf(o, "]");
}

}  // namespace

int text_xlate_debug_json(const char* mode, char* buf, int size) {
    if (!buf || size <= 0) return 0;
    buf[0] = '\0';
    // The buffer keeps what fits; the result counts everything formatted.
    DiagText report = diag_text_start(buf, static_cast<size_t>(size), DIAG_TEXT_CUT);
    DiagText* o = &report;
    const std::string m = mode ? mode : "stats";
    // One lock covers the whole report, so the tables cannot change under a loop. Captures,
    // replacements and the in-place passes at dispatch wait for it meanwhile.
    std::lock_guard<std::mutex> lock(g_mtx);
    if (m == "reload") {
        // The lock is already held here, and the entry count is taken after the reload, so it
        // describes the new table.
        load_tables_locked();
        diag_text_printf(o, "{\"reloaded\":true,\"entries\":%zu}", g_table.size());
    } else if (m == "stats") {
        report_stats(o);
    } else if (m == "vpatch") {
        report_vpatch(o);
    } else if (m == "glyph") {
        report_glyphs(o);
    } else {
        report_records(o, m == "todo");
    }
    // A result of size or more tells the caller that the report was cut.
    return static_cast<int>(report.total);
}
