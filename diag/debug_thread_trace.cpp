// Recording of the BIOS-thread and exception-escape traces, and the freeze
// dump's sections over the server's own stores.
#include "diag/debug_thread_trace.h"

#include "diag/debug_server.h"
#include "diag/freeze_dump.h"
#include "diag/frame_history.h"
#include "diag/frame_history_state.h"
#include "diag/machine_probe.h"
#include "core/cpu_state.h"
#include "core/frame_counters.h"
#include "exec/psx_scheduler.h"

TraceRing<ThreadTraceRecord, k_thread_trace_size> g_thread_trace;
TraceRing<RestoreTraceRecord, k_thread_trace_size> g_restore_trace;
static int s_recording = 0;

void debug_thread_traces_start() { s_recording = 1; }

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

const char* restore_kind_name(uint32_t kind) {
    static const char* const k_names[] = {"unknown", "restore_escape", "rfe_escape", "restore_resume", "rfe_resume"};
    return kind < 5 ? k_names[kind] : "unknown";
}

// A guest RAM word; 0 for anything outside RAM (a device port must not be
// touched from inside the interrupt code that records).
static uint32_t ram_word(uint32_t address) {
    uint32_t v = 0;
    if (address == 0 || (address & 0x1FFFFFFFu) >= 0x200000u || (address & 3u)) return 0;
    return diag_bus_read32(address, &v) ? v : 0;
}

// Kernel word holding the address of the process control block, whose first
// word is the running thread's control block.
static constexpr uint32_t k_pcb_pointer = 0x108;

void debug_server_log_thread_event(uint32_t kind, CPUState* ctx, uint32_t current, uint32_t target,
                                   uint32_t target_pc) {
    if (!s_recording) return;
    ThreadTraceRecord r{};
    r.seq = trace_ring_total(g_thread_trace);
    r.kind = kind;
    r.current_tcb = current;
    r.target_tcb = target;
    r.current_state = ram_word(current);
    r.target_state = ram_word(target);
    r.current_ptr = ram_word(k_pcb_pointer);
    r.target_pc = target_pc;
    r.func = g_debug_current_func_addr;
    r.store_pc = g_debug_last_store_pc;
    if (ctx) {
        const uint32_t* g = ctx->gpr;
        r.ra = g[31], r.sp = g[29], r.a0 = g[4], r.a1 = g[5], r.a2 = g[6], r.a3 = g[7];
        r.s0 = g[16], r.s1 = g[17], r.s2 = g[18], r.s3 = g[19];
        r.sr = ctx->cop0[12];
        r.epc = ctx->cop0[14];
    }
    if (target) {
        auto reg = [target](uint32_t n) { return ram_word(target + PSX_TCB_REGS + 4 * n); };
        r.saved_a0 = reg(4), r.saved_a1 = reg(5), r.saved_a2 = reg(6), r.saved_a3 = reg(7);
        r.saved_s0 = reg(16), r.saved_s1 = reg(17), r.saved_s2 = reg(18), r.saved_s3 = reg(19);
        r.saved_sp = reg(29), r.saved_ra = reg(31);
        r.saved_pc = ram_word(target + PSX_TCB_PC);
        r.saved_sr = ram_word(target + PSX_TCB_SR);
    }
    r.istat = diag_i_stat();
    r.imask = diag_i_mask();
    r.frame = static_cast<uint32_t>(s_frame_count);
    r.in_exc = diag_in_exception() ? 1 : 0;
    trace_ring_put(g_thread_trace, r);
}

void debug_server_log_restore_event(uint32_t kind, uint32_t pc, uint32_t value) {
    if (!s_recording) return;
    RestoreTraceRecord r{};
    r.seq = trace_ring_total(g_restore_trace);
    r.kind = kind;
    r.jmp = value;
    r.target = pc;
    r.func = g_debug_current_func_addr;
    r.store_pc = g_debug_last_store_pc;
    if (const CPUState* c = debug_cpu_ptr) {
        const uint32_t* g = c->gpr;
        r.cpu_pc = c->pc;
        r.ra = g[31], r.sp = g[29], r.v0 = g[2], r.v1 = g[3], r.a0 = g[4], r.a1 = g[5], r.a2 = g[6], r.a3 = g[7];
        r.s0 = g[16], r.s1 = g[17];
        r.sr = c->cop0[12];
        r.epc = c->cop0[14];
    }
    r.istat = diag_i_stat();
    r.imask = diag_i_mask();
    r.frame = static_cast<uint32_t>(s_frame_count);
    r.in_exc = diag_in_exception() ? 1 : 0;
    trace_ring_put(g_restore_trace, r);
}

// ---- freeze-dump sections ----

// The newest min(held, cap) entries of ring as a JSON list, oldest first.
template <typename T, uint32_t N, typename F>
static void write_ring_tail(DumpOut* f, const TraceRing<T, N>& ring, uint32_t cap, F&& print) {
    if (!f) return;
    const uint64_t total = trace_ring_total(ring);
    uint64_t n = trace_ring_held(ring);
    if (n > cap) n = cap;
    dump_out_char(f, '[');
    for (uint64_t i = 0; i < n; ++i) print(f, *trace_ring_at(ring, total - n + i), i == 0);
    dump_out_char(f, ']');
}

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
    const uint64_t total = g_history_count;
    if (g_frame_history && total && cap) {
        uint64_t from = total > cap ? total - cap : 0;
        if (total > k_frame_history_size && from < total - k_frame_history_size) from = total - k_frame_history_size;
        int first = 1;
        for (uint64_t i = from; i < total; ++i) {
            const FrameHistoryRecord& r = g_frame_history[i % k_frame_history_size];
            if (r.frame != static_cast<uint32_t>(i)) continue;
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
    dump_out_char(f, ']');
}

// No serial-port pc trace exists: the section is always an empty list.
void debug_server_freeze_dump_sio_pc_json(DumpOut* f, uint32_t) {
    if (f) dump_out_put(f, "[]");
}

void debug_server_install_freeze_sections() {
    freeze_dump_set_section_writer("frame_history", debug_server_freeze_dump_frame_history_json);
    freeze_dump_set_section_writer("sio_pc_trace", debug_server_freeze_dump_sio_pc_json);
    freeze_dump_set_section_writer("thread_trace", debug_server_freeze_dump_thread_trace_json);
    freeze_dump_set_section_writer("restore_trace", debug_server_freeze_dump_restore_trace_json);
}
