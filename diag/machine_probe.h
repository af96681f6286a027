// What the diagnostics read of the emulated machine. The diagnostics sit below
// every other subsystem (they are called from all of them), so they read the
// machine through this table, which the start-up's wiring fills in one call of
// diag_probe_set once the devices exist. Until then every reading is zero, which
// is also what the unit tests of the reports start from.
#pragma once
#include <cstddef>
#include <cstdint>

#include "gpu/gpu_display.h"

struct DiagMachineCounters {
    uint64_t total_checks;          // interrupt checks made
    int32_t dispatch_count;         // interrupt dispatches
    int32_t in_exception;           // guest exception handler running
    uint64_t cooldown_left;         // cycles of the post-exception cool-down left
    uint64_t exception_entries;
    uint64_t exception_reentry_blocks;
    uint64_t dirty_blocks;          // blocks run by the interpreter
    uint64_t dirty_insns;           // instructions run by the interpreter
    uint64_t dirty_pump_max_gap;
    uint64_t dirty_pump_count;
    uint16_t sio_stat;
    uint16_t sio_ctrl;
    int32_t sio_card_active;
    int32_t sio_irq_pending;
    int32_t sio_irq_countdown;
    int32_t mc_max_state;
    int32_t tx_writes;
    uint32_t sio_byte_seq;          // bytes the serial port exchanged
    uint16_t t1_count;
    uint16_t t1_target;
    uint32_t t1_mode;
    uint64_t t1_irq_fired;
    uint64_t vblank_raise_count;
    uint64_t vblank_deliver_count;
    uint64_t vblank_ack_count;
    uint64_t irq_deliver_count;
    // The guest-trap bail ledger: its most frequent entry, the first bail, the
    // return-address trip-wire, and the bail counters.
    uint32_t bail_top_site_ra, bail_top_wild_pc, bail_top_site_sp, bail_top_guest_sp;
    uint64_t bail_top_count;
    uint32_t bail_unique_keys;
    uint32_t bail_first_site_ra, bail_first_wild_pc, bail_first_frame, bail_first_in_exc;
    uint32_t ra_tw_latched, ra_tw_site, ra_tw_pc, ra_tw_prev_ra, ra_tw_frame, ra_tw_in_exc, ra_tw_sp;
    uint64_t bail_first, bail_resolved, bail_flattened, bail_anomaly;
};

// The interpreter's last instruction it could not run.
struct DiagInterpUnsupported {
    uint64_t midblock_count;
    uint32_t pc, insn;
    const char* reason;  // null when none
    uint32_t block_entry, entry_ra, entry_sp, insns_into_block;
};

// The native overlay loader's status.
struct DiagOverlayStatus {
    uint32_t inprogress;
    int32_t load_freeze, resimulating;
    uint32_t active, valid_count, registered, regions_checked, last_crc, last_file_found, loads, invalidations,
        revalidations;
    uint64_t stale_blocked, disp_native, disp_interp;
};

struct DiagPad {
    uint32_t buttons;
    int32_t connected, analog;
    uint8_t sticks[4];
};

struct DiagIdleSkip {
    int32_t enabled;  // -1 while still undecided
    uint64_t skips, cycles_skipped;
    uint32_t last_pc, last_quantum;
};

// Text producers return the length written into buffer (0 = nothing).
typedef size_t (*DiagJsonSource)(char* buffer, size_t size);

struct DiagMachineProbe {
    uint64_t (*cycle_count)();
    uint32_t (*i_stat)();
    uint32_t (*i_mask)();
    uint32_t (*overlay_inprogress)();  // guest address of native overlay code running, 0 when none
    int (*interp_active)();
    int32_t (*dispatch_depth)();
    uint8_t* (*ram)();                 // 2 MiB, or null
    uint8_t* (*scratchpad)();          // 1 KiB, or null
    void (*counters)(DiagMachineCounters* out);
    void (*interp_unsupported)(DiagInterpUnsupported* out);
    void (*overlay_status)(DiagOverlayStatus* out);
    const char* (*degraded_reason)();  // background compiler's reason, null when healthy
    DiagJsonSource reentry_json;       // three interpreter re-entry members, each ending ",\n"
    DiagJsonSource stack_profile_json;
    DiagJsonSource xprobe_json;
    // Guest accesses through the memory bus, as a guest load or store sees them.
    uint32_t (*bus_read8)(uint32_t addr);
    uint32_t (*bus_read32)(uint32_t addr);
    void (*bus_write8)(uint32_t addr, uint32_t value);
    // count byte reads from addr on, as bus_read8 each would read them (RAM
    // copied at once where a read has no effect).
    void (*bus_read_bytes)(uint32_t addr, uint8_t* out, uint32_t count);
    int32_t (*in_exception)();            // the guest exception handler is running
    uint32_t (*last_fn_entry)();          // entry of the generated function running last
    void (*pad)(int slot, DiagPad* out);  // a pad as the serial port sees it
    // The clock's idle-loop skipper: enable 0 or 1 switches it, other values leave it.
    void (*idle_skip)(int enable, DiagIdleSkip* out);
    // What the per-frame history keeps of the machine.
    void (*display_info)(GpuDisplayInfo* out);
    uint16_t (*pad_buttons)();
    uint16_t (*sio_stat)();
    uint16_t (*sio_ctrl)();
    uint16_t (*vram_peek)(uint32_t x, uint32_t y);
    uint16_t* (*vram)();  // 1024 x 512 words, or null
    // Reads a VRAM rectangle back from the renderer's frame buffer, row by
    // row; 0 when it cannot.
    int (*fbo_peek)(int x, int y, int w, int h, uint16_t* out);
    // The software presenter's slow-present accounting. Read by the fatal
    // freeze dump, so it only loads two words.
    void (*present_accounting)(uint32_t* slow_count, int32_t* vsync_disabled);
};

// Replaces the table; null fields read as zero. Null restores the empty table.
// Called on the emulation thread; the readers of the running overlay entry,
// the exception flag and the last function entry may be called from the phase
// sampler's thread meanwhile.
void diag_probe_set(const DiagMachineProbe* probe);
// The readers of the table (every member is one) and the names of those the
// installed table leaves empty, in declaration order: at most capacity names
// are stored; the result is the number of empty readers.
size_t diag_probe_reader_count();
size_t diag_probe_empty_readers(const char** names, size_t capacity);

uint64_t diag_cycle_count();
uint32_t diag_i_stat();
uint32_t diag_i_mask();
uint32_t diag_overlay_inprogress();
int diag_interp_active();
int32_t diag_dispatch_depth();
const uint8_t* diag_ram();
const uint8_t* diag_scratchpad();
void diag_counters(DiagMachineCounters* out);
void diag_interp_unsupported(DiagInterpUnsupported* out);
void diag_overlay_status(DiagOverlayStatus* out);
const char* diag_degraded_reason();
// Bus accesses: 0 when no memory bus is installed, else 1 (and *value).
int diag_bus_read8(uint32_t addr, uint32_t* value);
int diag_bus_read32(uint32_t addr, uint32_t* value);
int diag_bus_write8(uint32_t addr, uint32_t value);
// count bytes from addr on: through bus_read_bytes, else one bus_read8 each.
int diag_bus_read_bytes(uint32_t addr, uint8_t* out, uint32_t count);
int32_t diag_in_exception();
uint32_t diag_last_fn_entry();
// Pad slot 0 or 1; all zero when the serial port is not installed.
void diag_pad(int slot, DiagPad* out);
// 0 when the clock is not installed.
int diag_idle_skip(int enable, DiagIdleSkip* out);
void diag_display_info(GpuDisplayInfo* out);
uint16_t diag_pad_buttons();
uint16_t diag_sio_stat();
uint16_t diag_sio_ctrl();
uint8_t diag_read_byte(uint32_t address);
uint16_t diag_vram_peek(uint32_t x, uint32_t y);
const uint16_t* diag_vram();
int diag_fbo_peek(int x, int y, int w, int h, uint16_t* out);
// Both zero when no presenter is installed.
void diag_present_accounting(uint32_t* slow_count, int32_t* vsync_disabled);
size_t diag_json_source(DiagJsonSource DiagMachineProbe::*which, char* buffer, size_t size);
