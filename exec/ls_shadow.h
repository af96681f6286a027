// Load/store shadow: a log of guest memory accesses recorded while one side
// (the interpreter, or a native run) executes, then replayed while the other
// side runs from the same starting state. In replay, reads are answered from the
// log and writes are compared with it instead of reaching memory, so a replay
// leaves memory untouched and the first difference can be reported.
//
// Users: the overlay loader's native-versus-interpreter shadow diff (the
// ls_shadow_* calls), and two lockstep verifiers configured by the debug server
// (per block, driven by ls_at_leader from generated code built with lockstep
// hooks, and per function, driven by ls_func_enter/ls_func_exit around every
// generated function entered from interpreted code).
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/cpu_flags.h"

struct CPUState;

extern int32_t g_ls_dirty_observe;    // no new per-block recordings while set

enum : uint32_t { LS_TRACE_CAP = 65536, LS_DIV_TRACE_CAP = 48 };

// One logged access.
struct LsTraceEntry {
    uint8_t dir;    // 0 read, 1 write
    uint8_t width;  // 1, 2 or 4 bytes
    uint32_t addr;
    uint32_t value;
};

// First mismatch of a replay: 1 read differs, 2 write to another address or not
// a write, 3 same write address with another value.
enum : uint32_t { LS_MISMATCH_READ = 1, LS_MISMATCH_WRITE_ADDR = 2, LS_MISMATCH_WRITE_VAL = 3 };

// Bus hooks. Record: log the access, answer value. Replay: answer the logged
// read (0 on a mismatch or past the end); compare the write.
uint32_t ls_read_hook(uint32_t addr, uint32_t size, uint32_t value);
void ls_write_hook(uint32_t addr, uint32_t size, uint32_t value);
// The guest pc a replay reports a mismatch at.
void ls_set_cur_pc(uint32_t pc);

// Shadow interface of the overlay loader. begin calls answer 0 when another user
// holds the log; end calls answer 0 for a caller that does not own it.
int ls_shadow_record_begin();
int ls_shadow_record_end(uint32_t* count_out, int* exception_out);  // 0 also on overflow
int ls_shadow_replay_begin();
// 1 when the replay matched and consumed the whole log.
int ls_shadow_replay_end(uint32_t* consumed_out, uint32_t* kind_out, uint32_t* pc_out, uint32_t* address_out,
                         uint32_t* expected_out, uint32_t* actual_out);
void ls_shadow_abort();

// Every guest exception entry (a recorded run that saw one is not compared).
void ls_note_exception_entry();
void ls_suppress_begin();
void ls_suppress_end();

// Lockstep verifiers (debug server). A window [lo, hi] of frames; hi 0 = off.
void ls_set_window(uint32_t lo, uint32_t hi);
void ls_set_record_only(int flag);
void ls_func_set_window(uint32_t lo, uint32_t hi);
void ls_func_set_record_only(int flag);
// JSON reports; return the length written (the text is always terminated).
size_t ls_get_diverge_json(char* buffer, size_t size);
size_t ls_get_func_json(char* buffer, size_t size);

// Around a generated function entered from interpreted code.
void ls_func_enter(uint32_t address, CPUState* ctx);
void ls_func_exit(uint32_t address, CPUState* ctx, int result);
// Block-leader hook of generated code built with lockstep hooks.
void ls_at_leader(uint32_t address, CPUState* ctx);

// Read-only views for reports and tests.
uint32_t ls_trace_count();
uint32_t ls_trace_consumed();
int ls_trace_overflowed();
const LsTraceEntry* ls_trace_entry(uint32_t index);
