// The VBlank tick: field flag, per-frame statistics, the VBlank hooks and
// interrupt, then the host's present. Under netplay the present is owed and run
// by the interrupt check at a safe point instead.
#include "core/interrupts.h"
#include "core/state_hooks.h"
#include "devices/sio.h"
#include "gpu/gpu.h"
#include "gpu/gpu_regs.h"

// The minimum starts at the largest value and the maximum at the lowest, so the first sample of a
// period replaces both.
int32_t g_doff_cnt_this, g_doff_min_this = 0x7FFFFFFF, g_doff_max_this = -0x7FFFFFFF;
int32_t g_doff_cnt_last, g_doff_min_last, g_doff_max_last;

static void (*vblank_callback)();
static void no_vblank_mod_hook() {}
static void (*s_vblank_mod_hook)() = no_vblank_mod_hook;
static int32_t s_present_pending;
static int32_t s_flushing_present;

// Two places in the game's code where a deferred present must not run.
static constexpr uint32_t k_no_present_pc[2] = {0x8006CD54u, 0x800768C8u};

// A period without samples leaves the last published figures standing; the running ones restart
// either way.
static void roll_draw_offset_stats() {
    if (g_doff_cnt_this) {
        g_doff_cnt_last = g_doff_cnt_this;
        g_doff_min_last = g_doff_min_this;
        g_doff_max_last = g_doff_max_this;
    }
    g_doff_min_this = 0x7FFFFFFF;
    g_doff_max_this = -0x7FFFFFFF;
    g_doff_cnt_this = 0;
}

// The age stops at 255, since wrapping to 0 would read as a half drawn just now.
static void age_half(uint8_t* age, uint8_t drawn) {
    if (drawn) *age = 0;
    else if (*age != 255) ++*age;
}

static void roll_split_stats() {
    split_trace_last = split_trace_this;
    const GpuSplitTrace& t = split_trace_this;
    // A width of 0 never counts as a new size, so such a tick only ages the halves.
    if (t.display_w && (t.display_w != split_recent_display_w || t.display_h != split_recent_display_h)) {
        // A new display size: what was seen before no longer applies.
        split_recent_left_age = split_recent_right_age = 255;
        split_recent_display_w = t.display_w;
        split_recent_display_h = t.display_h;
        if (t.left_drawn) split_recent_left_age = 0;
        if (t.right_drawn) split_recent_right_age = 0;
    } else {
        age_half(&split_recent_left_age, t.left_drawn);
        age_half(&split_recent_right_age, t.right_drawn);
    }
    split_trace_this = GpuSplitTrace{};
}

void gpu_vblank_tick() {
    const int32_t old_lcf = lcf;
    lcf ^= 1;
    // The field takes the flag's value from before the toggle: with lcf 0 on entry, lcf becomes 1
    // and the field 0.
    if (vertical_interlace) interlace_field = old_lcf;
    roll_draw_offset_stats();
    roll_split_stats();
    gpustat_poll_count = 0;
    s_vblank_mod_hook();
    sio_olm_card_unstick_pump();
    psx_irq_raise(PSX_IRQ_VBLANK, 0);
    if (!vblank_callback) return;
    if (!g_psx_state.netplay_active()) {
        vblank_callback();
        return;
    }
    // Ticks that pass before a flush collapse into one owed present instead of queueing up.
    if (s_present_pending <= 0) s_present_pending = 1;
}

void gpu_set_vblank_callback(void (*fn)()) { vblank_callback = fn; }
void gpu_set_vblank_mod_hook(void (*fn)()) { s_vblank_mod_hook = fn ? fn : no_vblank_mod_hook; }

// Takes the first nonzero address of three sources, in this order; a later source is asked only
// when the earlier ones gave 0.
static bool at_no_present_point() {
    uint32_t pc = psx_compiled_irq_resume_pc();
    if (!pc) pc = psx_last_irq_check_pc();
    if (!pc) pc = g_psx_state.netplay_rb_sticky_bb_pc();
    return pc == k_no_present_pc[0] || pc == k_no_present_pc[1];
}

// Runs the owed present once no exception is being handled. An early return leaves the count
// untouched, so a later call can still present. The guard makes a nested call from inside the
// callback return at once.
void gpu_vblank_flush_present() {
    if (s_flushing_present || s_present_pending <= 0 || psx_get_in_exception()) return;
    if (g_psx_state.netplay_active() && (sio_hold_present_for_card() || at_no_present_point())) return;
    s_flushing_present = 1;
    for (;;) {
        if (!vblank_callback) {
            if (s_present_pending > 0) s_present_pending = 0;
            break;
        }
        if (s_present_pending <= 0) break;
        // Counted down before the call, so a present armed by the callback itself raises the count
        // from 0 to 1 again and gets another round of this loop.
        --s_present_pending;
        vblank_callback();
    }
    s_flushing_present = 0;
}

void gpu_vblank_clear_deferred_present() {
    s_present_pending = 0;
    s_flushing_present = 0;
}

// Leaves an owed present in place, unlike gpu_vblank_clear_deferred_present; while the guard stays
// set, every flush returns without presenting.
void gpu_vblank_release_present_flush_guard() { s_flushing_present = 0; }

// Returns the count from before the call, so the caller can tell a newly armed present (0 or less)
// from one already owed.
int gpu_vblank_arm_deferred_present() {
    const int32_t old = s_present_pending;
    if (old <= 0) s_present_pending = 1;
    return old;
}

int gpu_vblank_present_pending() { return s_present_pending > 0; }
