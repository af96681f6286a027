// Lockstep verifiers: a native run (a generated block or function) is recorded
// into the access log, then the interpreter replays the same guest code from the
// state copied at its start against that log, and registers and accesses are
// compared. The first divergence of each verifier is kept for the debug server.
#include "core/cpu_state.h"
#include "core/generated_stand_ins.h"
#include "core/frame_counters.h"
#include "core/interrupts.h"
#include "core/psx_cycles.h"
#include "exec/dirty_ram_interp.h"
#include "exec/ls_shadow_internal.h"
#include "platform/diag_text.h"

// Set by ls_func_enter and cleared by the first ls_func_exit after it. While set, ls_at_leader
// serves the function verifier alone and opens no per-block recording.
int32_t g_lsf_active = 0;
int32_t g_ls_prev_valid = 0;
int32_t g_lsf_saw_irq = 0;

namespace {

// Limits on interpreted instructions per replay, so a replay that never gets to its end address
// still stops.
enum : uint32_t { BLOCK_STEP_CAP = 512, FUNC_STEP_CAP = 250000 };

// Kind indices of the per-block report.
enum : uint32_t { B_REG = 1, B_HI, B_LO, B_WRITE_VAL, B_READ_ADDR, B_WRITE_ADDR, B_EXHAUSTED, B_EXTRA_OPS, B_PATH_CAP };
// Indexed by the enum above, so both must keep one order: B_WRITE_VAL is 4 and entry 4 is
// write-val.
const char* const k_block_kinds[] = {"none",     "reg",        "hi",         "lo",
                                     "write-val", "read-addr", "write-addr", "trace-exhausted",
                                     "compiled-extra-ops", "path-cap"};
// Kind indices of the per-function report.
enum : uint32_t {
    F_GPR = 1, F_HI, F_LO, F_PC, F_WRITE_VAL, F_READ_ADDR, F_WRITE_ADDR, F_EXHAUSTED, F_LEFTOVER, F_PATH_CAP,
    F_UNSUPPORTED
};
// Follows the F_ numbering, which differs from the block one: 4 is pc here and write-val there.
const char* const k_func_kinds[] = {"none",       "gpr",        "hi",       "lo",
                                    "pc",         "write-val",  "read-addr", "write-addr",
                                    "trace-exhausted", "trace-leftover", "path-cap", "unsupported"};

// found doubles as a stop switch: once set, that verifier starts no further recording, so the
// first report stays. Setting a new window does not clear it.
struct Divergence {
    int found;
    // where is the start of the replayed code and pc the instruction reported. addr stays 0 unless
    // an access mismatched, reg unless a general register did.
    uint32_t kind, frame, where, pc, addr, expected, actual, reg;
    uint32_t steps, recorded, consumed, idx;
    LsTraceEntry trace[LS_DIV_TRACE_CAP];
    uint32_t trace_n;
};

// Per block.
uint32_t s_ls_frame_lo = 0, s_ls_frame_hi = 0;
int s_ls_record_only = 0;
uint32_t s_ls_block = 0;
// Registers copied at the leader that opened the recording, before native code changed them. Each
// replay starts from a copy of this.
CPUState s_ls_R0;
Divergence s_ls_div;
uint64_t s_ls_blocks_checked = 0;

// Per function.
uint32_t s_lsf_frame_lo = 0, s_lsf_frame_hi = 0;
int s_lsf_record_only = 0;
// Tells a segment that is recording from one that is merely armed: ls_func_enter arms, the next
// leader starts the recording.
int s_lsf_recording = 0;
uint32_t s_lsf_entry = 0, s_lsf_dispatch_entry = 0, s_lsf_frame = 0;
CPUState s_lsf_R0;
Divergence s_lsf_div;
uint64_t s_lsf_segments_checked = 0, s_lsf_skipped_irq = 0, s_lsf_skipped_overflow = 0,
         s_lsf_skipped_unhandled = 0, s_lsf_skipped_conflict = 0, s_lsf_skipped_disabled = 0;

uint32_t frame_now() { return static_cast<uint32_t>(s_frame_count); }
// Drops the segment bits, then tests the physical address: 0x80010000 becomes 0x10000 and passes,
// while 0x8000FFFF and 0x80200000 fail.
bool in_game_ram(uint32_t address) {
    uint32_t phys = address & 0x1FFFFFFFu;
    return phys >= 0x10000u && phys <= 0x1FFFFFu;
}

// Takes the counts and the position from the log, so it must run before the log is cleared or
// rewound.
void keep_divergence(Divergence* d, uint32_t kind, uint32_t frame, uint32_t where, uint32_t pc, uint32_t addr,
                     uint32_t expected, uint32_t actual, uint32_t reg, uint32_t steps) {
    *d = Divergence{1, kind, frame, where, pc, addr, expected, actual, reg,
                    steps, g_ls_log.n, g_ls_log.idx, g_ls_log.idx, {}, 0};
    // Keeps entries from the start of the recording: of 100 recorded, entries 0 to 47 are copied,
    // wherever the replay stopped.
    for (uint32_t i = 0; i < g_ls_log.n && i < LS_DIV_TRACE_CAP; ++i) d->trace[d->trace_n++] = g_ls_log.trace[i];
}

// The replay runs on a scratch state; what the interpreter keeps about refused
// instructions and the last store belongs to the live run and is put back.
struct LiveRecords {
    int32_t unsupported_seen;
    uint32_t unsupported_pc, unsupported_insn;
    const char* unsupported_reason;
    uint32_t last_store_pc, current_func;
};
// Both callers end their recording first, so g_ls_mode is 0 here and replay_end can set 0 again
// without a saved value. g_ls_replay_active keeps ls_at_leader and ls_func_enter from starting
// anything meanwhile. Each flag change is followed by its update call, a pairing the rest of the
// file keeps.
LiveRecords replay_begin() {
    LiveRecords r{g_unsupported_seen, g_unsupported_pc,      g_unsupported_insn,
                  g_unsupported_reason, g_debug_last_store_pc, g_debug_current_func_addr};
    ls_log_rewind();
    g_ls_replay_active = 1;
    psx_cyc_unusual_update();
    g_ls_mode = 2;
    psx_load_unusual_update();
    return r;
}
void replay_end(const LiveRecords& r) {
    g_ls_mode = 0;
    psx_load_unusual_update();
    g_ls_replay_active = 0;
    psx_cyc_unusual_update();
    g_unsupported_seen = r.unsupported_seen;
    g_unsupported_pc = r.unsupported_pc;
    g_unsupported_insn = r.unsupported_insn;
    g_unsupported_reason = r.unsupported_reason;
    g_debug_last_store_pc = r.last_store_pc;
    g_debug_current_func_addr = r.current_func;
}

// One interpreted instruction on the scratch state; returns the next address
// (0 when the guest returned), *transfer set when control left sequential flow.
uint32_t step(CPUState* s, uint32_t pc, bool* transfer, bool* refused) {
    // Set before execution, so a mismatch the bus hooks find during this instruction is reported
    // at its address.
    ls_set_cur_pc(pc);
    int32_t seen = g_unsupported_seen;
    uint32_t next = 0;
    int r = exec_one_fetched_inner(s, pc, fetch_word(pc & 0x1FFFFFFFu), &next);
    *refused = g_unsupported_seen != seen;
    *transfer = r != 0;
    return r ? s->pc : next;
}

// Registers of the interpreter (expected) against the native run (actual).
bool compare_regs(const CPUState& interp, const CPUState& native, uint32_t gpr_kind, uint32_t hi_kind,
                  uint32_t lo_kind, uint32_t* kind, uint32_t* reg, uint32_t* exp, uint32_t* act) {
    // Stops at the first difference, general registers before hi and lo, so a report names one
    // register even when several differ. On equality kind keeps the caller's 0, which means no
    // divergence.
    for (uint32_t i = 0; i < 32; ++i) {
        if (interp.gpr[i] == native.gpr[i]) continue;
        *kind = gpr_kind, *reg = i, *exp = interp.gpr[i], *act = native.gpr[i];
        return false;
    }
    if (interp.hi != native.hi) {
        *kind = hi_kind, *exp = interp.hi, *act = native.hi;
        return false;
    }
    if (interp.lo != native.lo) {
        *kind = lo_kind, *exp = interp.lo, *act = native.lo;
        return false;
    }
    return true;
}

// Translates the log's mismatch number into either report's numbering: LS_MISMATCH_WRITE_VAL, 3,
// becomes B_WRITE_VAL, 4, or F_WRITE_VAL, 5.
uint32_t mismatch_kind(uint32_t read, uint32_t write_addr, uint32_t write_val, uint32_t other) {
    switch (g_ls_log.m_kind) {
    case LS_MISMATCH_READ: return read;
    case LS_MISMATCH_WRITE_ADDR: return write_addr;
    case LS_MISMATCH_WRITE_VAL: return write_val;
    default: return other;
    }
}

// Replays the recorded block up to the leader now reached by native code.
void ls_replay_and_compare(CPUState* native, uint32_t frame, uint32_t leader) {
    CPUState s = s_ls_R0;
    LiveRecords live = replay_begin();
    uint32_t pc = s_ls_block, steps = 0;
    bool transfer = false, refused = false, reached = false;
    // Stops at the step that caused a mismatch or ran past the log: reads are answered with 0 from
    // there, so later registers would mean nothing.
    while (steps < BLOCK_STEP_CAP && !g_ls_log.mismatch && !g_ls_log.replay_done) {
        pc = step(&s, pc, &transfer, &refused);
        ++steps;
        if (refused) break;
        // Any transfer ends the block, and so does falling through onto the leader. The test
        // follows the step, so a block that branches back to its own start, where leader equals
        // s_ls_block, still runs once.
        if (transfer || pc == leader) {
            reached = true;
            break;
        }
    }
    ++s_ls_blocks_checked;
    uint32_t kind = 0, reg = 0, exp = 0, act = 0, addr = 0, at = g_ls_log.cur_pc;
    // Access trouble is judged before registers, because a wrong or missing read usually spoils
    // registers too and the access is the earlier cause.
    if (g_ls_log.mismatch) {
        kind = mismatch_kind(B_READ_ADDR, B_WRITE_ADDR, B_WRITE_VAL, B_EXHAUSTED);
        at = g_ls_log.m_pc, addr = g_ls_log.m_addr, exp = g_ls_log.m_exp, act = g_ls_log.m_act;
    } else if (g_ls_log.replay_done) {
        kind = B_EXHAUSTED, exp = g_ls_log.n, act = g_ls_log.idx;
    } else if (!reached) {
        // Reached by a refused instruction as well as by 512 steps without a transfer or the
        // leader.
        kind = B_PATH_CAP, exp = leader, act = pc;
    } else if (g_ls_log.idx != g_ls_log.n) {
        // Native code made more accesses than the interpreter: 3 consumed of 5 recorded gives
        // expected 3, actual 5.
        kind = B_EXTRA_OPS, exp = g_ls_log.idx, act = g_ls_log.n;
    } else {
        compare_regs(s, *native, B_REG, B_HI, B_LO, &kind, &reg, &exp, &act);
    }
    if (kind) keep_divergence(&s_ls_div, kind, frame, s_ls_block, at, addr, exp, act, reg, steps);
    replay_end(live);
}

// Replays from the first recorded leader to native->pc, where native code left off. A transfer
// does not end this replay, since a function may branch, loop and call; it ends well only at that
// address with the whole log consumed.
void lsf_replay_and_compare(CPUState* native, uint32_t frame, uint32_t entry) {
    CPUState s = s_lsf_R0;
    LiveRecords live = replay_begin();
    uint32_t cont = native->pc, pc = entry, steps = 0;
    bool transfer = false, refused = false, reached = false, passed_with_leftover = false;
    uint32_t refused_insn = 0;
    while (!g_ls_log.mismatch && !g_ls_log.replay_done) {
        // Arrival alone is not enough: with 6 accesses recorded, coming here after 4 only sets
        // passed_with_leftover, and coming back after 6 ends the replay.
        if (cont && pc == cont) {
            if (g_ls_log.idx == g_ls_log.n) {
                reached = true;
                break;
            }
            passed_with_leftover = true;  // may be a loop: go on
        }
        if (steps >= FUNC_STEP_CAP || pc == 0) break;
        uint32_t at = pc;
        pc = step(&s, pc, &transfer, &refused);
        ++steps;
        if (refused) {
            // Fetched again for the report, because step does not hand the instruction word out.
            refused_insn = fetch_word(at & 0x1FFFFFFFu);
            pc = at;
            break;
        }
    }
    ++s_lsf_segments_checked;
    uint32_t kind = 0, reg = 0, exp = 0, act = 0, addr = 0, at = g_ls_log.cur_pc;
    if (g_ls_log.mismatch) {
        kind = mismatch_kind(F_READ_ADDR, F_WRITE_ADDR, F_WRITE_VAL, F_EXHAUSTED);
        at = g_ls_log.m_pc, addr = g_ls_log.m_addr, exp = g_ls_log.m_exp, act = g_ls_log.m_act;
    } else if (g_ls_log.replay_done) {
        kind = F_EXHAUSTED, exp = g_ls_log.n, act = g_ls_log.idx;
    } else if (refused) {
        kind = F_UNSUPPORTED, act = refused_insn;
    } else if (!reached) {
        // Separates a replay that passed the continuation with accesses left over from one that
        // did not get there before the loop ended.
        kind = passed_with_leftover ? F_LEFTOVER : F_PATH_CAP, exp = cont, act = pc;
    } else {
        compare_regs(s, *native, F_GPR, F_HI, F_LO, &kind, &reg, &exp, &act);
    }
    if (kind) keep_divergence(&s_lsf_div, kind, frame, entry, at, addr, exp, act, reg, steps);
    replay_end(live);
}

// Both ends are included, so 100 and 100 select one frame. hi 0 switches the verifier off whatever
// lo is.
bool frame_in(uint32_t f, uint32_t lo, uint32_t hi) { return hi != 0 && f >= lo && f <= hi; }

}  // namespace

void ls_set_window(uint32_t lo, uint32_t hi) {
    s_ls_frame_lo = lo;
    s_ls_frame_hi = hi;
}
void ls_set_record_only(int flag) { s_ls_record_only = flag; }
void ls_func_set_window(uint32_t lo, uint32_t hi) {
    s_lsf_frame_lo = lo;
    s_lsf_frame_hi = hi;
}
void ls_func_set_record_only(int flag) { s_lsf_record_only = flag; }

void ls_func_enter(uint32_t address, CPUState* ctx) {
    // Returns before the counters, so the skip counts cover only entries seen while the verifier
    // is on and has no report yet.
    if (!s_lsf_frame_hi || s_lsf_div.found || !ctx) return;
    // All users share one log, so a segment cannot start while another records or replays. A
    // running per-block recording shows as g_ls_mode 1, and a function entered inside an armed one
    // as g_lsf_active.
    if (g_ls_replay_active || g_ls_mode || g_lsf_active || g_ls_shadow_owner) {
        ++s_lsf_skipped_conflict;
        return;
    }
    if (psx_get_in_exception()) {
        ++s_lsf_skipped_irq;
        return;
    }
    uint32_t f = frame_now();
    if (!frame_in(f, s_lsf_frame_lo, s_lsf_frame_hi) || !in_game_ram(address)) {
        ++s_lsf_skipped_disabled;
        return;
    }
    // Only arms the segment. The first leader copies the registers and replaces s_lsf_entry, while
    // s_lsf_dispatch_entry keeps the address the exit must match.
    s_lsf_dispatch_entry = s_lsf_entry = address;
    s_lsf_frame = f;
    g_lsf_saw_irq = 0;
    s_lsf_recording = 0;
    g_lsf_active = 1;
}

void ls_func_exit(uint32_t address, CPUState* ctx, int result) {
    if (!g_lsf_active) return;
    // Recording has to stop before the replay, which uses the same log and mode.
    if (s_lsf_recording) {
        g_ls_mode = 0;
        psx_load_unusual_update();
    }
    g_lsf_active = 0;
    // An exit with another address drops the segment; the armed function's own exit then returns
    // at the top, as nothing is armed any more. Of the remaining cases the first that applies is
    // counted, and a replay needs a handled, uninterrupted run that fitted the log.
    if (address != s_lsf_dispatch_entry)
        ++s_lsf_skipped_conflict;
    else if (!s_lsf_recording || !result || !ctx)
        ++s_lsf_skipped_unhandled;
    else if (g_lsf_saw_irq)
        ++s_lsf_skipped_irq;
    else if (g_ls_log.overflow)
        ++s_lsf_skipped_overflow;
    else if (s_lsf_record_only)
        ++s_lsf_segments_checked;
    else
        lsf_replay_and_compare(ctx, s_lsf_frame, s_lsf_entry);
    s_lsf_recording = 0;
}

// A leader is both the end of one block and the start of the next, so one call closes the previous
// recording and opens another.
void ls_at_leader(uint32_t address, CPUState* ctx) {
    if (__builtin_expect(g_psx_stand_ins.ls_at_leader != nullptr, 0)) return g_psx_stand_ins.ls_at_leader(address, ctx);
    if (!ctx || g_ls_replay_active) return;
    if (g_lsf_active) {
        // Later leaders of the same function must not restart the recording, or the accesses made
        // since its start would be lost.
        if (s_lsf_recording) return;
        s_lsf_R0 = *ctx;
        ls_log_clear();
        // Sets the top address bit: a leader at 0x00012000 is replayed from 0x80012000.
        s_lsf_entry = address | 0x80000000u;
        s_lsf_recording = 1;
        g_ls_mode = 1;
        psx_load_unusual_update();
        return;
    }
    if (!s_ls_frame_hi || s_ls_div.found) return;
    uint32_t f = frame_now();
    if (!frame_in(f, s_ls_frame_lo, s_ls_frame_hi)) {
        // Leaving the window drops the open recording without comparing it.
        if (g_ls_prev_valid) {
            g_ls_mode = 0;
            psx_load_unusual_update();
        }
        g_ls_prev_valid = 0;
        return;
    }
    // The new block has not run yet, so ctx holds the results of the previous one. The comparison
    // must come before the copy and ls_log_clear below, which overwrite what it replays.
    if (g_ls_prev_valid) {
        g_ls_mode = 0;
        psx_load_unusual_update();
        g_ls_prev_valid = 0;
        if (s_ls_record_only)
            ++s_ls_blocks_checked;
        else
            ls_replay_and_compare(ctx, f, address);
        if (s_ls_div.found) return;
    }
    // A leader outside game RAM, such as 0x80000500, opens nothing; recording resumes at the next
    // accepted leader.
    if (g_ls_dirty_observe || !in_game_ram(address)) return;
    s_ls_R0 = *ctx;
    ls_log_clear();
    s_ls_block = address;
    g_ls_prev_valid = 1;
    g_ls_mode = 1;
    psx_load_unusual_update();
}

// ---- Reports ----------------------------------------------------------------

namespace {

const char* kind_name(const char* const* names, size_t count, uint32_t kind) {
    return kind < count ? names[kind] : "none";
}

void put_trace(DiagText* o, const Divergence& d) {
    diag_text_printf(o, "\"trace\":[");
    // An entry such as "W4:8001F000=00000001" takes 23 characters with its comma, so stopping
    // below 48 leaves room for the closing brackets.
    for (uint32_t i = 0; i < d.trace_n && diag_text_room(o) >= 48; ++i) {
        const LsTraceEntry& e = d.trace[i];
        diag_text_printf(o, "%s\"%c%u:%08X=%08X\"", i ? "," : "", e.dir ? 'W' : 'R', e.width, e.addr, e.value);
    }
    diag_text_printf(o, "]}");
}

// Leaves the object open after a comma: the caller adds its own fields and put_trace closes it, so
// that order is fixed.
void put_head(DiagText* o, const Divergence& d, const char* kind, const char* where_key) {
    diag_text_printf(
        o,
        "{\"found\":%d,\"kind\":\"%s\",\"frame\":%u,\"%s\":\"0x%08X\",\"pc\":\"0x%08X\",\"addr\":\"0x%08X\","
        "\"interp_expected\":\"0x%08X\",\"compiled_actual\":\"0x%08X\",\"reg\":%u,",
        d.found, kind, d.frame, where_key, d.where, d.pc, d.addr, d.expected, d.actual, d.reg);
}

}  // namespace

size_t ls_get_diverge_json(char* buffer, size_t size) {
    DiagText o = diag_text_start(buffer, size, DIAG_TEXT_CUT);
    // Before any divergence the record is all zero, giving found 0, kind none and an empty trace
    // beside live counters.
    const Divergence& d = s_ls_div;
    put_head(&o, d, kind_name(k_block_kinds, sizeof k_block_kinds / sizeof *k_block_kinds, d.kind), "block");
    diag_text_printf(&o, "\"blocks_checked\":%llu,\"window\":[%u,%u],\"div_idx\":%u,",
                     static_cast<unsigned long long>(s_ls_blocks_checked), s_ls_frame_lo, s_ls_frame_hi, d.idx);
    put_trace(&o, d);
    return o.pos;
}

size_t ls_get_func_json(char* buffer, size_t size) {
    DiagText o = diag_text_start(buffer, size, DIAG_TEXT_CUT);
    const Divergence& d = s_lsf_div;
    put_head(&o, d, kind_name(k_func_kinds, sizeof k_func_kinds / sizeof *k_func_kinds, d.kind), "entry");
    // replay_ops below trace_ops means the replay stopped before the end of the recorded accesses.
    diag_text_printf(
        &o,
        "\"segments_checked\":%llu,\"skipped_irq\":%llu,\"skipped_overflow\":%llu,\"skipped_unhandled\":%llu,"
        "\"skipped_conflict\":%llu,\"skipped_disabled\":%llu,\"window\":[%u,%u],\"trace_ops\":%u,"
        "\"replay_ops\":%u,\"steps\":%u,\"div_idx\":%u,",
        static_cast<unsigned long long>(s_lsf_segments_checked), static_cast<unsigned long long>(s_lsf_skipped_irq),
        static_cast<unsigned long long>(s_lsf_skipped_overflow),
        static_cast<unsigned long long>(s_lsf_skipped_unhandled),
        static_cast<unsigned long long>(s_lsf_skipped_conflict),
        static_cast<unsigned long long>(s_lsf_skipped_disabled), s_lsf_frame_lo, s_lsf_frame_hi, d.recorded, d.consumed,
        d.steps, d.idx);
    put_trace(&o, d);
    return o.pos;
}
