// Calls out of interpreted code: into generated functions, native overlay code
// or the dispatcher as nested host calls, with the call contract, the
// host-stack limit and the interrupt pumps at the return addresses.
#include "core/cpu_state.h"
#include "core/dirty_ram.h"
#include "core/frame_counters.h"
#include "core/interrupts.h"
#include "core/overlay_hooks.h"
#include "exec/dirty_ram_interp.h"
#include "exec/dirty_ram_interp_decode.h"
#include "exec/dirty_ram_interp_internal.h"
#include "exec/fntrace.h"
#include "exec/ls_shadow.h"
#include "exec/psx_bail.h"
#include "exec/psx_bios_backend.h"
#include "exec/psx_dispatch.h"
#include "exec/xprobe.h"
#include "platform/psx_env.h"
#include "platform/stack_bounds.h"

int32_t g_mixed_depth = 0;
int32_t g_nl_exit_code = 0;
uint64_t g_async_rfe_fire_count = 0;
uint64_t s_last_dirty_irq_pump_insns = 0;

enum : int32_t { PHASE_INTERP = 1, PHASE_ON_BEHALF = 3 };
enum : int32_t { NL_BAIL = 11, NL_CONTINUATION = 12, NL_RETURNED = 13 };

uint64_t interp_mixed_stack_limit() {
    static int s_state = -1;
    static int64_t s_kb = 0;
    if (s_state < 0) s_state = psx_env_count_clamped("PSX_MIXED_STACK_KB", 64, 1 << 21, &s_kb);
    return static_cast<uint64_t>(s_state ? s_kb : 700) * 1024u;
}

static bool host_stack_too_deep() {
    static int s_owner = -1;
    if (!psx_env_flag(&s_owner, "PSX_MIXED_OWNER", PSX_ENV_DEFAULT_ON)) return false;
    return platform_stack_in_use() > interp_mixed_stack_limit();
}

int interp_enter_compiled(CPUState* ctx, uint32_t address) {
    if (!psx_game_text_native_ok(address)) return 0;
    if (host_stack_too_deep()) {
        // Unwind every nested frame; the outermost dispatcher resumes here.
        ctx->pc = address;
        g_psx_call_bail = 1;
        return 1;
    }
    if ((address & 0x1FFFFFFFu) == XPROBE_SITE_A954) dirty_ram_site_note(&g_site_interp);
    dirty_ram_ld_delay_commit(ctx);
    ++g_mixed_depth;
    ls_func_enter(address, ctx);
    int32_t phase = g_exec_phase;
    g_exec_phase = PHASE_ON_BEHALF;
    int ran = psx_dispatch_game_compiled(ctx, address);
    g_exec_phase = phase;
    ls_func_exit(address, ctx, ran);
    --g_mixed_depth;
    return ran;
}

static int raise_bail(CPUState* ctx, uint32_t return_address, uint32_t sp_before) {
    g_psx_call_bail = 1;
    ++g_psx_bail_first;
    psx_bail_record(return_address, sp_before, ctx->gpr[31], ctx->gpr[29]);
    ctx->pc = ctx->gpr[31];
    return 1;
}

int psx_call_contract(CPUState* ctx, uint32_t return_address, uint32_t sp_before) {
    if (g_psx_call_bail) {
        if (!interp_same_29(return_address, ctx->pc) || ctx->gpr[29] != sp_before) return 1;
        ctx->pc = 0;
        g_psx_call_bail = 0;
        ++g_psx_bail_resolved;
        return 0;
    }
    if (ctx->gpr[29] == sp_before && interp_same_29(ctx->gpr[31], return_address)) return 0;
    return raise_bail(ctx, return_address, sp_before);
}

int dirty_ram_pump_boundary(CPUState* ctx, uint32_t pc, int site) {
    return interp_decode::pump_boundary(ctx, pc, (uint32_t)site);
}

// How a call out of interpreted code ended, as the call/return watch records
// it: native outcomes (bail, continuation, broken contract, returned) from 2
// for compiled code and from 7 for overlay code, the non-local call's exit
// code, or the callee interpreted in the same run; a return after which the
// interrupt pump sent control elsewhere adds 256.
enum : uint32_t {
    CALLRET_LEFT_TO_LOOP = 1,
    CALLRET_COMPILED = 2,
    CALLRET_OVERLAY = 7,
    CALLRET_BAIL = 0,
    CALLRET_CONTINUATION = 1,
    CALLRET_BROKEN = 2,
    CALLRET_RETURNED = 3,
    CALLRET_INTERPRETED = 14,
    CALLRET_REDIRECTED = 256,
};

int dispatch_nonlocal_call(CPUState* ctx, uint32_t target, uint32_t return_address, uint32_t* next_out) {
    dirty_ram_ld_delay_commit(ctx);
    int32_t phase = g_exec_phase;
    g_exec_phase = PHASE_ON_BEHALF;
    ctx->pc = 0;
    psx_dispatch_call(ctx, target, return_address);
    g_exec_phase = phase;
    if (g_psx_call_bail) {
        g_nl_exit_code = NL_BAIL;
        return 1;
    }
    if (ctx->pc) {
        g_nl_exit_code = NL_CONTINUATION;
        return 1;
    }
    g_nl_exit_code = NL_RETURNED;
    if (dirty_ram_pump_boundary(ctx, return_address, 5)) return 1;
    ctx->pc = 0;
    *next_out = return_address;
    return 0;
}

// After a native callee ran: a continuation or bail leaves, a broken contract
// raises a bail, a kept one goes on at the return address after a pump.
// *path gets the outcome from base on (CALLRET_COMPILED or CALLRET_OVERLAY).
static int after_native_call(CPUState* ctx, uint32_t return_address, uint32_t sp_before, int contract,
                             uint32_t* next_out, uint32_t* path) {
    if (g_psx_call_bail || ctx->pc) {
        *path += g_psx_call_bail ? CALLRET_BAIL : CALLRET_CONTINUATION;
        return 1;
    }
    if (contract == 1) {
        if (ctx->gpr[29] != sp_before || !interp_same_29(ctx->gpr[31], return_address)) {
            *path += CALLRET_BROKEN;
            return raise_bail(ctx, return_address, sp_before);
        }
    } else if (contract == 2 && psx_call_contract(ctx, return_address, sp_before)) {
        *path += CALLRET_BROKEN;
        return 1;
    }
    *path += CALLRET_RETURNED;
    if (dirty_ram_pump_boundary(ctx, return_address, 5)) {
        *path += CALLRET_REDIRECTED;
        return 1;
    }
    ctx->pc = 0;
    *next_out = return_address;
    return 0;
}

static int interp_call_body(CPUState* ctx, uint32_t pc, uint32_t target, int is_jal, int contract,
                            uint32_t* next_out, uint32_t* path) {
    uint32_t ret = pc + 8;
    uint32_t sp_before = ctx->gpr[29];
    ctx->pc = 0;
    *path = CALLRET_COMPILED;
    if (interp_enter_compiled(ctx, target)) return after_native_call(ctx, ret, sp_before, contract, next_out, path);
    dirty_ram_ld_delay_commit(ctx);
    *path = CALLRET_OVERLAY;
    if (g_psx_overlay_loader.call_native(ctx, target))
        return after_native_call(ctx, ret, sp_before, contract, next_out, path);
    uint32_t phys = target & 0x1FFFFFFFu;
    if (phys >= 0x10000u && dirty_ram_is_dirty(phys)) {
        uint32_t w = fetch_word(phys);
        if (!is_jal || (w != 0xFFFFFFFFu && w != 0xFFFFFFFDu && dirty_ram_word_looks_decodable(w))) {
            *path = CALLRET_INTERPRETED;
            ctx->pc = target;  // the callee is interpreted in the same run
            return 1;
        }
    }
    const int r = dispatch_nonlocal_call(ctx, target, ret, next_out);
    *path = static_cast<uint32_t>(g_nl_exit_code);
    if (r && g_nl_exit_code == NL_RETURNED) *path += CALLRET_REDIRECTED;
    return r;
}

static int traced_call(CPUState* ctx, uint32_t pc, uint32_t target, int is_jal, int contract, uint32_t* next_out,
                       uint32_t* path) {
    int32_t seen = g_unsupported_seen;
    int r;
    if (__builtin_expect(g_fntrace_any_armed, 0)) {
        fntrace_interp_call(ctx, target);
        r = interp_call_body(ctx, pc, target, is_jal, contract, next_out, path);
        fntrace_interp_call_done();
    } else {
        r = interp_call_body(ctx, pc, target, is_jal, contract, next_out, path);
    }
    g_unsupported_seen = seen;  // a refusal inside the callee's own runs is theirs
    if (r == 0) g_interp_last_call_target = target;
    return r;
}

// The counters whose changes over a watched call its record keeps.
struct CallretCounters {
    uint32_t static_hits, runs, exceptions;
};
static CallretCounters callret_counters() {
    uint64_t exceptions = 0;
    psx_get_freeze_diag(nullptr, nullptr, nullptr, nullptr, &exceptions, nullptr);
    return {static_cast<uint32_t>(g_dispatch_static_hits), static_cast<uint32_t>(g_dirty_ram_blocks_run),
            static_cast<uint32_t>(exceptions)};
}

static void callret_outcome(uint64_t seq, CPUState* ctx, uint32_t path) {
    const CallretCounters now = callret_counters();
    callret_note_outcome(seq, ctx, path, static_cast<uint32_t>(g_psx_call_bail),
                         static_cast<uint32_t>(g_rfe_escape_pending), static_cast<uint32_t>(g_exc_escape_reason),
                         static_cast<uint32_t>(psx_get_in_exception() != 0), now.static_hits, now.runs,
                         now.exceptions, g_debug_current_func_addr);
}

static uint64_t callret_call(CPUState* ctx, uint32_t pc, uint32_t target) {
    const CallretCounters at = callret_counters();
    return callret_note_call(ctx, pc, target, at.static_hits, at.runs, at.exceptions);
}

// A register call inside the call/return watch's window: recorded before it
// is made and completed with its outcome. A longjmp out of the callee leaves
// the record without one (path 0).
[[gnu::cold, gnu::noinline]] static int watched_call(CPUState* ctx, uint32_t pc, uint32_t target, int contract,
                                                     uint32_t* next_out) {
    const uint64_t seq = callret_call(ctx, pc, target);
    uint32_t path = 0;
    const int r = traced_call(ctx, pc, target, 0, contract, next_out, &path);
    callret_outcome(seq, ctx, path);
    return r;
}

int interp_call(CPUState* ctx, uint32_t pc, uint32_t target, int is_jal, int contract, uint32_t* next_out) {
    if (__builtin_expect(!is_jal && callret_watches(pc), 0)) return watched_call(ctx, pc, target, contract, next_out);
    uint32_t path;
    return traced_call(ctx, pc, target, is_jal, contract, next_out, &path);
}

void interp_callret_left_to_loop(CPUState* ctx, uint32_t pc, uint32_t target) {
    if (!callret_watches(pc)) return;
    callret_outcome(callret_call(ctx, pc, target), ctx, CALLRET_LEFT_TO_LOOP);
}

int dirty_ram_word_looks_decodable(uint32_t word) {
    uint32_t op = word >> 26;
    if (op == 0) {
        static const uint64_t k_special = (1ull << 0x00) | (0x7ull << 0x02) | (0xFull << 0x06) | (3ull << 0x0C) |
                                          (0xFull << 0x10) | (0xFull << 0x18) | (0xFFull << 0x20) | (3ull << 0x2A);
        return (int)((k_special >> (word & 0x3F)) & 1);
    }
    if (op == 1) {
        uint32_t rt = (word >> 16) & 31;
        return rt == 0 || rt == 1 || rt == 16 || rt == 17;
    }
    static const uint64_t k_primary = (0x7FFFull << 0x02) | (1ull << 0x12) | (0x7Full << 0x20) | (0xFull << 0x28) |
                                      (1ull << 0x2E) | (1ull << 0x30) | (1ull << 0x32) | (1ull << 0x38) |
                                      (1ull << 0x3A);
    return (int)((k_primary >> op) & 1);
}
