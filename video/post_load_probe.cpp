// The post-load probe: baselines at the load, then per host frame the
// counters' differences, the guest's whereabouts and the stall tables.
#include "video/post_load_probe.h"

#include <cstdio>
#include <cstring>

#include "core/cpu_state.h"
#include "core/frame_counters.h"
#include "core/idle_skip.h"
#include "core/interrupts.h"
#include "core/memory.h"
#include "core/psx_cycles.h"
#include "core/run_state.h"
#include "disc/cdrom.h"
#include "disc/cdrom_diag.h"
#include "disc/vsync_query_hle.h"
#include "exec/dirty_ram_interp.h"
#include "exec/psx_scheduler.h"
#include "gpu/gpu_debug.h"
#include "gpu/gpu_display.h"
#include "overlays/overlay_loader.h"
#include "platform/psx_env.h"
#include "video/gl_presenter.h"
#include "video/host_clock.h"

namespace {

// Logs for 300 vblanks after a load how guest and presenter progress, so that a hang can be
// located. post_load_probe_arm takes a baseline of the counters and clears the totals; each
// post_load_probe_on_vblank call then takes a new reading, works with the differences and makes
// that reading the next baseline. A vblank without a new GP0 word counts as stalled, and the code
// addresses seen then are tallied in two small tables, printed when the stall ends or the probe
// runs out.
constexpr int k_probe_vblanks = 300;
constexpr int k_every_line = 32;  // lines printed unconditionally at the start
constexpr int k_stride = 15;       // afterwards every 15th, and every stalled one
constexpr int k_pc_slots = 8;

// Every counter a line reports as a difference since the previous line.
struct Counters {
    uint64_t gp0, cycles, host_ms;
    uint64_t vb_raise, vb_deliver, vb_ack;
    uint64_t chk_entry, chk_fast_sr, chk_fast_none, chk_total, chk_eval, chk_deliver;
    uint64_t ci_unit, ci_supp, ci_none, ci_sr, ci_deliv, ci_enter;
    uint64_t svc, dirty_blocks, dirty_insns, dirty_pumps, stores, idle_n, idle_cycles, hz_n, hz_cycles;
};

// Distinct addresses in the order they were first seen, each with its hit count; only the first
// `n` slots are valid.
struct PcTable {
    uint32_t pc[k_pc_slots];
    uint32_t hits[k_pc_slots];
    int n;
};

// -1 until the first arm reads the environment; the answer is then kept.
int s_post_load_probe_enabled = -1;
// Vblanks still to observe; at 0 the per-vblank call returns at once.
int s_post_load_probe_left = 0;
int s_post_load_probe_i = 0;
Counters s_base{};
uint64_t s_swap_tot = 0, s_skip_tot = 0, s_dirty_tot = 0, s_gp0_tot = 0;
// The first table takes interrupt-check or resume addresses and the current function, the second
// the CPU's pc.
PcTable s_stall_pc{}, s_live_pc{};
// s_stalled remembers the previous vblank, which is how the end of a stall is noticed; s_stall_len
// counts the vblanks of the current one.
int s_stalled = 0, s_stall_len = 0;

Counters read_counters() {
    Counters c{};
    c.gp0 = gpu_get_gp0_count();
    c.cycles = psx_get_cycle_count();
    c.host_ms = psx_host_mono_ms();
    c.vb_raise = g_vblank_raise_count;
    c.vb_deliver = g_vblank_deliver_count;
    c.vb_ack = g_vblank_ack_count;
    psx_interrupt_check_path_diag(&c.chk_entry, &c.chk_fast_sr, &c.chk_fast_none, &c.chk_total, &c.chk_eval,
                                  &c.chk_deliver);
    overlay_loader_get_ci_skip_diag(&c.ci_unit, &c.ci_supp, &c.ci_none, &c.ci_sr, &c.ci_deliv, &c.ci_enter);
    c.svc = g_plp_svc_calls;
    c.dirty_blocks = g_dirty_ram_blocks_run;
    c.dirty_insns = g_dirty_ram_insns_run;
    c.dirty_pumps = g_dirty_pump_count;
    c.stores = g_guest_store_count;
    c.idle_n = g_idle_skip_count;
    c.idle_cycles = g_idle_skip_cycles;
    psx_vsync_query_hle_horizon_totals(&c.hz_n, &c.hz_cycles);
    return c;
}

// Unsigned subtraction stays right when a counter wraps: from 2^64 - 2 to 3 is 5.
unsigned long long diff(uint64_t now, uint64_t base) { return static_cast<unsigned long long>(now - base); }

// A guest word of RAM (mirrors included), 0 elsewhere: the probe reads
// nothing that a load could disturb.
int32_t ram_word(uint32_t address) {
    // Dropping the top three bits brings the cached and uncached views to one physical address:
    // 0x80010000 and 0xA0010000 both become 0x00010000.
    const uint32_t phys = address & 0x1FFFFFFFu;
    const uint8_t* ram = memory_get_ram_ptr();
    if (!ram || phys >= 0x00800000u) return 0;
    int32_t v = 0;
    // The mask folds the 8 MiB mirror range onto 2 MiB and rounds down to a word, so physical
    // 0x00200006 reads offset 4. Copying bytes avoids any alignment demand on the host pointer.
    std::memcpy(&v, ram + (phys & 0x1FFFFCu), sizeof v);
    return v;
}

void note_pc(PcTable* t, uint32_t pc) {
    for (int i = 0; i < t->n; ++i)
        if (t->pc[i] == pc) return void(++t->hits[i]);
    // When the table is full, new addresses are dropped while known ones keep counting, so it
    // favours the addresses seen first.
    if (t->n >= k_pc_slots) return;
    t->pc[t->n] = pc;
    t->hits[t->n++] = 1;
}

void print_table(const char* name, const char* when, const PcTable& t) {
    std::fprintf(stderr, "post_load_probe %s (%s):", name, when);
    for (int i = 0; i < t.n; ++i) std::fprintf(stderr, " 0x%08X\xC3\x97%u", t.pc[i], t.hits[i]);
    std::fprintf(stderr, "\n");
}

void print_tables(const char* when) {
    print_table("stall_pcs", when, s_stall_pc);
    print_table("live_pcs", when, s_live_pc);
    // Printing empties both tables, so the next stall starts its own tally.
    s_stall_pc = PcTable{};
    s_live_pc = PcTable{};
}

// These are zeroed after each reading instead of being subtracted, because the largest chunk of
// one interval cannot be found from two running maxima.
void reset_advance_counts() {
    g_plp_adv_calls = 0;
    g_plp_adv_sum = 0;
    g_plp_adv_max_chunk = 0;
}

}  // namespace

void post_load_probe_arm() {
    if (s_post_load_probe_enabled < 0) {
        const char* v = psx_env_get("PSX_POST_LOAD_PROBE");
        // Only a value starting with '1' turns the probe on.
        s_post_load_probe_enabled = v && v[0] == '1' ? 1 : 0;
    }
    if (!s_post_load_probe_enabled) {
        // Ends a count that may still be running and keeps the cycle diagnostics off.
        s_post_load_probe_left = 0;
        g_plp_cycle_diag = 0;
        return;
    }
    g_plp_cycle_diag = 1;
    reset_advance_counts();
    // The baseline is read at the load, so the first vblank reports only what happened since then.
    s_base = read_counters();
    uint64_t skips = 0, swaps = 0, marks = 0;
    int force = 0;
    gl_presenter().present_probe_take(&skips, &swaps, &marks, &force);  // counts from the load on
    s_post_load_probe_left = k_probe_vblanks;
    s_post_load_probe_i = 0;
    s_swap_tot = s_skip_tot = s_dirty_tot = s_gp0_tot = 0;
    s_stall_pc = PcTable{};
    s_live_pc = PcTable{};
    s_stalled = s_stall_len = 0;
    std::printf("savestate: post_load_probe armed (300 vblanks; PSX_POST_LOAD_PROBE=1; live_pc/ci/adv diag on)\n");
    std::fflush(stdout);
}

void post_load_probe_on_vblank(int turbo, int presented) {
    if (s_post_load_probe_left <= 0) return;
    --s_post_load_probe_left;
    const int i = ++s_post_load_probe_i;
    // True on the 300th call after arming, which always prints its line and the closing totals.
    const bool last = s_post_load_probe_left == 0;

    uint64_t skips = 0, swaps = 0, marks = 0;
    int force = 0;
    gl_presenter().present_probe_take(&skips, &swaps, &marks, &force);
    // The taken counts are added as they come, without a baseline, so the totals cover the whole
    // run, including vblanks that print no line.
    s_swap_tot += swaps;
    s_skip_tot += skips;
    s_dirty_tot += marks;
    const Counters now = read_counters();
    // A reference to the old baseline, so every difference must be used before s_base is
    // overwritten at the end.
    const Counters& b = s_base;
    s_gp0_tot += now.gp0 - b.gp0;

    CPUState* cpu = debug_cpu_ptr;
    // Register 31 is the return address and, below, register 28 the global pointer by MIPS
    // convention. Without a CPU the values read as 0 and the probe goes on.
    const uint32_t live = cpu ? cpu->pc : 0, ra = cpu ? cpu->gpr[31] : 0;
    const uint32_t sr = cpu ? cpu->cop0[PSX_COP0_SR] : 0, cause = cpu ? cpu->cop0[PSX_COP0_CAUSE] : 0;
    const uint32_t gp = cpu ? cpu->gpr[28] : 0;
    const uint32_t tcb = cpu ? psx_sched_current_tcb(cpu) : 0;
    const uint32_t irq_pc = psx_last_irq_check_pc(), resume = psx_compiled_irq_resume_pc();
    const uint32_t func = g_debug_current_func_addr;

    // Stalled: no GP0 word arrived this frame.
    const bool stalled = now.gp0 == b.gp0;
    if (stalled) {
        ++s_stall_len;
        // The address of the last interrupt check comes first, with the compiled resume address as
        // the fallback when it is 0. The function address goes into the same table, so one stalled
        // vblank can add two hits there.
        const uint32_t where = irq_pc ? irq_pc : resume;
        if (where) note_pc(&s_stall_pc, where);
        note_pc(&s_stall_pc, func);
        note_pc(&s_live_pc, live);
    } else if (s_stalled) {
        // Reached on the first vblank with GP0 words after a stall. The length is cleared only
        // after printing, and the tables are those gathered during the stall.
        std::fprintf(stderr,
                     "post_load_probe STALL_END at #%d after %d vblanks (irq_pc=0x%08X resume=0x%08X func=0x%08X "
                     "live=0x%08X ra=0x%08X unit=%d disp=%d)\n",
                     i, s_stall_len, irq_pc, resume, func, live, ra, g_call_unit_depth, g_psx_dispatch_depth);
        print_tables("end");
        s_stall_len = 0;
    }
    s_stalled = stalled;

    // Prints vblanks 1 to 32, then 45, 60 and so on, plus each stalled one and the last.
    if (stalled || i <= k_every_line || i % k_stride == 0 || last) {
        GpuDisplayInfo d{};
        gpu_get_display_info(&d);
        const int rect_dirty = gl_presenter().present_rect_dirty(d.display_x, d.display_y, d.width, d.height);
        CdromDebugState cd{};
        cdrom_debug_snapshot(&cd);
        uint64_t cool = 0;
        psx_get_freeze_diag(nullptr, nullptr, nullptr, &cool, nullptr, nullptr);
        // The arguments must keep the order of the format string. `reached` shows the caller's
        // `presented`; iec and im2 are bits 0 and 10 of the status register. gp9f8 and gpA48 are
        // guest words at those offsets from the global pointer, 0 outside RAM. host_ms is a whole
        // number of milliseconds despite its two decimals.
        std::fprintf(
            stderr,
            "post_load_probe #%d: live=0x%08X ra=0x%08X irq_pc=0x%08X resume=0x%08X func=0x%08X store=0x%08X "
            "idle=0x%08X unit=%d disp=%d turbo=%d reached=%d swap=%llu skip=%llu dirty_marks=%llu force=%d "
            "rect_dirty=%d fb=%ux%u@(%u,%u) dis=%d d24=%d gp0=%llu cd(pend=%d cmd=0x%02X dly=%d read=%d rdly=%d "
            "xa=%d wait=%d boost=%d) exc=%d cool=%d istat=0x%X imask=0x%X vb(r=%llu d=%llu a=%llu) tcb=0x%08X "
            "gp9f8=%d gpA48=%d dirty_blks=%llu dins=%llu dpump=%llu stores=%llu sr=0x%08X iec=%d im2=%d "
            "cause=0x%08X cyc=%llu host_ms=%.2f chk(e=%llu fsr=%llu fn=%llu mid=%llu eval=%llu irq=%llu) "
            "ci(unit=%llu supp=%llu none=%llu sr=%llu deliv=%llu enter=%llu) adv(n=%llu sum=%llu max=%u svc=%llu) "
            "idle_skip(n=%llu cyc=%llu) hz(n=%llu cyc=%llu)\n",
            i, live, ra, irq_pc, resume, func, g_debug_last_store_pc, g_idle_skip_last_pc, g_call_unit_depth,
            g_psx_dispatch_depth, turbo, presented, static_cast<unsigned long long>(swaps),
            static_cast<unsigned long long>(skips), static_cast<unsigned long long>(marks), force, rect_dirty,
            unsigned(d.width), unsigned(d.height), unsigned(d.display_x), unsigned(d.display_y), d.disabled,
            d.depth24, diff(now.gp0, b.gp0), cd.pending_active, unsigned(cd.pending_cmd), cd.pending_ahead,
            cd.reading, cd.read_delay, cdrom_xa_stream_active(), cdrom_savestate_cd_wait_active(),
            cdrom_savestate_boost_vblanks_remaining(), exception_nest_depth, static_cast<int>(cool), i_stat, i_mask,
            diff(now.vb_raise, b.vb_raise), diff(now.vb_deliver, b.vb_deliver), diff(now.vb_ack, b.vb_ack), tcb,
            ram_word(gp + 0x9F8u), ram_word(gp + 0xA48u), diff(now.dirty_blocks, b.dirty_blocks),
            diff(now.dirty_insns, b.dirty_insns), diff(now.dirty_pumps, b.dirty_pumps), diff(now.stores, b.stores),
            sr, int(sr & 1u), int((sr >> 10) & 1u), cause, diff(now.cycles, b.cycles),
            double(now.host_ms - b.host_ms), diff(now.chk_entry, b.chk_entry), diff(now.chk_fast_sr, b.chk_fast_sr),
            diff(now.chk_fast_none, b.chk_fast_none), diff(now.chk_total, b.chk_total),
            diff(now.chk_eval, b.chk_eval), diff(now.chk_deliver, b.chk_deliver), diff(now.ci_unit, b.ci_unit),
            diff(now.ci_supp, b.ci_supp), diff(now.ci_none, b.ci_none), diff(now.ci_sr, b.ci_sr),
            diff(now.ci_deliv, b.ci_deliv), diff(now.ci_enter, b.ci_enter),
            static_cast<unsigned long long>(g_plp_adv_calls), static_cast<unsigned long long>(g_plp_adv_sum),
            g_plp_adv_max_chunk, diff(now.svc, b.svc), diff(now.idle_n, b.idle_n),
            diff(now.idle_cycles, b.idle_cycles), diff(now.hz_n, b.hz_n), diff(now.hz_cycles, b.hz_cycles));
    }
    // The baseline moves on every vblank, printed or not, so a line covers one vblank and not the
    // time since the previous line.
    s_base = now;
    reset_advance_counts();

    if (!last) return;
    // A stall that lasts to the end never reaches the STALL_END branch, so its tables are printed
    // here.
    if (s_stalled) print_tables("done-still-stalled");
    std::fprintf(stderr, "post_load_probe DONE: n=%d swap_tot=%llu skip_tot=%llu dirty_tot=%llu gp0_tot=%llu\n", i,
                 static_cast<unsigned long long>(s_swap_tot), static_cast<unsigned long long>(s_skip_tot),
                 static_cast<unsigned long long>(s_dirty_tot), static_cast<unsigned long long>(s_gp0_tot));
    // The cycle diagnostics go off with the last vblank; arming again turns them back on.
    g_plp_cycle_diag = 0;
}
