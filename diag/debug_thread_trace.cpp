// The BIOS-thread and exception-escape traces with their hooks, and the
// freeze dump's sections over the server's own stores.
#include "diag/debug_thread_trace.h"

#include <cstring>

#include "diag/debug_server.h"
#include "diag/freeze_dump.h"
#include "diag/frame_history.h"
#include "diag/frame_history_state.h"

TraceRing<ThreadTraceRecord, k_thread_trace_size> g_thread_trace;
TraceRing<RestoreTraceRecord, k_thread_trace_size> g_restore_trace;

// The numbers have gaps, such as 14 to 19, and a number without a case gives "unknown". The trace
// section prints the number beside the name, so such a record can still be told apart.
const char* thread_kind_name(uint32_t kind) {
    switch (kind) {
        case 1: return "save";
        case 2: return "restore";
        case 3: return "change_enter";
        case 4: return "invalid";
        case 5: return "same";
        case 6: return "inactive_current";
        case 7: return "target_missing";
        case 8: return "switch_to";
        case 9: return "switch_back";
        case 10: return "fiber_entry";
        case 11: return "fiber_done";
        case 12: return "fiber_return_restore";
        case 13: return "fiber_dispatch_exit";
        case 20: return "syscall3_enter";
        case 24: return "syscall3_enter_in_exc";
        case 26: return "fiber_dispatch_exit_in_exc";
        case 30: return "inexc_switch_escape";
        case 31: return "inexc_switch_defer";
        case 32: return "deferred_switch_escape";
        case 33: return "deferred_switch_stale";
        default: return "unknown";
    }
}

// The kind is the index into the table, so the order of the names matters and the bound of 5 must
// follow its length. Kind 0 and anything from 5 up give "unknown".
const char* restore_kind_name(uint32_t kind) {
    static const char* const k_names[] = {"unknown", "restore_escape", "rfe_escape", "restore_resume", "rfe_resume"};
    return kind < 5 ? k_names[kind] : "unknown";
}

// The hooks are sinks: nothing records into the two traces, so their
// commands and the freeze dump's sections show them empty.
void debug_server_log_thread_event(uint32_t, CPUState*, uint32_t, uint32_t, uint32_t) {}
void debug_server_log_restore_event(uint32_t, uint32_t, uint32_t) {}

// ---- freeze-dump sections ----

// The newest min(held, cap) entries of ring as a JSON list, oldest first.
template <typename T, uint32_t N, typename F>
static void write_ring_tail(DumpOut* f, const TraceRing<T, N>& ring, uint32_t cap, F&& print) {
    // With no output there is nothing to write, not even the brackets.
    if (!f) return;
    const uint64_t total = trace_ring_total(ring);
    // The ring may hold fewer records than were ever pushed, so the start is worked out from what
    // is held, not from the total.
    uint64_t n = trace_ring_held(ring);
    if (n > cap) n = cap;
    dump_out_char(f, '[');
    // Indexes are absolute sequence positions, not slots. With 100000 pushed and a cap of 1000,
    // the loop reads 99000 to 99999. The last argument marks the first record, which goes without
    // a leading comma; a cap of 0 leaves an empty list.
    for (uint64_t i = 0; i < n; ++i) print(f, *trace_ring_at(ring, total - n + i), i == 0);
    dump_out_char(f, ']');
}

// Prints a selection of the record: the saved registers, the task fields and a2 to s3 are left
// out. A field added to the format needs its argument at the same position in the list below.
void debug_server_freeze_dump_thread_trace_json(DumpOut* f, uint32_t cap) {
    write_ring_tail(f, g_thread_trace, cap, [](DumpOut* out, const ThreadTraceRecord& r, bool first) {
        dump_out_printf(out,
                     "%s{\"seq\":%llu,\"kind\":%u,\"name\":\"%s\",\"current_tcb\":\"0x%08X\",\"target_tcb\":\"0x%08X\","
                     "\"current_state\":\"0x%08X\",\"target_state\":\"0x%08X\",\"target_pc\":\"0x%08X\","
                     "\"func\":\"0x%08X\",\"store_pc\":\"0x%08X\",\"ra\":\"0x%08X\",\"sp\":\"0x%08X\","
                     "\"a0\":\"0x%08X\",\"a1\":\"0x%08X\",\"sr\":\"0x%08X\",\"epc\":\"0x%08X\",\"istat\":\"0x%08X\","
                     "\"imask\":\"0x%08X\",\"frame\":%u,\"in_exc\":%u}",
                     first ? "" : ",", static_cast<unsigned long long>(r.seq), r.kind, thread_kind_name(r.kind),
                     r.current_tcb, r.target_tcb, r.current_state, r.target_state, r.target_pc, r.func, r.store_pc,
                     r.ra, r.sp, r.a0, r.a1, r.sr, r.epc, r.istat, r.imask, r.frame, r.in_exc);
    });
}

// Works like the thread section but leaves out v0 to s1; the numeric kind is printed beside its
// name here too.
void debug_server_freeze_dump_restore_trace_json(DumpOut* f, uint32_t cap) {
    write_ring_tail(f, g_restore_trace, cap, [](DumpOut* out, const RestoreTraceRecord& r, bool first) {
        dump_out_printf(out,
                     "%s{\"seq\":%llu,\"kind\":%u,\"name\":\"%s\",\"jmp\":%u,\"target\":\"0x%08X\","
                     "\"cpu_pc\":\"0x%08X\",\"func\":\"0x%08X\",\"store_pc\":\"0x%08X\",\"byte_seq\":%u,"
                     "\"ra\":\"0x%08X\",\"sp\":\"0x%08X\",\"sr\":\"0x%08X\",\"epc\":\"0x%08X\",\"istat\":\"0x%08X\","
                     "\"imask\":\"0x%08X\",\"frame\":%u,\"in_exc\":%u}",
                     first ? "" : ",", static_cast<unsigned long long>(r.seq), r.kind, restore_kind_name(r.kind), r.jmp,
                     r.target, r.cpu_pc, r.func, r.store_pc, r.byte_seq, r.ra, r.sp, r.sr, r.epc, r.istat, r.imask,
                     r.frame, r.in_exc);
    });
}

void debug_server_freeze_dump_frame_history_json(DumpOut* f, uint32_t cap) {
    if (!f) return;
    dump_out_char(f, '[');
    // Taken once, so that the start and the end of the loop are worked out from the same count.
    const uint64_t total = g_history_count;
    // A missing history, an empty one or a cap of 0 all leave a plain empty list.
    if (g_frame_history && total && cap) {
        // The guard keeps the unsigned subtraction from wrapping: total 50 with cap 300 starts at
        // 0, total 1000 with cap 300 at 700.
        uint64_t from = total > cap ? total - cap : 0;
        // Frames older than the ring's length have been overwritten, so a cap larger than the ring
        // must not reach back to them.
        if (total > k_frame_history_size && from < total - k_frame_history_size) from = total - k_frame_history_size;
        // A flag is needed instead of a test for the first index, because the loop may skip that
        // record and the comma would then be wrong.
        int first = 1;
        for (uint64_t i = from; i < total; ++i) {
            const FrameHistoryRecord& r = g_frame_history[i % k_frame_history_size];
            // A slot is used only if it carries the frame number expected at this position; one
            // that holds another frame is left out. The comparison is on the low 32 bits, the
            // width of the stored number.
            if (r.frame != static_cast<uint32_t>(i)) continue;
            // The name is copied and closed with a zero, so that %s stops within the array even if
            // the record's text fills it completely. The last character is given up for that.
            char last_func[sizeof r.last_func];
            std::memcpy(last_func, r.last_func, sizeof last_func);
            last_func[sizeof last_func - 1] = 0;
            dump_out_printf(f,
                         "%s{\"frame\":%u,\"verify\":%d,\"sr\":\"0x%08X\",\"cause\":\"0x%08X\",\"epc\":\"0x%08X\","
                         "\"i_stat\":\"0x%08X\",\"i_mask\":\"0x%08X\",\"pad\":\"0x%04X\",\"sio_stat\":\"0x%04X\","
                         "\"sio_ctrl\":\"0x%04X\",\"dispatch_count\":%u,\"total_dispatches\":%llu,"
                         "\"disp\":{\"x\":%u,\"y\":%u,\"w\":%u,\"h\":%u,\"off\":%u},\"last_func\":\"%s\"}",
                         first ? "" : ",", r.frame, r.verify_pass, r.cop0_sr, r.cop0_cause, r.cop0_epc, r.i_stat,
                         r.i_mask, r.pad_buttons, r.sio_stat, r.sio_ctrl, r.dispatch_count,
                         static_cast<unsigned long long>(r.total_dispatches), r.display_x, r.display_y, r.display_w,
                         r.display_h, r.display_disabled, last_func);
            first = 0;
        }
    }
    // Written on every path past the null check, so the list is closed even when no record was
    // printed.
    dump_out_char(f, ']');
}

// No serial-port pc trace exists: the section is always an empty list.
void debug_server_freeze_dump_sio_pc_json(DumpOut* f, uint32_t) {
    // The empty list keeps the section valid JSON; a null output is passed over as in the other
    // writers.
    if (f) dump_out_put(f, "[]");
}

// Ties each section name to its writer. The names are what the freeze dump knows the sections by,
// so renaming one here changes its key.
void debug_server_install_freeze_sections() {
    freeze_dump_set_section_writer("frame_history", debug_server_freeze_dump_frame_history_json);
    freeze_dump_set_section_writer("sio_pc_trace", debug_server_freeze_dump_sio_pc_json);
    freeze_dump_set_section_writer("thread_trace", debug_server_freeze_dump_thread_trace_json);
    freeze_dump_set_section_writer("restore_trace", debug_server_freeze_dump_restore_trace_json);
}
