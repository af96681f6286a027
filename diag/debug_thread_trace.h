// The debug server's own traces of BIOS-thread events and exception-frame
// escapes and resumptions, laid out for the records their hooks would give;
// the hooks record nothing, so the traces stay empty. The freeze dump reads
// them through its section writers.
#pragma once
#include <cstdint>

#include "core/trace_ring.h"
#include "diag/dump_out.h"

struct ThreadTraceRecord {
    uint64_t seq;
    uint32_t kind;
    uint32_t current_tcb, target_tcb, current_state, target_state, current_ptr, target_pc, func, store_pc;
    uint32_t ra, sp, a0, a1, a2, a3, s0, s1, s2, s3, sr, epc;
    uint32_t saved_a0, saved_a1, saved_a2, saved_a3, saved_s0, saved_s1, saved_s2, saved_s3, saved_sp, saved_ra,
        saved_pc, saved_sr;
    uint32_t task_ptr, task_state, task_mode, task_submode;
    uint32_t istat, imask, frame;
    uint8_t in_exc;
};

struct RestoreTraceRecord {
    uint64_t seq;
    uint32_t kind, jmp, target, cpu_pc, func, store_pc, byte_seq;
    uint32_t ra, sp, v0, v1, a0, a1, a2, a3, s0, s1, sr, epc, istat, imask, frame;
    uint8_t in_exc;
};

constexpr uint32_t k_thread_trace_size = 65536;
extern TraceRing<ThreadTraceRecord, k_thread_trace_size> g_thread_trace;
extern TraceRing<RestoreTraceRecord, k_thread_trace_size> g_restore_trace;

const char* thread_kind_name(uint32_t kind);
const char* restore_kind_name(uint32_t kind);

// Freeze-dump sections: the newest min(total, ring size, cap) records, oldest first.
void debug_server_freeze_dump_thread_trace_json(DumpOut* out, uint32_t cap);
void debug_server_freeze_dump_restore_trace_json(DumpOut* out, uint32_t cap);
void debug_server_freeze_dump_frame_history_json(DumpOut* out, uint32_t cap);
void debug_server_freeze_dump_sio_pc_json(DumpOut* out, uint32_t cap);
// Hands the writers above to the freeze dump.
void debug_server_install_freeze_sections();
