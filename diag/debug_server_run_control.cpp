// Basic debug commands: liveness, the removed run-control commands, guest
// registers and memory through the bus, byte watchpoints, the one-shot
// dirty-break range, save-state requests and the turbo switch.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/cpu_state.h"
#include "core/frame_counters.h"
#include "diag/crash_trace.h"
#include "diag/debug_server.h"
#include "diag/debug_server_internal.h"
#include "diag/machine_probe.h"
#include "platform/value_text.h"

// One watched byte. A slot is free while active is zero, and last holds the value that the next
// check compares against.
struct Watchpoint {
    uint32_t addr;
    uint8_t last;
    uint32_t active;
};

// The error text in cmd_watch spells this number out, so the two must change together.
static constexpr int k_watch_slots = 8;
// Upper limit for one read_ram reply: 2 * 1024 * 1024 bytes.
static constexpr int k_read_max = 2097152;

static Watchpoint s_watchpoints[k_watch_slots];
// Set by cmd_dirty_break_range and cleared by the first hit or by cmd_dirty_break_clear.
static int s_dirty_break_active = 0;
// The range is half open: lo belongs to it, hi does not.
static uint32_t s_dirty_break_lo = 0, s_dirty_break_hi = 0;
// A running total over all ranges; neither arming a new range nor clearing one resets it.
static uint64_t s_dirty_break_hits = 0;
// Snapshot of the latest hit. It outlives the disarming so that cmd_dirty_break_state can report
// it, and is zeroed when a new range is armed.
static uint32_t s_dirty_break_target = 0, s_dirty_break_ra = 0, s_dirty_break_a0 = 0, s_dirty_break_a1 = 0,
                s_dirty_break_a2 = 0, s_dirty_break_a3 = 0, s_dirty_break_sp = 0, s_dirty_break_frame = 0;
static int s_turbo_enabled = 0;

// All-zero slots are free slots. Turbo and the dirty-break state are not touched by this.
void debug_run_control_on_start() { std::memset(s_watchpoints, 0, sizeof s_watchpoints); }

int debug_server_turbo_enabled() { return s_turbo_enabled; }

// Returns 1 for the first pc inside the armed range and 0 otherwise. With lo 0x80010000 and hi
// 0x80010010, pc 0x8001000C hits and pc 0x80010010 does not. A hit records the snapshot and
// disarms the range, so later calls return 0 until cmd_dirty_break_range arms it again.
int debug_server_dirty_break_maybe_pause(uint32_t pc, const CPUState* cpu) {
    if (!s_dirty_break_active || pc < s_dirty_break_lo || pc >= s_dirty_break_hi) return 0;
    ++s_dirty_break_hits;
    s_dirty_break_active = 0;
    s_dirty_break_target = pc;
    // By the MIPS register convention 31 is ra, 4 to 7 are a0 to a3 and 29 is sp. Without a cpu
    // the hit still counts, with zeros for the registers.
    s_dirty_break_ra = cpu ? cpu->gpr[31] : 0;
    s_dirty_break_a0 = cpu ? cpu->gpr[4] : 0;
    s_dirty_break_a1 = cpu ? cpu->gpr[5] : 0;
    s_dirty_break_a2 = cpu ? cpu->gpr[6] : 0;
    s_dirty_break_a3 = cpu ? cpu->gpr[7] : 0;
    s_dirty_break_sp = cpu ? cpu->gpr[29] : 0;
    s_dirty_break_frame = static_cast<uint32_t>(s_frame_count);
    return 1;
}

// The result is the quiet flag, or 0; it does not tell whether a watched byte changed.
int debug_server_check_watchpoints() {
    // Watchpoint changes are reported only to a persistent client, and no such
    // client is ever kept: one request per connection.
    if (debug_server_fmv_quiet() || !debug_server_is_connected()) return debug_server_fmv_quiet();
    for (Watchpoint& w : s_watchpoints) {
        uint32_t value = 0;
        // A failed read skips the slot and leaves last alone, so the next successful read is still
        // compared with the last known byte.
        if (!w.active || !diag_bus_read8(w.addr, &value)) continue;
        // Only the values at two successive checks are compared: a byte that changes and changes
        // back in between raises no event.
        if (static_cast<uint8_t>(value) == w.last) continue;
        debug_server_send_fmt("{\"event\":\"watchpoint\",\"addr\":\"0x%08X\",\"old\":\"0x%02X\",\"new\":\"0x%02X\","
                              "\"frame\":%llu}",
                              w.addr, w.last, value & 0xFFu, static_cast<unsigned long long>(s_frame_count));
        // Storing the new value makes one change give one event instead of one at every later
        // check.
        w.last = static_cast<uint8_t>(value);
    }
    return 0;
}

static void cmd_ping(int id, const char*) {
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"frame\":%llu,\"dispatch_miss_total\":%llu,"
                          "\"dispatch_miss_unique\":%d}",
                          id, static_cast<unsigned long long>(s_frame_count),
                          static_cast<unsigned long long>(crash_trace_unknown_seq_get()),
                          static_cast<int>(crash_trace_unknown_unique_count()));
}

static void cmd_quit(int id, const char*) {
    debug_server_send_ok(id);
    // The process ends below, so the reply has to be flushed out first or the client might never
    // get it.
    debug_server_flush_reply();
    // Set ahead of both the dump and the exit, so that whatever is written from here on can name
    // this way out.
    psx_crash_trace_set_exit_origin("tcp_quit");
    // After a fatal halt the exit handler leaves the halt's report alone: it
    // is written again here, with the halt's reason and the way out.
    if (const char* fatal = psx_fatal_reason()) psx_crash_trace_dump(fatal, nullptr);
    debug_server_shutdown();
    // Runs the registered exit handlers and does not return, so nothing may be placed after it.
    std::exit(0);
}

// Answers with an error and changes nothing: the machine runs on. The three commands after this
// one behave the same way.
static void cmd_pause(int id, const char*) {
    debug_server_send_error(id, "pause is removed; query a ring buffer (fn_entry_tail, wtrace_dump, gpu_frame_dump, "
                                "etc.) instead of synthesizing a snapshot");
}
static void cmd_continue(int id, const char*) {
    debug_server_send_error(id, "continue is removed (pause is removed; nothing to resume)");
}
static void cmd_step(int id, const char*) {
    debug_server_send_error(id, "step is removed; query a ring buffer over the window of interest instead of "
                                "advancing N frames synchronously");
}
static void cmd_run_to_frame(int id, const char*) {
    debug_server_send_error(id, "run_to_frame is removed; use frame_range / read_frame_ram against the live frame "
                                "ring buffer instead");
}

static void cmd_get_registers(int id, const char*) {
    const CPUState* cpu = debug_server_cpu();
    if (!cpu) {
        debug_server_send_error(id, "no cpu");
        return;
    }
    // Room for 14 characters a register and 4 more, 452 bytes; a longer spelling of a word needs a
    // larger buffer.
    char gpr[32 * 14 + 4];
    size_t pos = 0;
    append_word_array(gpr, sizeof gpr, &pos, cpu->gpr, 32);
    // In coprocessor 0, register 12 is the status register, 13 the cause and 14 the exception pc.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"frame\":%llu,\"gpr\":%s,\"hi\":\"0x%08X\",\"lo\":\"0x%08X\","
                          "\"cop0_sr\":\"0x%08X\",\"cop0_cause\":\"0x%08X\",\"cop0_epc\":\"0x%08X\","
                          "\"i_stat\":\"0x%08X\",\"i_mask\":\"0x%08X\",\"pc\":\"0x%08X\"}",
                          id, static_cast<unsigned long long>(s_frame_count), gpr, cpu->hi, cpu->lo, cpu->cop0[12],
                          cpu->cop0[13], cpu->cop0[14], diag_i_stat(), diag_i_mask(), cpu->pc);
}

static void cmd_read_ram(int id, const char* req) {
    uint32_t addr = 0;
    if (!debug_arg_hex(req, "addr", &addr)) {
        debug_server_send_error(id, "missing addr");
        return;
    }
    // Without "len" a single byte is read; the upper limit also bounds the allocation below.
    const int len = static_cast<int>(debug_arg_count(req, "len", 1, 1, k_read_max));
    if (debug_args_refused()) return;
    // The machine is read here; the I/O thread spells the bytes out as it sends them.
    uint8_t* bytes = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(len)));
    if (!bytes) return debug_server_send_error(id, "alloc failed");
    if (!diag_bus_read_bytes(addr, bytes, static_cast<uint32_t>(len))) {
        // On this path the buffer is still this function's own, so it is released before the error
        // goes out.
        std::free(bytes);
        return debug_server_send_error(id, "no memory bus");
    }
    // The longest head takes 69 characters, with an 11-character id and a 7-digit length, so 96
    // bytes hold it.
    char head[96];
    std::snprintf(head, sizeof head, "{\"id\":%d,\"ok\":true,\"addr\":\"0x%08X\",\"len\":%d,\"hex\":\"", id, addr, len);
    // The head leaves the JSON string open and the tail closes it around the hex digits. The
    // buffer is not freed here, because the I/O thread still reads it after this function has
    // returned.
    debug_server_send_hex_line(head, bytes, static_cast<size_t>(len), "\"}");
}

// One byte, the low 8 bits of "val"; a "size" asking for more is refused
// rather than answered with a write of one byte.
static void cmd_write_ram(int id, const char* req) {
    // The size starts at 1, so a request that leaves it out passes the check below.
    uint32_t addr = 0, val = 0, size = 1;
    if (!debug_arg_hex(req, "addr", &addr)) return debug_server_send_error(id, "missing addr");
    if (!debug_arg_hex(req, "val", &val)) return debug_server_send_error(id, "missing val");
    if (debug_arg_number(req, "size", PSX_NUMBER_C, &size) && size != 1)
        return (void)debug_arg_refuse("size", "write_ram writes one byte, the low 8 bits of val: give 1 or none");
    // Catches a refusal made while the numbers were parsed. It has to stay ahead of the write, so
    // that a refused request changes no memory.
    if (debug_args_refused()) return;
    // A val of 0x1234 writes 0x34.
    if (!diag_bus_write8(addr, val & 0xFFu)) return debug_server_send_error(id, "no memory bus");
    debug_server_send_ok(id);
}

static void cmd_mem_words(int id, const char* req) {
    uint32_t addr = 0;
    if (!debug_arg_hex(req, "addr", &addr)) return debug_server_send_error(id, "missing addr");
    // The maximum of 256 is also the length of words and the basis for the size of list; raise all
    // three together.
    const int count = static_cast<int>(debug_arg_count(req, "count", 16, 1, 256));
    if (debug_args_refused()) return;
    uint32_t words[256];
    // Words lie 4 bytes apart: count 3 at 0x80010000 reads offsets 0, 4 and 8. All are read before
    // anything is sent, so one failed read turns the whole reply into an error, never a partial
    // list.
    for (int i = 0; i < count; ++i)
        if (!diag_bus_read32(addr + 4u * static_cast<uint32_t>(i), &words[i]))
            return debug_server_send_error(id, "no memory bus");
    // 13 characters a word for the full 256, plus 32 spare, makes 3360 bytes.
    char list[256 * 13 + 32];
    size_t pos = 0;
    append_word_array(list, sizeof list, &pos, words, static_cast<uint32_t>(count));
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"addr\":\"0x%08X\",\"words\":%s}", id, addr, list);
}

// Takes the lowest free slot. Addresses are not compared with those already watched, so watching
// one twice uses two slots.
static void cmd_watch(int id, const char* req) {
    uint32_t addr = 0;
    if (!debug_arg_hex(req, "addr", &addr)) return debug_server_send_error(id, "missing addr");
    for (int slot = 0; slot < k_watch_slots; ++slot) {
        Watchpoint& w = s_watchpoints[slot];
        if (w.active) continue;
        uint32_t value = 0;
        // The present byte becomes the baseline, so only later changes are reported. Reading it
        // before the slot is filled keeps the slot free when the read fails.
        if (!diag_bus_read8(addr, &value)) return debug_server_send_error(id, "no memory bus");
        w = {addr, static_cast<uint8_t>(value), 1};
        debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"slot\":%d,\"addr\":\"0x%08X\"}", id, slot, addr);
        return;
    }
    debug_server_send_error(id, "all watchpoint slots full (max 8)");
}

// Frees the first active slot with this address and stops there, so an address watched twice needs
// two calls.
static void cmd_unwatch(int id, const char* req) {
    uint32_t addr = 0;
    if (!debug_arg_hex(req, "addr", &addr)) return debug_server_send_error(id, "missing addr");
    for (Watchpoint& w : s_watchpoints) {
        if (w.active && w.addr == addr) {
            w.active = 0;
            return debug_server_send_ok(id);
        }
    }
    debug_server_send_error(id, "watchpoint not found");
}

static void cmd_dirty_break_range(int id, const char* req) {
    uint32_t lo = 0, hi = 0;
    if (!debug_arg_hex(req, "lo", &lo)) return debug_server_send_error(id, "missing lo");
    if (!debug_arg_hex(req, "hi", &hi)) return debug_server_send_error(id, "missing hi");
    // With an exclusive hi, lo equal to hi would be a range that no pc can hit. The check comes
    // before any store, so a bad request leaves the earlier range as it was.
    if (lo >= hi) return debug_server_send_error(id, "invalid range");
    s_dirty_break_lo = lo;
    s_dirty_break_hi = hi;
    // Wipes the last hit's snapshot, so that the state command cannot show an old target beside
    // the new range. The hit count is kept.
    s_dirty_break_target = s_dirty_break_ra = s_dirty_break_a0 = s_dirty_break_a1 = 0;
    s_dirty_break_a2 = s_dirty_break_a3 = s_dirty_break_sp = s_dirty_break_frame = 0;
    s_dirty_break_active = 1;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"active\":true,\"lo\":\"0x%08X\",\"hi\":\"0x%08X\"}", id, lo, hi);
}

// Only disarms; the bounds, the hit count and the last snapshot stay readable through
// cmd_dirty_break_state.
static void cmd_dirty_break_clear(int id, const char*) {
    s_dirty_break_active = 0;
    debug_server_send_ok(id);
}

// An inactive range may have been hit, cleared or never armed; a rise in "hits" tells a hit from
// the rest. "paused" is a constant, as no command here can pause the machine.
static void cmd_dirty_break_state(int id, const char*) {
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"active\":%s,\"lo\":\"0x%08X\",\"hi\":\"0x%08X\",\"hits\":%llu,\"target\":\"0x%08X\","
        "\"ra\":\"0x%08X\",\"a0\":\"0x%08X\",\"a1\":\"0x%08X\",\"a2\":\"0x%08X\",\"a3\":\"0x%08X\",\"sp\":\"0x%08X\","
        "\"frame\":%u,\"paused\":false}",
        id, s_dirty_break_active ? "true" : "false", s_dirty_break_lo, s_dirty_break_hi,
        static_cast<unsigned long long>(s_dirty_break_hits), s_dirty_break_target, s_dirty_break_ra, s_dirty_break_a0,
        s_dirty_break_a1, s_dirty_break_a2, s_dirty_break_a3, s_dirty_break_sp, s_dirty_break_frame);
}

// Starts with null callbacks and a slot count of 0, in which state cmd_savestate refuses requests.
static DebugSavestatePort s_savestate{};

// The port is copied, so the caller's struct may go away afterwards, but the functions it points
// to must stay callable. Null detaches the service.
void debug_server_set_savestate_port(const DebugSavestatePort* port) { s_savestate = port ? *port : DebugSavestatePort{}; }

// Compared as a prefix of the fatal reason, without its terminating zero, so further words may
// follow. If the halt's wording changes, this text must change with it.
static const char k_run_end_halt[] = "top-level dispatch returned PC=0";

// Only queues the request: the save-state service carries it out at its next safe point.
static void cmd_savestate(int id, const char* req) {
    int slot = 0;
    if (!json_has_int(req, "slot", &slot)) {
        // A slot that is present but malformed has already been answered as a refusal; only a
        // truly absent one gets this error.
        if (!debug_args_refused()) debug_server_send_error(id, "missing slot");
        return;
    }
    if (slot < 0) return (void)debug_arg_refuse("slot", "a slot is a whole number from 0");
    char op[16];
    if (!json_get_str(req, "op", op, sizeof op)) return debug_server_send_error(id, "missing op");
    if (std::strcmp(op, "save") != 0 && std::strcmp(op, "load") != 0)
        return debug_server_send_error(id, "op must be save|load");
    // The two strings were compared in full above, so the first letter is enough to tell them
    // apart.
    const bool save = op[0] == 's';
    // A count of 0 means no known limit and leaves the judgement to the request function. With 10
    // slots, slot 10 is refused here and the text names 0 to 9.
    if (s_savestate.slot_count > 0 && slot >= s_savestate.slot_count) {
        char text[128];
        std::snprintf(text, sizeof text, "savestate request refused: there is no slot %d (the slots are 0 to %d)", slot,
                      s_savestate.slot_count - 1);
        return debug_server_send_error(id, text);
    }
    // After a fatal halt the guest never reaches the point where a request is carried out.
    if (const char* fatal = psx_fatal_reason()) {
        // The halt that PSX_EXIT_HALT asks for when the program returns is no
        // fault: the reply says the run ended, in place of the halt's words.
        const bool run_ended = std::strncmp(fatal, k_run_end_halt, sizeof k_run_end_halt - 1) == 0;
        const std::string text =
            run_ended ? "savestate cannot run: the game's program ran to its end and PSX_EXIT_HALT holds the machine "
                        "(there is no running game to save or load)"
                      : "savestate cannot run: the emulation is halted (" + value_shown(fatal) + ")";
        return debug_server_send_error(id, text.c_str());
    }
    // A missing callback and a callback that returns 0 end in the same refusal.
    int (*request)(int) = save ? s_savestate.request_save : s_savestate.request_load;
    // A refused save must not be explained by what only loading needs.
    if (!request || !request(slot))
        return debug_server_send_error(
            id, save ? "savestate request refused (check configuration / netplay host)"
                     : "savestate request refused (LLE run cannot load states; check slot / configuration / netplay host)");
    // Queued, not done: the outcome (and why it failed) is the status's once
    // its "last_request" is this request's number.
    if (!s_savestate.last_request)
        return debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"op\":\"%s\",\"slot\":%d}", id, op, slot);
    // The number is read after the request was accepted, so that it is the one the client should
    // look for in savestate_status.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"op\":\"%s\",\"slot\":%d,\"queued\":true,\"request\":%u,"
                          "\"outcome\":\"savestate_status\"}",
                          id, op, slot, s_savestate.last_request());
}

static void cmd_savestate_status(int id, const char*) {
    static char members[4096];  // the failure's path and reason; not on a fiber's small stack
    // The static buffer keeps the text of the previous call; without this an unset status callback
    // would repeat it.
    members[0] = 0;
    if (s_savestate.status_json) s_savestate.status_json(members, sizeof members);
    // The comma is sent only when members follow, which keeps the reply valid JSON when there are
    // none.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true%s%s}", id, members[0] ? "," : "", members);
}

static void cmd_turbo(int id, const char* req) {
    // -1 marks an absent value, so any negative number counts as missing too.
    int value = json_get_int(req, "enabled", -1);
    // "on" is an alternative spelling, looked at only when "enabled" gave nothing usable.
    if (value < 0) value = json_get_int(req, "on", -1);
    if (value < 0) return debug_server_send_error(id, "missing enabled");
    // Normalised to 0 or 1: a request with 2 is stored and echoed as 1.
    s_turbo_enabled = value != 0;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"enabled\":%d}", id, s_turbo_enabled);
}

static void cmd_turbo_state(int id, const char*) {
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"enabled\":%d}", id, s_turbo_enabled);
}

// read_ram and dump_ram share one handler, so a change to it shows under both names.
static const DebugCommand k_run_control_commands[] = {
    {"ping", cmd_ping},
    {"get_registers", cmd_get_registers},
    {"read_ram", cmd_read_ram},
    {"dump_ram", cmd_read_ram},
    {"write_ram", cmd_write_ram},
    {"mem_words", cmd_mem_words},
    {"watch", cmd_watch},
    {"unwatch", cmd_unwatch},
    {"savestate", cmd_savestate},
    {"savestate_status", cmd_savestate_status},
    {"turbo", cmd_turbo},
    {"turbo_state", cmd_turbo_state},
    {"pause", cmd_pause},
    {"continue", cmd_continue},
    {"step", cmd_step},
    {"run_to_frame", cmd_run_to_frame},
    {"dirty_break_range", cmd_dirty_break_range},
    {"dirty_break_clear", cmd_dirty_break_clear},
    {"dirty_break_state", cmd_dirty_break_state},
    {"quit", cmd_quit},
};

// The count follows from the table, so a new command needs only a new row. The table is static:
// the caller must not free it.
const DebugCommand* debug_commands_run_control(size_t* count) {
    *count = sizeof k_run_control_commands / sizeof k_run_control_commands[0];
    return k_run_control_commands;
}
