/*
 * Writes a freeze dump, a single JSON file streamed through a DumpOut in a fixed order: header,
 * heartbeat samples, one section per trace ring, native stacks, then CPU and guest memory.
 * freeze_dump_write claims an in-progress flag first, since the file state and text buffers are
 * static and shared by all dumps, and releases it on every way out. Other subsystems fill the ring
 * sections through registered writers. Each part leaves the commas so that the next one can
 * follow, so the order of the parts and their separators belong together.
 */
#include "diag/freeze_dump.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "core/frame_counters.h"
#include "diag/debug_server.h"
#include "diag/freeze_heartbeat.h"
#include "diag/guest_peeks.h"
#include "diag/machine_probe.h"
#include "platform/code_modules.h"
#include "platform/diag_text.h"
#include "platform/file_atomic.h"
#include "platform/host_clock.h"
#include "platform/thread_sample.h"

// Guards the static buffers below, s_line included; they may be touched only between claiming this
// flag and clearing it.
static std::atomic<int> s_dump_in_progress{0};
static std::atomic<uint32_t> s_dump_sequence{0};
// Static, as these buffers come to about 134 KB together, which would be a heavy load for the
// stack of a signal handler.
static char s_file_buffer[64 * 1024];
static PlatformFileOut s_out;  // one dump at a time (s_dump_in_progress)
static char s_cpu_text[6144];
static char s_ring_text[64 * 1024];
static char s_line[256];

// The name is both the JSON key and the key for registration. The cap is only passed to the writer
// and printed in the header; nothing here enforces it, so each writer has to keep to it.
struct FreezeDumpSection {
    const char* name;
    uint32_t cap;
    FreezeDumpSectionWriter writer;
};

static FreezeDumpSection s_sections[] = {
    {"wtrace_all", 262144, nullptr},  {"wtrace", 65536, nullptr},        {"frame_history", 3600, nullptr},
    {"sio_pc_trace", 65536, nullptr}, {"thread_trace", 65536, nullptr},  {"restore_trace", 65536, nullptr},
    {"fn_entry", 65536, nullptr},     {"dirty_block", 262144, nullptr},
};

// A later call replaces the earlier writer, and a null writer turns the section back into an empty
// list.
int freeze_dump_set_section_writer(const char* name, FreezeDumpSectionWriter writer) {
    for (FreezeDumpSection& s : s_sections) {
        if (name && std::strcmp(s.name, name) == 0) {
            s.writer = writer;
            return 1;
        }
    }
    return 0;
}

// Returns 0 when the name does not fit, so a shortened path is never used. Backend "psx-runtime",
// time 1000 and sequence 2 give psx_freeze_dump_psx-runtime_1000_2.json.
int freeze_dump_format_path(char* buffer, size_t size, const char* backend, long long wall_clock, uint32_t sequence) {
    if (!buffer || size == 0 || !backend) return 0;
    DiagText t = diag_text_start(buffer, size, DIAG_TEXT_DROP);
    diag_text_printf(&t, "psx_freeze_dump_%s_%lld_%u.json", backend, wall_clock, sequence);
    return !t.full && t.pos > 0 ? 1 : 0;
}

// Only looks at the number without reserving it; a dump that starts in between takes it.
uint32_t freeze_dump_next_sequence() { return s_dump_sequence.load(); }

// Writes the frames as a JSON array. A failed symbol or module lookup only leaves out its own
// members, so each entry has at least its depth and address.
static void write_frames(DumpOut* f, void* const* frames, int count) {
    dump_out_char(f, '[');
    char symbol[512], module[520];
    for (int i = 0; i < count; ++i) {
        uintptr_t addr = reinterpret_cast<uintptr_t>(frames[i]);
        dump_out_printf(f, "%s{\"depth\":%d,\"addr\":\"0x%016llX\"", i ? "," : "", i,
                        static_cast<unsigned long long>(addr));
        // The displacement is the distance from the symbol's start, in decimal: address 0x1050 in
        // a symbol at 0x1000 gives 80.
        uintptr_t sym_addr = 0;
        if (platform_symbol_of(addr, symbol, sizeof symbol, &sym_addr)) {
            // Characters that would break the JSON string are overwritten in place, so the text
            // cannot outgrow its buffer. The cast matters where char is signed: bytes from 0x80 up
            // would otherwise be negative and count as control characters.
            for (char* p = symbol; *p; ++p)
                if (*p == '"' || *p == '\\' || static_cast<unsigned char>(*p) < 0x20) *p = '_';
            dump_out_printf(f, ",\"symbol\":\"%s\",\"displacement\":%llu", symbol,
                            static_cast<unsigned long long>(addr - sym_addr));
        }
        uintptr_t base = 0;
        if (platform_code_module_of(addr, &base, module, sizeof module)) {
            // Only the file name is kept, without its folders. The address is given relative to
            // the module's base, which stays comparable between runs that load the module
            // elsewhere.
            const char* slash = std::strrchr(module, '/');
            char escaped[520];
            diag_escape(escaped, sizeof escaped, slash ? slash + 1 : module, 0);
            dump_out_printf(f, ",\"module\":\"%s\",\"rva\":\"0x%llX\"", escaped,
                            static_cast<unsigned long long>(addr - base));
        }
        dump_out_char(f, '}');
    }
    dump_out_char(f, ']');
}

void freeze_dump_main_stack_json(DumpOut* f) {
    if (!f) return;
    void* frames[128];
    // A failed walk still has to leave a value behind the key the caller has written, hence the
    // empty list.
    int n = platform_thread_sample(frames, 128);
    if (n <= 0) {
        dump_out_put(f, "[]");
        return;
    }
    write_frames(f, frames, n);
}

// Writes the opening brace and the scalar members. It ends with a comma, so at least one more
// member must follow.
static void write_header(DumpOut* f, const FreezeDumpValues& v, uint32_t kind) {
    DiagMachineCounters c;
    diag_counters(&c);
    uint32_t slow_presents = 0;
    int32_t vsync_disabled = 0;
    diag_present_accounting(&slow_presents, &vsync_disabled);
    dump_out_printf(f,
                 "{\n  \"backend\":\"%s\",\n  \"wall_clock_epoch\":%lld,\n  \"frame_count\":%llu,\n"
                 "  \"psx_cycle_count\":%llu,\n  \"current_func\":\"0x%08X\",\n  \"last_store_pc\":\"0x%08X\",\n"
                 "  \"total_checks\":%llu,\n  \"dispatch_count\":%u,\n  \"in_exception\":%d,\n"
                 "  \"exception_entries\":%llu,\n  \"exception_reentry_blocks\":%llu,\n  \"sio_stat\":\"0x%04X\",\n"
                 "  \"sio_ctrl\":\"0x%04X\",\n  \"sio_card_active\":%d,\n  \"i_stat\":\"0x%08X\",\n"
                 "  \"i_mask\":\"0x%08X\",\n  \"mc_max_state\":%d,\n  \"tx_writes\":%d,\n",
                 freeze_heartbeat_backend(), static_cast<long long>(v.wall_clock),
                 static_cast<unsigned long long>(v.frame_count), static_cast<unsigned long long>(v.cycle_count),
                 v.current_func, v.last_store_pc, static_cast<unsigned long long>(v.total_checks), v.dispatch_count,
                 v.in_exception, static_cast<unsigned long long>(v.exception_entries),
                 static_cast<unsigned long long>(v.exception_reentry_blocks), v.sio_stat, v.sio_ctrl,
                 v.sio_card_active, v.i_stat, v.i_mask, v.mc_max_state, v.tx_writes);
    // These values are read while the dump is being written, whereas the block above prints what
    // the caller captured in v. On a running machine the two can be slightly apart.
    dump_out_printf(f,
                 "  \"dirty_ram_blocks\":%llu,\n  \"dirty_ram_insns\":%llu,\n  \"dirty_pump_max_gap_insns\":%llu,\n"
                 "  \"dirty_pump_count\":%llu,\n  \"tcp_send_stall_ms\":%llu,\n  \"tcp_clients_dropped\":%u,\n"
                 "  \"bail_first\":%llu,\n  \"bail_resolved\":%llu,\n  \"bail_flattened\":%llu,\n"
                 "  \"bail_anomaly\":%llu,\n  \"present_slow_count\":%u,\n  \"present_vsync_disabled\":%d,\n"
                 "  \"wedge_kind\":%u,\n  \"wedge_kind_name\":\"%s\",\n",
                 static_cast<unsigned long long>(c.dirty_blocks), static_cast<unsigned long long>(c.dirty_insns),
                 static_cast<unsigned long long>(c.dirty_pump_max_gap),
                 static_cast<unsigned long long>(c.dirty_pump_count),
                 static_cast<unsigned long long>(debug_server_get_tcp_stall_ms()),
                 static_cast<unsigned>(debug_server_get_tcp_drops()), static_cast<unsigned long long>(c.bail_first),
                 static_cast<unsigned long long>(c.bail_resolved), static_cast<unsigned long long>(c.bail_flattened),
                 static_cast<unsigned long long>(c.bail_anomaly), slow_presents, vsync_disabled, kind,
                 freeze_class_name(kind));
    dump_out_put(f, "  \"caps\":{");
    // The short names are used in this line alone; the sections further down keep the names of the
    // table, so a reader has to map "frames" to "frame_history".
    for (size_t i = 0; i < sizeof s_sections / sizeof s_sections[0]; ++i) {
        const char* name = s_sections[i].name;
        // The caps line names the trace rings by their short names.
        if (std::strcmp(name, "frame_history") == 0) name = "frames";
        else if (std::strcmp(name, "sio_pc_trace") == 0) name = "sio_pc";
        else if (std::strcmp(name, "thread_trace") == 0) name = "thread";
        else if (std::strcmp(name, "restore_trace") == 0) name = "restore";
        dump_out_printf(f, "%s\"%s\":%u", i ? "," : "", name, s_sections[i].cap);
    }
    dump_out_put(f, "},\n");
}

// Stack walks wait for the main thread and look up symbols: the fatal dump,
// which may be written in a signal handler, leaves them out.
static void write_stacks(DumpOut* f, uint32_t kind, int fatal) {
    // When the dump is written on the sampled thread itself, repeated samples would show little
    // but this function, so they are taken only from another thread.
    int other_thread = !platform_thread_sample_is_target();
    dump_out_put(f, "  \"main_stack\":");
    if (kind == FREEZE_HARD && !fatal)
        freeze_dump_main_stack_json(f);
    else
        dump_out_put(f, "[]");
    dump_out_put(f, ",\n  \"main_stack_samples\":[");
    // In these classes frames still advance, so one stack says little. Up to eight are taken with
    // seven pauses of 2 ms between them, which adds at least 14 ms to the dump.
    if (!fatal && other_thread &&
        (kind == FREEZE_REENTRY_STORM || kind == FREEZE_SLOW_FRAMES || kind == FREEZE_SPIN)) {
        void* frames[128];
        int written = 0;
        for (int i = 0; i < 8; ++i) {
            if (i) platform_sleep_ms(2);
            int n = platform_thread_sample(frames, 128);
            if (n <= 0) continue;
            // The comma depends on the samples written, not on i: if the first walk fails, the
            // second becomes the first element and must have no comma before it.
            if (written++) dump_out_char(f, ',');
            write_frames(f, frames, n);
        }
    }
    dump_out_put(f, "]");
}

// One line on standard error for every dump written, as a dump is large and
// lands in the working folder unasked. System calls only: the fatal paths may
// be in a signal handler.
static void say_written(const char* path, uint32_t kind, unsigned long long bytes) {
    DiagText t = diag_text_start(s_line, sizeof s_line, DIAG_TEXT_DROP);
    diag_text_printf(&t, "vandrel: freeze dump (%s) written to %s in the working folder, %llu bytes\n",
                     freeze_class_name(kind), path, bytes);
    diag_text_to_stderr(&t);
}

// The dump is lost, and nothing of it stays in the folder.
static void say_not_written(const char* path, uint32_t kind, int error) {
    DiagText t = diag_text_start(s_line, sizeof s_line, DIAG_TEXT_DROP);
    diag_text_printf(&t, "freeze dump (%s)", freeze_class_name(kind));
    platform_say_not_written(s_line, path, error);
}

// Returns 1 only when the file was closed without error. The caller supplies the machine values;
// unless v.fatal is set, the class comes from the heartbeat's last wedge kind, which has to be set
// before the call.
int freeze_dump_write(const FreezeDumpValues& v) {
    int expected = 0;
    // A second dump gives up instead of waiting. A signal handler that interrupted the dump on its
    // own thread would otherwise wait forever for code that cannot go on.
    if (!s_dump_in_progress.compare_exchange_strong(expected, 1)) return 0;
    // Taken before the path and the file are tried, so a failed attempt uses up a number as well
    // and gaps in the file names are normal. A dump turned away above takes none.
    uint32_t number = s_dump_sequence.fetch_add(1);
    // run_end counts only together with fatal; on its own it changes nothing.
    const uint32_t kind = v.fatal ? (v.run_end ? FREEZE_RUN_END : FREEZE_FATAL) : freeze_heartbeat_last_wedge_kind();
    char path[128];
    DumpOut out;
    if (!freeze_dump_format_path(path, sizeof path, freeze_heartbeat_backend(), v.wall_clock, number)) {
        // The flag must be cleared on the early returns too, or no further dump could be written
        // in this run.
        s_dump_in_progress.exchange(0);
        return 0;
    }
    if (!dump_out_open(&out, &s_out, path, s_file_buffer, sizeof s_file_buffer)) {
        // Comes before the flag is cleared, because the message is built in the shared s_line.
        // errno is read as an argument, before any other call can change it.
        say_not_written(path, kind, errno);
        s_dump_in_progress.exchange(0);
        return 0;
    }
    DumpOut* f = &out;
    write_header(f, v, kind);

    // The samples are formatted in memory first, and those that do not fit are left out whole, so
    // the array stays valid. The first byte is cleared because an empty ring adds nothing, and the
    // text of an earlier dump would be written instead.
    DiagText ring{s_ring_text, sizeof s_ring_text, 0};
    s_ring_text[0] = 0;
    freeze_heartbeat_ring_json(&ring);
    dump_out_put(f, "  \"heartbeat_ring\":[");
    dump_out_put(f, s_ring_text);
    dump_out_put(f, "\n  ],\n");

    // Each section ends with a comma, the last one too, as the stacks always follow. A section
    // without a writer still appears, so the set of keys is the same in every dump.
    for (const FreezeDumpSection& s : s_sections) {
        dump_out_printf(f, "  \"%s\":", s.name);
        if (s.writer)
            s.writer(f, s.cap);
        else
            dump_out_put(f, "[]");
        dump_out_put(f, ",\n");
    }
    write_stacks(f, kind, v.fatal);

    // The stacks end without a comma, so this text starts with one.
    DiagText cpu{s_cpu_text, sizeof s_cpu_text, 0};
    s_cpu_text[0] = 0;
    diag_text_put(&cpu, ",\n  \"cpu\":");
    diag_cpu_object(&cpu, debug_cpu_ptr);
    diag_text_put(&cpu, ",\n  \"scratchpad\":\"");
    uint8_t scratch[1024];
    // The peek fills scratch and returns how many bytes it got, and only those are turned into
    // hex. A full 1024 bytes take 2048 of the 6144 characters in s_cpu_text.
    diag_text_hex(&cpu, scratch, diag_guest_peek(0x1F800000u, sizeof scratch, scratch));
    diag_text_put(&cpu, "\",\n  \"ram_peeks\":");
    diag_ram_peeks(&cpu, debug_cpu_ptr, 0);
    dump_out_put(f, s_cpu_text);
    dump_out_put(f, "\n}\n");

    // Read after the fact, or by whoever watches the run: nothing waits for the disk.
    const int ok = dump_out_close(f, PLATFORM_FLUSH_NONE);
    // The result is known only after closing, so neither message can come earlier.
    if (ok)
        say_written(path, kind, f->written);
    else
        say_not_written(path, kind, errno);
    // Cleared last, after the message, since s_line is still in use until then.
    s_dump_in_progress.exchange(0);
    return ok;
}
