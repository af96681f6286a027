/*
 * Records the loads and stores of one run of guest code, then feeds a second run from that trace
 * and checks that it makes the same accesses in the same order. g_ls_mode selects recording (1) or
 * replay (2) in the two access hooks, and g_ls_shadow_owner says which phase holds the log. The
 * order is record begin and end, then replay begin and end, with ls_shadow_abort as the way out of
 * either phase.
 */
#include "exec/ls_shadow.h"

#include "core/irq_check_inline.h"
#include "core/psx_cycles.h"
#include "exec/ls_shadow_internal.h"
#include "platform/page_map.h"

int32_t g_ls_dirty_observe = 0;
int32_t g_ls_shadow_owner = 0;
PLATFORM_LARGE_STATIC LsLog g_ls_log;
static int32_t s_ls_shadow_saw_exception = 0;

void ls_log_clear() {
    g_ls_log.n = 0;
    g_ls_log.overflow = 0;
    ls_log_rewind();
}

// Keeps the entries, their count and the overflow flag, so one recording can be replayed again.
void ls_log_rewind() {
    g_ls_log.idx = 0;
    g_ls_log.replay_done = 0;
    g_ls_log.mismatch = 0;
    g_ls_log.m_kind = g_ls_log.m_pc = g_ls_log.m_addr = g_ls_log.m_exp = g_ls_log.m_act = 0;
}

void ls_set_cur_pc(uint32_t pc) { g_ls_log.cur_pc = pc; }

static void note_mismatch(uint32_t kind, uint32_t addr, uint32_t exp, uint32_t act) {
    // Only the first difference is kept, since later ones may merely follow from it.
    if (g_ls_log.mismatch) return;
    g_ls_log.mismatch = 1;
    g_ls_log.m_kind = kind;
    g_ls_log.m_pc = g_ls_log.cur_pc;
    g_ls_log.m_addr = addr;
    g_ls_log.m_exp = exp;
    g_ls_log.m_act = act;
}

static void append(uint8_t dir, uint32_t addr, uint32_t size, uint32_t value) {
    // A full trace drops the access and marks the log, which makes ls_shadow_record_end report
    // failure and ls_shadow_replay_begin refuse to start.
    if (g_ls_log.n >= LS_TRACE_CAP) {
        g_ls_log.overflow = 1;
        return;
    }
    g_ls_log.trace[g_ls_log.n++] = LsTraceEntry{dir, static_cast<uint8_t>(size), addr, value};
}

uint32_t ls_read_hook(uint32_t addr, uint32_t size, uint32_t value) {
    if (g_ls_mode == 1) {
        append(0, addr, size, value);
        return value;
    }
    if (g_ls_mode != 2) return value;
    // The replay made more accesses than were recorded; the flag alone makes it fail, with no
    // mismatch noted.
    if (g_ls_log.idx >= g_ls_log.n) {
        g_ls_log.replay_done = 1;
        return 0;
    }
    const LsTraceEntry& e = g_ls_log.trace[g_ls_log.idx];
    if (e.dir == 0 && e.width == size && e.addr == addr) {
        ++g_ls_log.idx;
        // The replaying run gets the recorded value, not the one passed in, so it sees memory as
        // the first run did.
        return e.value;
    }
    // Expected is the address used now and actual the recorded one. They can be equal when the
    // direction or width differs. The index stays on this entry.
    note_mismatch(LS_MISMATCH_READ, addr, addr, e.addr);
    return 0;
}

void ls_write_hook(uint32_t addr, uint32_t size, uint32_t value) {
    if (g_ls_mode == 1) {
        append(1, addr, size, value);
        return;
    }
    if (g_ls_mode != 2) return;
    if (g_ls_log.idx >= g_ls_log.n) {
        g_ls_log.replay_done = 1;
        return;
    }
    const LsTraceEntry& e = g_ls_log.trace[g_ls_log.idx];
    if (e.dir == 1 && e.width == size && e.addr == addr) {
        ++g_ls_log.idx;
        // The entry is consumed even if the value differs, so the accesses after it still line up.
        if (e.value != value) note_mismatch(LS_MISMATCH_WRITE_VAL, addr, value, e.value);
        return;
    }
    note_mismatch(LS_MISMATCH_WRITE_ADDR, addr, addr, e.addr);
}

int ls_shadow_record_begin() {
    // The log and the mode are shared state, so recording starts only when no other user of them
    // is active.
    if (g_ls_shadow_owner || g_ls_mode || g_ls_replay_active || g_lsf_active || g_ls_prev_valid) return 0;
    ls_log_clear();
    s_ls_shadow_saw_exception = 0;
    g_ls_shadow_owner = 1;
    g_ls_mode = 1;
    // In this file each change of g_ls_mode is followed by this call, and each change of
    // g_ls_replay_active by psx_cyc_unusual_update. A new path must do the same.
    psx_load_unusual_update();
    return 1;
}

int ls_shadow_record_end(uint32_t* count_out, int* exception_out) {
    // Without a recording in progress the outputs stay untouched.
    if (g_ls_shadow_owner != 1) return 0;
    g_ls_mode = 0;
    psx_load_unusual_update();
    g_ls_shadow_owner = 0;
    if (count_out) *count_out = g_ls_log.n;
    if (exception_out) *exception_out = s_ls_shadow_saw_exception;
    return !g_ls_log.overflow;
}

int ls_shadow_replay_begin() {
    if (g_ls_shadow_owner || g_ls_mode || g_ls_replay_active || g_ls_log.overflow) return 0;
    ls_log_rewind();
    g_ls_shadow_owner = 2;
    g_ls_replay_active = 1;
    psx_cyc_unusual_update();
    g_ls_mode = 2;
    psx_load_unusual_update();
    return 1;
}

int ls_shadow_replay_end(uint32_t* consumed_out, uint32_t* kind_out, uint32_t* pc_out, uint32_t* address_out,
                         uint32_t* expected_out, uint32_t* actual_out) {
    if (g_ls_shadow_owner != 2) return 0;
    g_ls_mode = 0;
    psx_load_unusual_update();
    g_ls_replay_active = 0;
    psx_cyc_unusual_update();
    g_ls_shadow_owner = 0;
    if (consumed_out) *consumed_out = g_ls_log.idx;
    if (kind_out) *kind_out = g_ls_log.m_kind;
    if (pc_out) *pc_out = g_ls_log.m_pc;
    if (address_out) *address_out = g_ls_log.m_addr;
    if (expected_out) *expected_out = g_ls_log.m_exp;
    if (actual_out) *actual_out = g_ls_log.m_act;
    // The whole trace must be used up: 8 of 10 entries consumed is a failure even though the
    // mismatch kind is 0.
    return !g_ls_log.mismatch && !g_ls_log.replay_done && g_ls_log.idx == g_ls_log.n;
}

// Works whichever phase is active, or none, and leaves the log's contents in place.
void ls_shadow_abort() {
    g_ls_mode = 0;
    psx_load_unusual_update();
    g_ls_replay_active = 0;
    psx_cyc_unusual_update();
    g_ls_shadow_owner = 0;
    s_ls_shadow_saw_exception = 0;
}

void ls_note_exception_entry() {
    if (g_lsf_active) g_lsf_saw_irq = 1;
    // Noted only while recording; ls_shadow_record_end hands it to the caller.
    if (g_ls_shadow_owner == 1) s_ls_shadow_saw_exception = 1;
}

void ls_suppress_begin() { psx_ls_suppress_raise(); }
void ls_suppress_end() { psx_ls_suppress_lower(); }

uint32_t ls_trace_count() { return g_ls_log.n; }
uint32_t ls_trace_consumed() { return g_ls_log.idx; }
int ls_trace_overflowed() { return g_ls_log.overflow; }
// The pointer leads into the live log, so the next recording overwrites what it shows.
const LsTraceEntry* ls_trace_entry(uint32_t index) { return index < g_ls_log.n ? &g_ls_log.trace[index] : nullptr; }
