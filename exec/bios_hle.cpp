/*
 * Stands between the dispatcher and the BIOS. bios_hle_dispatch sends the B vector to b_call,
 * which, with the tier on, reads the place and size of the kernel's event array from guest RAM at
 * each call and lets kernel_event_call work on it; what is not handled returns 0 and runs in the
 * BIOS. A and C calls are just recorded, and the shell entry is answered once.
 * psx_bios_hle_configure has to run first, since the hook starts out null.
 */
#include "exec/bios_hle.h"

#include "core/cpu_state.h"
#include "core/frame_counters.h"
#include "core/interrupts.h"
#include "core/psx_cycles.h"
#include "core/psx_inline.h"
#include "core/trace_ring.h"
#include "exec/dirty_ram_interp.h"
#include "exec/fntrace.h"
#include "exec/psx_bios_backend.h"

PsxBiosHleHook g_psx_bios_hle_hook = nullptr;

static int s_call_hle_on = 0;
static int s_boot_skip_on = 0;
static int s_shell_skipped = 0;
static TraceRing<BiosHleRecord, BIOS_HLE_RING_SIZE> s_ring;
uint64_t g_bios_hle_shell_skips = 0;
uint64_t g_bios_hle_calls_handled = 0;

// The status word at +4 and the mode word at +12 use overlapping numbers: 0x1000 is disabled in
// the one and call-the-handler in the other.
enum : uint32_t {
    R_A0 = 4, R_A1 = 5, R_A2 = 6, R_A3 = 7, R_T1 = 9, R_V0 = 2, R_RA = 31,
    KERNEL_PCB_PTR = 0xA0000108u,
    KERNEL_EVCB_ARRAY = 0xA0000120u,
    KERNEL_EVCB_SIZE = 0xA0000124u,
    EVCB_BYTES = 28,
    EVCB_MAX = 4096,
    EV_FREE = 0,
    EV_DISABLED = 0x1000,
    EV_ENABLED = 0x2000,
    EV_READY = 0x4000,
    EV_MODE_CALL = 0x1000,
    EV_MODE_READY = 0x2000,
    REPEAT_LOOKBACK = 8,
};

// ---- configuration and queries ----

void psx_bios_hle_configure(int calls_on, int boot_skip_on) {
    s_call_hle_on = calls_on && psx_bios_image.deliver_event_ret != 0;
    s_boot_skip_on = boot_skip_on && psx_bios_image.shell_entry_phys != 0;
    s_shell_skipped = 0;
    g_psx_bios_hle_hook = (s_call_hle_on || s_boot_skip_on) ? bios_hle_dispatch : nullptr;
}

int psx_bios_hle_enabled() { return s_call_hle_on; }
int psx_bios_hle_boot_skip_enabled() { return s_boot_skip_on; }
int psx_bios_hle_boot_turbo_active() { return s_boot_skip_on && !fntrace_is_game_started(); }
const char* psx_bios_hle_backend_name() { return s_call_hle_on ? "HLE (LLE fallback)" : "LLE (recompiled BIOS)"; }

// ---- the ring ----

uint64_t psx_hle_ring_seq() { return trace_ring_total(s_ring); }

const BiosHleRecord* psx_hle_ring_entry(uint64_t seq) { return trace_ring_at(s_ring, seq); }

static uint32_t current_tcb(CPUState* ctx) {
    uint32_t p = ctx->mem_read_word(KERNEL_PCB_PTR);
    // Rejects a null pointer and one beyond the first 2 MB of physical memory: 0x80200000 leaves
    // 0x00200000 under the mask and gives 0, while 0x8000E000 is read through 0xA000E000.
    if (p == 0 || (p & 0x1FE00000u)) return 0;
    return ctx->mem_read_word((p & 0x1FFFFFFFu) | 0xA0000000u);
}

// Identical consecutive calls (within the last eight records) fold into one
// record with a repeat count.
static void hle_record(uint32_t vec, uint32_t fn, CPUState* ctx, uint32_t result, uint8_t route) {
    BiosHleRecord r{};
    r.vec = vec;
    r.fn = fn;
    r.a0 = ctx->gpr[R_A0];
    r.a1 = ctx->gpr[R_A1];
    r.a2 = ctx->gpr[R_A2];
    r.a3 = ctx->gpr[R_A3];
    r.ra = ctx->gpr[R_RA];
    r.v0 = result;
    r.tcb = current_tcb(ctx);
    r.route = route;
    r.exc = static_cast<uint8_t>(psx_get_in_exception() != 0);
    const uint64_t now = psx_get_cycle_count();
    const uint64_t total = trace_ring_total(s_ring);
    const uint64_t back = total < REPEAT_LOOKBACK ? total : uint64_t{REPEAT_LOOKBACK};
    // Newest first. A match must agree in everything but the times, the sequence number and the
    // repeat count, so a polling loop that alternates between two or three identical calls still
    // folds into as many records.
    for (uint64_t i = 1; i <= back; ++i) {
        BiosHleRecord& o = *trace_ring_at(s_ring, total - i);
        if (o.vec == r.vec && o.fn == r.fn && o.route == r.route && o.a0 == r.a0 && o.a1 == r.a1 && o.a2 == r.a2 &&
            o.a3 == r.a3 && o.ra == r.ra && o.v0 == r.v0 && o.tcb == r.tcb && o.exc == r.exc) {
            o.repeat++;
            o.cycle_last = now;
            return;
        }
    }
    r.seq = total;
    r.cycle = now;
    r.cycle_last = now;
    r.repeat = 1;
    trace_ring_put(s_ring, r);
}

// ---- the kernel-call tier ----

struct EventBlocks {
    uint32_t base;
    uint32_t count;
};

static uint32_t block_addr(const EventBlocks& b, uint32_t index) { return b.base + index * EVCB_BYTES; }
// The status word of an event's block, or 0 when the handle names no block of
// the array (a stale or made-up handle must not write elsewhere in RAM).
static uint32_t status_of_event(const EventBlocks& b, uint32_t event) {
    // Handles from OpenEvent carry the block number in the low half: 0xF1000002 is index 2, whose
    // status lies at base + 56 + 4.
    uint32_t index = event & 0xFFFFu;
    return index < b.count ? block_addr(b, index) + 4 : 0;
}

static void call_event_handler(CPUState* ctx, uint32_t handler) {
    const uint32_t ret = psx_bios_image.deliver_event_ret;
    uint32_t saved_ra = ctx->gpr[R_RA];
    int32_t saved_phase = g_exec_phase;
    ctx->gpr[R_RA] = ret;
    g_exec_phase = 3;
    psx_dispatch_call(ctx, handler, ret);
    g_exec_phase = saved_phase;
    // The dispatcher goes on at ra once the B call counts as performed, so the caller's ra has to
    // be back by then.
    ctx->gpr[R_RA] = saved_ra;
}

// Performs B(fn); returns 0 for a function it does not handle, else 1 with
// *v0 and *cycles set.
static int kernel_event_call(CPUState* ctx, const EventBlocks& b, uint32_t fn, uint32_t* v0, uint32_t* cycles) {
    PsxMemRead rd = ctx->mem_read_word;
    PsxMemWrite wr = ctx->mem_write_word;
    // Copied before the switch, because a handler called by DeliverEvent may change the guest
    // registers while later blocks are still to be compared with the original arguments.
    const uint32_t a0 = ctx->gpr[R_A0], a1 = ctx->gpr[R_A1];
    switch (fn) {
    case 0x07:  // DeliverEvent(class, spec)
        for (uint32_t i = 0; i < b.count; ++i) {
            uint32_t e = block_addr(b, i);
            // The scan goes on after a match, so several events can fire. A block already ready is
            // passed over until TestEvent or EnableEvent makes it enabled again.
            if (rd(e + 4) != EV_ENABLED || rd(e) != a0 || rd(e + 8) != a1) continue;
            uint32_t mode = rd(e + 12);
            if (mode == EV_MODE_READY) {
                wr(e + 4, EV_READY);
            } else if (mode == EV_MODE_CALL) {
                uint32_t handler = rd(e + 16);
                if (handler) call_event_handler(ctx, handler);
            }
        }
        *v0 = 0;
        *cycles = 36 + 12 * b.count;
        return 1;
    case 0x08:  // OpenEvent(class, spec, mode, handler)
        for (uint32_t i = 0; i < b.count; ++i) {
            uint32_t e = block_addr(b, i);
            if (rd(e + 4) != EV_FREE) continue;
            wr(e, a0);
            wr(e + 8, a1);
            wr(e + 12, ctx->gpr[R_A2]);
            wr(e + 16, ctx->gpr[R_A3]);
            // An event opens disabled and gets nothing delivered before EnableEvent. Taking block
            // 2 returns 0xF1000002 and costs 46 + 12 = 58 cycles.
            wr(e + 4, EV_DISABLED);
            *v0 = 0xF1000000u | i;
            *cycles = 46 + 6 * i;
            return 1;
        }
        *v0 = 0xFFFFFFFFu;
        *cycles = 40 + 6 * b.count;
        return 1;
    case 0x09: {  // CloseEvent(event)
        uint32_t st = status_of_event(b, a0);
        if (st) wr(st, EV_FREE);
        *v0 = 1;
        *cycles = 36;
        return 1;
    }
    case 0x0B: {  // TestEvent(event)
        uint32_t st = status_of_event(b, a0);
        int ready = st && rd(st) == EV_READY;
        // Testing consumes the ready state: a second test without a new delivery returns 0.
        if (ready) wr(st, EV_ENABLED);
        *v0 = ready ? 1 : 0;
        *cycles = 40;
        return 1;
    }
    case 0x0C:    // EnableEvent(event)
    case 0x0D: {  // DisableEvent(event)
        uint32_t st = status_of_event(b, a0);
        // A free block stays free; enabling a ready event drops its pending delivery.
        if (st && rd(st) != EV_FREE) wr(st, fn == 0x0C ? EV_ENABLED : EV_DISABLED);
        *v0 = 1;
        *cycles = 40;
        return 1;
    }
    default:
        return 0;
    }
}

static int b_call(CPUState* ctx) {
    const uint32_t fn = ctx->gpr[R_T1];
    if (!s_call_hle_on) {
        hle_record(0xB0, fn, ctx, 0, BIOS_HLE_ROUTE_BIOS);
        return 0;
    }
    EventBlocks b{ctx->mem_read_word(KERNEL_EVCB_ARRAY), 0};
    // The kernel word holds a size in bytes: 448 means 16 blocks.
    if (b.base) b.count = ctx->mem_read_word(KERNEL_EVCB_SIZE) / EVCB_BYTES;
    uint32_t v0 = 0, cycles = 0;
    // A missing, empty or oversized array is left to the BIOS, as is a function outside the
    // switch; no event block has been written then.
    if (!b.base || b.count == 0 || b.count > EVCB_MAX || !kernel_event_call(ctx, b, fn, &v0, &cycles)) {
        hle_record(0xB0, fn, ctx, 0, BIOS_HLE_ROUTE_BIOS);
        return 0;
    }
    // Set after the event work, since a called handler may have left its own value in v0.
    ctx->gpr[R_V0] = v0;
    psx_advance_cycles(cycles);
    ++g_bios_hle_calls_handled;
    hle_record(0xB0, fn, ctx, v0, BIOS_HLE_ROUTE_HANDLED);
    return 1;
}

int bios_hle_dispatch(CPUState* ctx, uint32_t phys) {
    if (phys == 0xB0) return b_call(ctx);
    if (phys == 0xA0 || phys == 0xC0) {
        hle_record(phys, ctx->gpr[R_T1], ctx, 0, BIOS_HLE_ROUTE_BIOS);
        return 0;
    }
    const uint32_t shell = psx_bios_image.shell_entry_phys;
    // The latch makes this a one-time skip; a later shell call runs normally until
    // psx_bios_hle_configure clears it.
    if (shell && phys == shell && s_boot_skip_on && !s_shell_skipped && !fntrace_is_game_started()) {
        s_shell_skipped = 1;
        ++g_bios_hle_shell_skips;
        ctx->gpr[R_V0] = 0;
        hle_record(shell, 0, ctx, 0, BIOS_HLE_ROUTE_SHELL_SKIPPED);
        return 1;
    }
    return 0;
}
