/*
 * Turns the guest's last state into JSON and stores it in the working directory. exit_trace_json
 * prints the final registers, then the newest entries of the shared g_fntrace_ring, then a window
 * of stack memory, all into one fixed buffer through a DiagText cursor. write_exit_trace builds
 * the whole text first and passes it on in one call, so the file is replaced in a single step.
 */
#include "app/exit_trace.h"

#include <algorithm>
#include <cerrno>
#include <vector>

#include "core/cpu_state.h"
#include "exec/fntrace.h"
#include "platform/diag_text.h"
#include "platform/file_atomic.h"

namespace {
constexpr uint64_t k_tail_entries = 128;
constexpr uint32_t k_stack_words = 40;
constexpr size_t k_trace_bytes = 32768;  // a full tail and stack take about 22 KiB
constexpr const char* k_exit_trace_path = "psx_cps_exit_trace.json";
}  // namespace

std::string exit_trace_json(const CPUState& ctx) {
    std::vector<char> buf(k_trace_bytes);
    DiagText t{buf.data(), buf.size(), 0};
    const uint32_t sp = ctx.gpr[29];
    const uint64_t total = trace_ring_total(g_fntrace_ring);
    diag_text_printf(&t,
                     "{\n  \"final_pc\": \"0x%08X\",\n  \"final_ra\": \"0x%08X\",\n  \"final_sp\": \"0x%08X\",\n"
                     "  \"fntrace_seq\": %llu,\n  \"tail\": [\n",
                     ctx.pc, ctx.gpr[31], sp, static_cast<unsigned long long>(total));
    const uint64_t n = std::min<uint64_t>(trace_ring_held(g_fntrace_ring), k_tail_entries);
    // Oldest first: with 1000 entries recorded and at least 128 held, seq runs from 872 to 999. An
    // empty ring gives n = 0 and an empty array.
    for (uint64_t seq = total - n; seq < total; ++seq) {
        const FntraceEntry& e = *trace_ring_at(g_fntrace_ring, seq);
        diag_text_printf(&t,
                         "    {\"seq\":%llu,\"frame\":%u,\"target\":\"0x%08X\",\"ra\":\"0x%08X\",\"sp\":\"0x%08X\","
                         "\"a0\":\"0x%08X\",\"a1\":\"0x%08X\"}%s\n",
                         static_cast<unsigned long long>(seq), e.frame, e.target, e.ra, e.sp, e.a0, e.a1,
                         seq + 1 < total ? "," : "");
    }
    diag_text_put(&t, "  ],\n  \"stack\": [\n");
    // Begins 16 words below the stack pointer, rounded down to a word boundary: sp 0x801FFF00
    // gives 0x801FFEC0, and the 40 words end at 0x801FFF5C.
    const uint32_t start = (sp - 64u) & ~3u;
    for (uint32_t i = 0; i < k_stack_words; ++i) {
        const uint32_t addr = start + 4u * i;
        diag_text_printf(&t, "    {\"addr\":\"0x%08X\",\"val\":\"0x%08X\"}%s\n", addr, ctx.mem_read_word(addr),
                         i + 1 < k_stack_words ? "," : "");
    }
    diag_text_put(&t, "  ]\n}\n");
    return std::string(buf.data(), t.pos);
}

void write_exit_trace(const CPUState& ctx) {
    const std::string text = exit_trace_json(ctx);
    if (!platform_write_file_atomic(k_exit_trace_path, text.data(), text.size()))
        platform_say_not_written("exit trace", k_exit_trace_path, errno);
}
