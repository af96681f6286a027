#include "platform/diag_text.h"
// Freeze heartbeat: a host thread samples the machine's counters every 100 ms,
// keeps the last 64 samples, classifies the last two seconds, rewrites
// psx_freeze_heartbeat.json and asks the dump policy for a freeze dump.
#pragma once
#include <cstdint>


struct FreezeSample {
    uint64_t frame;
    uint64_t cyc;
    uint64_t exc_re;       // exception re-entry blocks
    uint64_t dirty_insns;  // interpreter instructions
    uint32_t cur_fn;
    uint32_t store_pc;
    uint32_t i_stat;
    uint16_t sio_stat, sio_ctrl;
    uint8_t in_exc;
    uint8_t mc_max;
    int64_t wall;
    uint64_t tcp_ms;
    uint16_t t1_count;
    uint64_t t1_irq_fired;
};

// Freeze classes ("wedge kinds").
enum : uint32_t {
    FREEZE_NONE = 0,
    FREEZE_HARD = 1,
    FREEZE_REENTRY_STORM = 2,
    FREEZE_SLOW_FRAMES = 3,
    FREEZE_FATAL = 4,
    FREEZE_SPIN = 5,
    FREEZE_RUN_END = 6,  // no freeze: the game's own end, held for inspection (PSX_EXIT_HALT)
};
const char* freeze_class_name(uint32_t kind);

// Class of the window from o (19 samples back) to n, the newest sample.
uint32_t freeze_classify(const FreezeSample& n, const FreezeSample& o);
// The class of the whole window, samples[0] (the oldest) to samples[count - 1]
// (the newest): a spin stands in the one place at every sample of it. A game
// that waits for its next frame in one loop stands there at both ends by
// chance, and runs elsewhere in between.
uint32_t freeze_classify_window(const FreezeSample* const* samples, size_t count);

// A stop the program makes itself (the save-state menu, a pause, a state being
// saved or loaded) is no freeze: while one is held nothing is classified, and
// when the last one ends the classification window starts again, so the
// frames it stood still for never count. Nestable, from any thread; each begin
// has its end. The start-up is held this way from the heartbeat's start until
// the first frame.
void freeze_heartbeat_hold_begin();
void freeze_heartbeat_hold_end();

// An ordered stop is under way (the shut-down, the exit handlers): it may wait
// seconds for what it ends (a child's output, a card on a slow disk) while no
// frame comes, which is no freeze, so nothing is classified from now on. The
// heartbeat file is written on. From any thread.
void freeze_heartbeat_ordered_stop();

// Starts the heartbeat thread once per process from the main thread; the name
// (at most 31 characters; null or empty keeps "psx-runtime") names the
// back-end in file names and JSON.
void freeze_heartbeat_start(const char* backend_name);
int freeze_heartbeat_started();
const char* freeze_heartbeat_backend();
// One heartbeat: sample, classify, dump decision, file. Returns the class.
uint32_t heartbeat_write();
// The fatal paths' dump, written at most once per process; the held end of
// the game's own run writes it too, of class "run_end", which says no fault.
void freeze_heartbeat_fatal_dump(const char* reason);
void freeze_heartbeat_run_end_dump();

// The held samples and the class of the last dump decision, for the dump writer.
uint32_t freeze_heartbeat_last_wedge_kind();
void freeze_heartbeat_set_last_wedge_kind(uint32_t kind);
// The held samples as the file's "ring" entries, one per line, oldest first.
void freeze_heartbeat_ring_json(DiagText* t);
// Takes one sample of the machine now.
void freeze_heartbeat_sample(FreezeSample* out);
// Forgets every held sample (tests and a fresh run).
void freeze_heartbeat_reset();
