// The diagnostics' probe table, filled in one place: the readers of the machine
// core, the interpreter, the serial port and the GPU, and those of the overlay
// loader, the background compiler and the video output, which the diagnostics'
// own library does not link.
#include "app/machine_wiring.h"

#include "core/idle_skip.h"
#include "core/interrupts.h"
#include "core/memory.h"
#include "core/psx_cycles.h"
#include "core/timers.h"
#include "devices/sio.h"
#include "devices/sio_diag.h"
#include "diag/machine_probe.h"
#include "exec/dirty_ram_interp.h"
#include "exec/generated_abi.h"
#include "exec/psx_bail.h"
#include "exec/psx_dispatch.h"
#include "exec/xprobe.h"
#include "gpu/gpu.h"
#include "gpu/gpu_debug.h"
#include "overlays/autocompile.h"
#include "overlays/overlay_loader.h"
#include "state/state_hooks.h"
#include "video/display_cadence.h"
#include "video/gl_renderer.h"
#include "video/present_ring.h"
#include "video/sw_present.h"

// The probe table holds function pointers, so plain variables need small readers like these. Each
// call fetches the current value, not the one present at wiring time.
static uint32_t read_i_stat() { return i_stat; }
static uint32_t read_i_mask() { return i_mask; }
static int32_t read_dispatch_depth() { return g_psx_dispatch_depth; }

// Collects one snapshot from several modules by calling their getters and copying globals. The
// values are read one after another with no lock taken here, so they need not all belong to the
// same instant if another thread is running the machine.
static void read_counters(DiagMachineCounters* out) {
    // Getters write through typed pointers, so locals stand in where the getter's type may differ
    // from the field's; plain assignment then converts. Fields whose type matches are passed
    // directly.
    int32_t dispatch_count = 0, in_exception = 0;
    psx_get_freeze_diag(&out->total_checks, &dispatch_count, &in_exception, &out->cooldown_left,
                        &out->exception_entries, &out->exception_reentry_blocks);
    out->dispatch_count = dispatch_count;
    out->in_exception = in_exception;
    out->dirty_blocks = g_dirty_ram_blocks_run;
    out->dirty_insns = g_dirty_ram_insns_run;
    out->dirty_pump_max_gap = g_dirty_pump_max_gap_insns;
    out->dirty_pump_count = g_dirty_pump_count;
    // Starts at 0 and is filled by the serial getter as unsigned, then cast to the signed fields
    // below.
    uint32_t armed = 0, countdown = 0, card_active = 0;
    sio_get_freeze_diag(&armed, &countdown, &out->sio_stat, &out->sio_ctrl, &card_active);
    out->sio_irq_pending = static_cast<int32_t>(armed);
    out->sio_irq_countdown = static_cast<int32_t>(countdown);
    out->sio_card_active = static_cast<int32_t>(card_active);
    out->mc_max_state = static_cast<int32_t>(sio_get_mc_max_state());
    out->tx_writes = static_cast<int32_t>(sio_get_tx_writes());
    out->sio_byte_seq = static_cast<uint32_t>(sio_get_seq());
    uint32_t mode = 0;
    // The first argument picks timer 1, the one all the t1_ fields describe.
    timers_get_debug(1, &out->t1_count, &out->t1_target, &mode, &out->t1_irq_fired);
    out->t1_mode = mode;
    out->vblank_raise_count = g_vblank_raise_count;
    out->vblank_deliver_count = g_vblank_deliver_count;
    out->vblank_ack_count = g_vblank_ack_count;
    out->irq_deliver_count = g_irq_deliver_count;
    // These fields come from the top entry of the bail ledger, whereas the bail_first_ fields
    // below are copied from separate globals. The two groups may therefore describe different
    // events.
    psx_bail_ledger_top(&out->bail_top_site_ra, &out->bail_top_wild_pc, &out->bail_top_site_sp,
                        &out->bail_top_guest_sp, &out->bail_top_count, &out->bail_unique_keys);
    out->bail_first_site_ra = g_bail_first_site_ra;
    out->bail_first_wild_pc = g_bail_first_wild_pc;
    out->bail_first_frame = g_bail_first_frame;
    out->bail_first_in_exc = static_cast<uint32_t>(g_bail_first_in_exc);
    out->ra_tw_latched = static_cast<uint32_t>(g_ra_tw_latched);
    out->ra_tw_site = g_ra_tw_site;
    out->ra_tw_pc = g_ra_tw_pc;
    out->ra_tw_prev_ra = g_ra_tw_prev_ra;
    out->ra_tw_frame = g_ra_tw_frame;
    out->ra_tw_in_exc = static_cast<uint32_t>(g_ra_tw_in_exc);
    out->ra_tw_sp = g_ra_tw_sp;
    out->bail_first = g_psx_bail_first;
    out->bail_resolved = g_psx_bail_resolved;
    out->bail_flattened = g_psx_bail_flattened;
    out->bail_anomaly = g_psx_bail_anomaly;
}

// Apart from the count, these come from variables holding the last unsupported instruction, so
// details of earlier ones cannot be recovered from here.
static void read_interp_unsupported(DiagInterpUnsupported* out) {
    out->midblock_count = g_dirty_ram_unsupported_midblock;
    out->pc = g_dirty_ram_last_unsupported_pc;
    out->insn = g_dirty_ram_last_unsupported_insn;
    out->reason = g_dirty_ram_last_unsupported_reason;
    out->block_entry = g_dirty_ram_last_unsupported_entry;
    out->entry_ra = g_dirty_ram_last_unsupported_entry_ra;
    out->entry_sp = g_dirty_ram_last_unsupported_entry_sp;
    out->insns_into_block = g_dirty_ram_last_unsupported_insns;
}

// Uses the same getter as read_counters, so both report the same flag. The getter fills six values
// at once; the other five land in locals and are dropped.
static int32_t read_in_exception() {
    uint64_t checks = 0, cooldown = 0, entries = 0, reentry = 0;
    int32_t dispatch_count = 0, in_exception = 0;
    psx_get_freeze_diag(&checks, &dispatch_count, &in_exception, &cooldown, &entries, &reentry);
    return in_exception;
}

// The slot number goes unchanged to all four serial getters, so the caller must pass one they
// accept. The sticks are written straight into the caller's structure.
static void read_pad(int slot, DiagPad* out) {
    out->buttons = sio_get_pad_buttons_slot(slot);
    out->connected = sio_get_pad_connected(slot);
    out->analog = sio_get_pad_analog(slot);
    sio_get_pad_sticks(slot, out->sticks);
}

static uint32_t read_last_fn_entry() { return g_psx_last_fn_entry; }

static void idle_skip(int enable, DiagIdleSkip* out) {
    // Only 0 and 1 change the switch; another value, such as -1, makes the call a pure query. The
    // fields are filled afterwards, so a caller that changes the switch sees the new setting in
    // the reply.
    if (enable == 0 || enable == 1) g_idle_skip_enabled = enable;
    out->enabled = g_idle_skip_enabled;
    out->skips = g_idle_skip_count;
    out->cycles_skipped = g_idle_skip_cycles;
    out->last_pc = g_idle_skip_last_pc;
    out->last_quantum = g_idle_skip_last_quantum;
}

// Gathers loader state, the netplay resimulation flag and the loader's counters into one reply.
static void read_overlay_status(DiagOverlayStatus* out) {
    out->inprogress = overlay_loader_get_inprogress();
    out->load_freeze = overlay_loader_load_frozen();
    out->resimulating = psx_netplay_is_resimulating();
    int active = 0, valid = 0, checked = 0, file_found = 0;
    // Outputs that the reply has no field for are given as nullptr. The arguments are positional,
    // so a change to the loader's signature must be matched here one by one.
    overlay_loader_get_status(&active, &valid, &checked, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, &out->last_crc,
                              &file_found);
    out->active = static_cast<uint32_t>(active);
    out->valid_count = static_cast<uint32_t>(valid);
    out->regions_checked = static_cast<uint32_t>(checked);
    out->last_file_found = static_cast<uint32_t>(file_found);
    out->registered = static_cast<uint32_t>(overlay_loader_registered_count());
    // These two are counted in 64 bits but reported in 32, so they wrap: 4294967297 would show as
    // 1. The other counters are written directly into the reply.
    uint64_t invalidations = 0, revalidations = 0;
    overlay_loader_get_counters(&out->loads, &invalidations, nullptr, &out->disp_native, &out->disp_interp,
                                &out->stale_blocked, nullptr, nullptr, nullptr, nullptr, &revalidations);
    out->invalidations = static_cast<uint32_t>(invalidations);
    out->revalidations = static_cast<uint32_t>(revalidations);
}

static void read_present_accounting(uint32_t* slow_count, int32_t* vsync_disabled) {
    *slow_count = static_cast<uint32_t>(g_present_slow_count);
    *vsync_disabled = g_present_vsync_disabled;
}

static size_t stack_profile_text(char* buffer, size_t size) {
    const int n = stack_profile_json(buffer, size);
    // The length arrives as an int. Zero and negative results both become 0, because casting -1
    // straight to size_t would announce an enormous text.
    return n > 0 ? static_cast<size_t>(n) : 0;
}

void psx_wire_diag_probe() {
    // Value-initialising the table leaves a member that is not assigned below null or zero instead
    // of indeterminate.
    DiagMachineProbe p{};
    // Nothing is read during wiring; only addresses are stored. Functions whose signature already
    // fits the table go in directly, and the rest go through the static readers above.
    p.cycle_count = psx_get_cycle_count;
    p.i_stat = read_i_stat;
    p.i_mask = read_i_mask;
    p.overlay_inprogress = overlay_loader_get_inprogress;
    p.interp_active = dirty_ram_interp_is_active;
    p.dispatch_depth = read_dispatch_depth;
    p.ram = memory_get_ram_ptr;
    p.scratchpad = memory_get_scratchpad_ptr;
    p.counters = read_counters;
    p.interp_unsupported = read_interp_unsupported;
    // This reader also reports the in-progress value that overlay_inprogress gives on its own;
    // both end in the same loader function.
    p.overlay_status = read_overlay_status;
    p.degraded_reason = autocompile_degraded_reason;
    p.reentry_json = dirty_ram_re954_json;
    p.stack_profile_json = stack_profile_text;
    p.xprobe_json = dirty_ram_xprobe_json;
    p.bus_read8 = psx_read_byte;
    p.bus_read32 = psx_read_word;
    p.bus_write8 = psx_write_byte;
    p.bus_read_bytes = psx_read_bytes;
    // Gives the flag alone, for callers that do not want the full set of counters.
    p.in_exception = read_in_exception;
    p.idle_skip = idle_skip;
    p.last_fn_entry = read_last_fn_entry;
    p.pad = read_pad;
    p.display_info = gpu_get_display_info;
    p.pad_buttons = sio_get_pad_buttons;
    p.sio_stat = sio_peek_stat;
    p.sio_ctrl = sio_peek_ctrl;
    p.vram_peek = gpu_vram_peek;
    p.vram = gpu_get_vram;
    // Answers 0 unless the OpenGL renderer draws: the frame history then reads CPU VRAM.
    p.fbo_peek = gl_renderer_fbo_peek;
    p.present_accounting = read_present_accounting;
    // Installed last, once every member assigned here is in place, so a half-filled table is never
    // handed over.
    diag_probe_set(&p);
}
