// Capture and replacement of the guest's Shift-JIS text at function dispatch,
// and the periodic retries of texts patched where they lie.
#include <cstring>

#include "core/cpu_state.h"
#include "core/dirty_ram.h"
#include "core/frame_counters.h"
#include "core/memory.h"
#include "platform/psx_env.h"
#include "xlate/sjis.h"
#include "xlate/text_xlate_hash.h"
#include "xlate/text_xlate_hooks.h"
#include "xlate/text_xlate_state.h"

namespace Vandrel {

std::unordered_map<uint64_t, CapturedRecord> g_inv;
std::atomic<uint64_t> g_calls{0};
std::atomic<uint64_t> g_hits{0};
uint32_t g_scratch_ring[k_xlate_scratch_slots];
std::atomic<uint32_t> g_scratch_pos{0};

}  // namespace Vandrel

using namespace Vandrel;

static constexpr uint32_t k_pass_period = 512;        // dispatches between in-place retries
static constexpr uint32_t k_scratch_below_sp = 2304;  // clear of the callee's own frame
static constexpr uint32_t k_scratch_min_sp = 0x80001000u;
static constexpr size_t k_scratch_max_text = 512;

static uint8_t ram_byte_or_zero(const uint8_t* ram, uint32_t a) { return sj_in_ram(a) ? ram[sj_ram_index(a)] : 0; }

static void ram_write(uint8_t* ram, uint32_t a, uint8_t value) {
    if (sj_in_ram(a)) ram[sj_ram_index(a)] = value;
}

static bool ram_matches(const uint8_t* ram, uint32_t addr, const std::vector<uint8_t>& bytes) {
    for (size_t i = 0; i < bytes.size(); ++i)
        if (ram_byte_or_zero(ram, addr + static_cast<uint32_t>(i)) != bytes[i]) return false;
    return true;
}

// Accepts bytes we wrote into the code reference image, so that the compiled
// code of those pages keeps running. The span is cut at the end of the RAM
// array: a text that runs on into the next mirror is not blessed past it.
static void bless(uint8_t* ram, uint32_t addr, uint64_t len) {
    const uint32_t index = sj_ram_index(addr);
    const uint64_t room = PSX_RAM_SIZE - index;
    dirty_ram_text_bless(addr & 0x1FFFFFFFu, ram + index, static_cast<uint32_t>(len < room ? len : room));
}

// Both ends of [addr, addr + len) in RAM, without wrapping past 4 GiB.
static bool span_in_ram(uint32_t addr, uint64_t len) {
    const uint64_t last = static_cast<uint64_t>(addr) + len - 1;
    return sj_in_ram(addr) && last <= 0xFFFFFFFFu && sj_in_ram(static_cast<uint32_t>(last));
}

// ---- texts patched where they lie ----

static void glyph_pass(uint8_t* ram) {
    std::lock_guard<std::mutex> lock(g_mtx);
    int pending = 0;
    std::vector<uint8_t> form;
    for (GlyphLabel& label : g_glyph_labels) {
        if (label.patched || label.text.empty() || label.width == 0) continue;
        if (!span_in_ram(label.addr, label.width) || !ram_matches(ram, label.addr, label.src)) {
            ++pending;
            continue;
        }
        form.clear();
        sj_label_form(label.text, label.width, form);
        if (form.empty()) {
            ++pending;
            continue;
        }
        for (size_t i = 0; i < form.size(); ++i) ram_write(ram, label.addr + static_cast<uint32_t>(i), form[i]);
        bless(ram, label.addr, form.size());
        label.patched = true;
    }
    g_glyph_pending = pending;
}

static void inplace_pass(uint8_t* ram) {
    std::lock_guard<std::mutex> lock(g_mtx);
    int pending = 0;
    std::vector<uint8_t> form;
    for (MsgInplace& msg : g_msg_inplace) {
        if (msg.patched || msg.text.empty() || msg.src.empty()) continue;
        const size_t s = msg.src.size();
        if (!span_in_ram(msg.addr, s) || !ram_matches(ram, msg.addr, msg.src)) {
            ++pending;
            continue;
        }
        form = inplace_form(msg.text, s, msg.term);
        if (form.empty()) {
            msg.patched = true;
            continue;
        }
        const uint32_t len = static_cast<uint32_t>(form.size());
        for (uint32_t i = 0; i < len; ++i) ram_write(ram, msg.addr + i, form[i]);
        if (msg.term == TERM_FFFF) {
            if (sj_in_ram(msg.addr + len + 1)) {
                ram_write(ram, msg.addr + len, 0xFF);
                ram_write(ram, msg.addr + len + 1, 0xFF);
            }
        } else if (msg.term == TERM_NUL) {
            ram_write(ram, msg.addr + len, 0x00);
        }
        bless(ram, msg.addr, uint64_t{len} + 2);
        msg.patched = true;
    }
    g_msg_inplace_pending = pending;
}

namespace Vandrel {

std::vector<uint8_t> inplace_form(const std::string& text, size_t src_len, Term term) {
    std::vector<uint8_t> form;
    sj_inplace_form(text, form);
    while (form.size() > src_len) form.resize(form.size() - 2);
    // Keep the message's length with full-width spaces (trail byte first).
    if (!form.empty() && term != TERM_NONE)
        while (form.size() + 2 <= src_len) form.insert(form.end(), {0x40, 0x81});
    return form;
}

// A form as RAM shows it once a separator split it: the full-width space at a
// separator's place became 0xFFFF.
static std::vector<uint8_t> as_split(const uint8_t* ram, uint32_t addr, std::vector<uint8_t> form) {
    for (uint32_t place : g_sep_places) {
        const uint32_t at = place - addr;
        if (place < addr || uint64_t{at} + 1 >= form.size() || form[at] != 0x40 || form[at + 1] != 0x81) continue;
        if (ram_byte_or_zero(ram, place) == 0xFF && ram_byte_or_zero(ram, place + 1) == 0xFF)
            form[at] = form[at + 1] = 0xFF;
    }
    return form;
}

int ram_forms_put_back_locked(uint8_t* ram) {
    int put_back = 0;
    if (!ram) return 0;
    for (const RamForms& f : g_ram_forms) {
        if (!span_in_ram(f.addr, f.src.size())) continue;
        for (const std::vector<uint8_t>& other : f.others) {
            if (!span_in_ram(f.addr, other.size()) || !ram_matches(ram, f.addr, as_split(ram, f.addr, other))) continue;
            for (size_t i = 0; i < f.src.size(); ++i) ram_write(ram, f.addr + static_cast<uint32_t>(i), f.src[i]);
            bless(ram, f.addr, f.src.size());
            ++put_back;
            break;
        }
    }
    return put_back;
}

}  // namespace Vandrel

static void separator_pass(uint8_t* ram) {
    std::lock_guard<std::mutex> lock(g_mtx);
    int pending = 0;
    for (MsgSep& sep : g_msg_seps) {
        if (sep.done) continue;
        // Only once the in-place text has padded the place with a full-width space.
        if (!span_in_ram(sep.addr, 2) || ram[sj_ram_index(sep.addr)] != 0x40 ||
            ram[sj_ram_index(sep.addr + 1)] != 0x81) {
            ++pending;
            continue;
        }
        ram_write(ram, sep.addr, 0xFF);
        ram_write(ram, sep.addr + 1, 0xFF);
        bless(ram, sep.addr, 2);
        sep.done = true;
    }
    g_msg_sep_pending = pending;
}

// ---- the register scan ----

static bool in_scratch_text(uint32_t v) {
    for (uint32_t s : g_scratch_ring)
        if (s != 0 && s <= v && v - s < k_xlate_scratch_span) return true;
    return false;
}

static bool starts_string(const uint8_t* ram, uint32_t v) {
    if (!sj_in_ram(v - 1)) return true;
    const uint8_t before = ram[sj_ram_index(v - 1)];
    return before == 0x00 || (before == 0xFF && ram_byte_or_zero(ram, v - 2) == 0xFF);
}

static void capture(const uint8_t* record, uint32_t len, uint32_t term, uint64_t hash, uint32_t v, uint32_t target,
                    uint32_t ra) {
    std::lock_guard<std::mutex> lock(g_mtx);
    if (const auto it = g_inv.find(hash); it != g_inv.end()) {
        it->second.addr = v;
        it->second.pc = target;
        it->second.ra = ra;
        ++it->second.count;
        return;
    }
    if (g_inv.size() >= k_xlate_inventory_max) return;
    CapturedRecord r;
    r.sample_len = static_cast<uint8_t>(len < k_capture_sample ? len : k_capture_sample);
    std::memcpy(r.sample, record, r.sample_len);
    r.len = static_cast<uint16_t>(len);
    r.addr = v;
    r.pc = target;
    r.ra = ra;
    r.frame = static_cast<uint32_t>(s_frame_count);
    r.count = 1;
    r.term = term;
    r.xl = g_table.count(hash) != 0;
    g_inv.emplace(hash, r);
}

// Control bytes the game's text routines would stop at; line feeds and the
// 0x10 code are part of its messages.
static bool has_stray_control(const uint8_t* record, uint32_t len) {
    for (uint32_t i = 0; i < len;) {
        const uint8_t b = record[i];
        if (sj_is_lead(b)) {
            if (i + 1 >= len) break;
            i += sj_is_trail(record[i + 1]) ? 2 : 1;
            continue;
        }
        if (b < 0x20 && b != 0x0A && b != 0x10) return true;
        ++i;
    }
    return false;
}

// The message codes of the mode in place of the plain control bytes.
static void encode_controls(const std::vector<uint8_t>& in, uint32_t mode, std::vector<uint8_t>& out) {
    for (uint8_t b : in) {
        if (b == 0x0A) {
            if (mode == TERM_FFFF) out.insert(out.end(), {0xFE, 0xFF});
        } else if (b == 0x0C) {
            out.insert(out.end(), {0x30, 0xFC});
        } else if (b == 0x0D) {
            out.insert(out.end(), {0x10, 0xFC});
        } else {
            out.push_back(b);
        }
    }
}

// Where the next translation of this dispatch goes. The first lies 2304
// bytes below the stack pointer; each further one lies below the one before,
// so that two registers replaced in one dispatch keep their own texts.
struct ScratchCursor {
    uint32_t below = 0;  // start of the last text placed, 0 = none yet
};

static void replace(CPUState* ctx, int reg, const uint8_t* record, uint32_t len, uint32_t record_term, uint64_t hash,
                    uint32_t sp, ScratchCursor& cursor) {
    XlateEntry entry;
    {
        std::lock_guard<std::mutex> lock(g_mtx);
        const auto it = g_table.find(hash);
        if (it == g_table.end()) return;
        entry = it->second;
    }
    static int s_allow_nul_cache = -1;
    const bool allow_nul = psx_env_flag(&s_allow_nul_cache, "PSX_XLATE_ALLOW_NUL", PSX_ENV_ON_WHEN_1) != 0;
    if (record_term != TERM_FFFF && !allow_nul && has_stray_control(record, len)) return;

    std::vector<uint8_t> converted;
    sj_transcode(entry.text, converted);
    if (converted.empty()) return;
    const uint32_t mode = entry.term == TERM_NUL ? record_term : entry.term;
    std::vector<uint8_t> text;
    encode_controls(converted, mode, text);

    if (text.empty() || text.size() > k_scratch_max_text || sp < k_scratch_min_sp) return;
    const uint32_t size = static_cast<uint32_t>(text.size());
    const uint32_t base = sp - k_scratch_below_sp;
    if (!sj_in_ram(base)) return;
    const uint32_t y = (cursor.below == 0 ? base : cursor.below - size - 2) & ~7u;
    if (!sj_in_ram(y) || !sj_in_ram(y + size + 2)) return;

    uint8_t* ram = memory_get_ram_ptr();
    for (uint32_t i = 0; i < size; ++i) ram_write(ram, y + i, text[i]);
    if (mode == TERM_FFFF) {
        ram_write(ram, y + size, 0xFF);
        ram_write(ram, y + size + 1, 0xFF);
    } else {
        ram_write(ram, y + size, 0x00);
    }
    g_scratch_ring[g_scratch_pos.fetch_add(1) % k_xlate_scratch_slots] = y;
    cursor.below = y;
    ctx->gpr[reg] = y;
    g_hits.fetch_add(1);
}

static void scan_register(CPUState* ctx, int reg, uint32_t target, uint32_t sp, ScratchCursor& cursor) {
    const uint8_t* ram = memory_get_ram_ptr();
    const uint32_t v = ctx->gpr[reg];
    if (!sj_in_ram(v) || !sj_first_byte_textish(ram[sj_ram_index(v)]) || in_scratch_text(v)) return;
    uint8_t record[k_sj_record_buffer];
    uint32_t len = 0, term = 0;
    if (!sj_read_record(ram, v, record, &len, &term)) return;
    const uint64_t hash = xlate_text_hash(record, len);
    if (g_capture_on.load(std::memory_order_relaxed) && starts_string(ram, v) && sj_capture_worthy(record, len))
        capture(record, len, term, hash, v, target, ctx->gpr[31]);
    if (g_apply_armed.load(std::memory_order_relaxed)) replace(ctx, reg, record, len, term, hash, sp, cursor);
}

void text_xlate_on_dispatch(CPUState* ctx, uint32_t target) {
    if (!g_capture_on.load(std::memory_order_relaxed) && !g_apply_armed.load(std::memory_order_relaxed)) return;
    uint8_t* ram = memory_get_ram_ptr();
    if (!ram) return;
    const uint64_t n = g_calls.fetch_add(1);
    if (g_apply_armed.load(std::memory_order_relaxed) && n % k_pass_period == 0) {
        if (g_glyph_pending > 0) glyph_pass(ram);
        if (g_msg_inplace_pending > 0) inplace_pass(ram);
        if (g_msg_sep_pending > 0) separator_pass(ram);
    }
    const uint32_t sp = ctx->gpr[29];
    ScratchCursor cursor;
    for (int reg = 4; reg <= 7; ++reg) scan_register(ctx, reg, target, sp, cursor);
}
