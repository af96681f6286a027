// The debug server: its command server, and the traces, logs and polls that the
// machine reaches through the core's report slots (core/diag_hooks.h). The
// frame counter and the phase globals are in core/frame_counters.h.
#pragma once
#include <cstddef>
#include <cstdint>

struct CPUState;

// The command server: listens on 127.0.0.1 only, and only once started.
// port > 0 replaces the default 4370 (0 keeps it). Returns 1 when listening.
int debug_server_init(int port);
// Stops the I/O thread and closes the sockets.
void debug_server_shutdown();
// Runs a pending request on the calling (emulation) thread; one flag test
// while the server was never started.
void debug_server_poll();
// Sleeps until a request waits for debug_server_poll or ms have passed; for a
// caller that has nothing else to do (the fatal halt).
void debug_server_wait_request(uint32_t ms);
// The port the command server listens on, 0 while it does not listen.
int debug_server_listening_port();
// Each output optional: listening, the configured port, the last start error (errno).
void debug_server_get_status(int* listening, int* port, int* error);
int debug_server_is_connected();
uint64_t debug_server_get_tcp_stall_ms();
uint64_t debug_server_get_tcp_drops();
// Registers the guest CPU context the commands read.
void debug_server_set_cpu(CPUState* cpu);
void debug_server_set_fmv_quiet(int on);
// The save-state service the "savestate" commands reach; the save-state module
// installs it when it is configured. Null entries refuse every request.
struct DebugSavestatePort {
    int (*request_save)(int slot);  // 1 when queued
    int (*request_load)(int slot);
    size_t (*status_json)(char* out, size_t size);  // members without braces
    int slot_count;                                  // slots 0 .. slot_count - 1; 0 = not told
    // The number of the request just queued, which the status's
    // "last_request" names with its outcome; null: not told.
    uint32_t (*last_request)();
};
void debug_server_set_savestate_port(const DebugSavestatePort* port);
int debug_server_fmv_quiet();
// 1 when pc falls in the armed one-shot dirty-break range (which then disarms).
int debug_server_dirty_break_maybe_pause(uint32_t pc, const CPUState* cpu);
// Watchpoint polling; returns the FMV-quiet flag.
int debug_server_check_watchpoints();
int debug_server_turbo_enabled();
// The injected pad word for one pad read, or -1 when none.
int debug_server_get_input_override();
// 1 and the four stick bytes (left x, left y, right x, right y) when the stick override is valid.
int debug_server_get_axis_override(uint8_t out[4]);
void debug_server_wait_if_paused();
void debug_server_trace_dispatch(uint32_t key);
void debug_server_trace_ram_read_watch(uint32_t address, uint32_t value);
void debug_server_trace_write_check(uint32_t address, uint32_t old_value, uint32_t new_value, uint32_t width);
void debug_server_trace_mmio_read(uint32_t address, uint32_t value, uint32_t width);
void debug_server_trace_mmio_write(uint32_t address, uint32_t value, uint32_t width);
// A dispatched guest address: advances the cycle watch and counts PC-probe hits.
void debug_server_trace_pc(CPUState* cpu, uint32_t pc);
void debug_server_log_thread_event(uint32_t kind, CPUState* ctx, uint32_t a, uint32_t b, uint32_t c);
void debug_server_log_restore_event(uint32_t kind, uint32_t pc, uint32_t value);
void psx_unknown_dispatch_record(uint32_t address, uint32_t physical, uint32_t ra, uint32_t a0, uint32_t a1);
// One BIOS call into the server's ring and its table of distinct (table, index)
// pairs; returns the pair's slot, or null when the table is full of others.
struct BiosCallUnique {
    uint32_t table, index;
    uint64_t count;  // 0 = empty slot
};
BiosCallUnique* psx_bioscall_record(uint32_t table, uint32_t index, uint32_t func, uint32_t a0, uint32_t a1,
                                    uint32_t a2, uint32_t a3, uint32_t ra);
void starvation_watchdog_check();
void starvation_ring_pc_sample();
