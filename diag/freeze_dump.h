// Freeze dumps: one large JSON file of the heartbeat samples, the diagnostic
// ring tails, the guest around the current call and the main thread's native
// stack. The policy keeps a run from filling the disk.
#pragma once
#include <cstddef>
#include <cstdint>

#include "diag/dump_out.h"

struct FreezeDumpPolicy {
    uint32_t dumps_written;
    uint32_t dump_failures;
    uint32_t suppressed;
    uint32_t quiet_samples;
    uint32_t episode_class;
    uint32_t pending;        // 0 none, 1 hard freeze, else the class granted
    uint32_t other_failures;
    uint32_t hard_failures;
    uint32_t other_done;
    uint32_t hard_done;
    uint32_t in_episode;
};

// The run's policy, read by the heartbeat file.
FreezeDumpPolicy* freeze_dump_policy();
// 1 when a dump of this class should be written now.
int freeze_dump_policy_observe(FreezeDumpPolicy* policy, uint32_t freeze_class, int fatal_set);
// Outcome of the dump just granted.
void freeze_dump_policy_record_result(FreezeDumpPolicy* policy, int ok);

int freeze_dump_format_path(char* buffer, size_t size, const char* backend, long long wall_clock, uint32_t sequence);

struct FreezeDumpValues {
    int64_t wall_clock;
    uint64_t frame_count, cycle_count, exception_reentry_blocks;
    uint32_t current_func, last_store_pc, i_stat, i_mask;
    int32_t in_exception;
    uint64_t total_checks;
    uint32_t dispatch_count;
    uint64_t exception_entries;
    uint16_t sio_stat, sio_ctrl;
    int32_t sio_card_active, mc_max_state, tx_writes;
    int32_t fatal;  // the fatal paths' dump: class "fatal", and no stack walks
    int32_t run_end;  // with fatal: the held end of the game's own run, class "run_end"
};
// Writes psx_freeze_dump_<backend>_<wall>_<seq>.json. Returns 1 when the file
// was written completely; 0 when another dump is in progress or writing failed
// (a partial file is removed). Only async-signal-safe calls, so the fatal
// paths may call it from a signal handler; the stack walks it takes for some
// freeze classes are left out of the fatal dump.
int freeze_dump_write(const FreezeDumpValues& v);
// The sequence number the next dump attempt will use.
uint32_t freeze_dump_next_sequence();

// A JSON list of the main thread's native stack frames ("[]" when it cannot be
// had). Not for signal handlers: it waits for the main thread and looks up symbols.
void freeze_dump_main_stack_json(DumpOut* out);

// Writers of the ring sections other subsystems keep; a section without a
// writer is written as an empty list. Names: "wtrace_all", "wtrace",
// "frame_history", "sio_pc_trace", "thread_trace", "restore_trace",
// "fn_entry", "dirty_block". Returns 0 for an unknown name.
// A writer may run in a signal handler: it only reads and formats through out.
typedef void (*FreezeDumpSectionWriter)(DumpOut* out, uint32_t cap);
int freeze_dump_set_section_writer(const char* name, FreezeDumpSectionWriter writer);
