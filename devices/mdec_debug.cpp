// Readers of the decoder's state and trace ring for the debug server.
#include "devices/mdec_internal.h"

enum : uint32_t { TRACE_ENTRIES = 4096 };

static MdecTraceEntry s_trace[TRACE_ENTRIES];
static uint64_t s_trace_total;  // sequence number of the next entry

void mdec_debug_get_state(MdecDebugState* out) {
    if (!out) return;
    const MdecState& m = g_mdec;
    *out = MdecDebugState{m.command,        m.expected_halfwords, m.input_count,        m.output_size,
                          m.output_pos,     m.output_depth,       m.output_signed,      m.output_bit15,
                          m.busy,           m.input_full,         m.enable_dma_in,      m.enable_dma_out,
                          m.last_status,    m.decode_macroblocks, m.decode_blocks,      m.decode_stop_reason,
                          m.decode_input_pos, m.decode_input_end, m.dma_in_words,       m.dma_out_words,
                          m.dma_read_underflows};
}

uint64_t mdec_debug_get_event_total() { return s_trace_total; }

uint32_t mdec_debug_copy_events(uint64_t from, uint64_t to, MdecTraceEntry* dst, uint32_t max) {
    if (!dst) return 0;
    const uint64_t oldest = s_trace_total > TRACE_ENTRIES ? s_trace_total - TRACE_ENTRIES : 0;
    uint64_t seq = from > oldest ? from : oldest;
    const uint64_t end = to < s_trace_total ? to : s_trace_total;
    uint32_t n = 0;
    for (; seq < end && n < max; ++seq) dst[n++] = s_trace[seq % TRACE_ENTRIES];
    return n;
}

void mdec_debug_clear() { s_trace_total = 0; }
