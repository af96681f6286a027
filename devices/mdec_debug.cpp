// Readers of the decoder's state and trace ring for the debug server.
#include "core/frame_counters.h"
#include "core/trace_ring.h"
#include "devices/mdec_internal.h"

// Records decoder events in a fixed ring and copies state out for inspection. The command, decode
// and DMA code call mdec_trace, which stores the event with the counters g_mdec holds at that
// moment, so where a caller places the call decides whether an entry shows the state before or
// after a step.
enum : uint32_t { TRACE_ENTRIES = 4096 };

static TraceRing<MdecTraceEntry, TRACE_ENTRIES> s_trace;

void mdec_trace(uint32_t kind, uint32_t value) {
    const MdecState& m = g_mdec;
    const uint64_t seq = trace_ring_total(s_trace);
    // The total is read before the push, so an entry's number does not count the entry itself. The
    // values go in by position and must follow the field order of MdecTraceEntry.
    trace_ring_push(s_trace) = MdecTraceEntry{seq,
                                              static_cast<uint32_t>(s_frame_count),
                                              kind,
                                              value,
                                              m.command,
                                              m.input_count,
                                              m.expected_halfwords,
                                              m.output_size,
                                              m.output_pos,
                                              m.decode_macroblocks,
                                              m.decode_blocks,
                                              m.decode_stop_reason,
                                              m.dma_read_underflows};
}

// Filled by position too: the fields are all uint32_t, so a wrong order would compile and merely
// swap values.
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

uint64_t mdec_debug_get_event_total() { return trace_ring_total(s_trace); }

uint32_t mdec_debug_copy_events(uint64_t from, uint64_t to, MdecTraceEntry* dst, uint32_t max) {
    if (!dst) return 0;
    return trace_ring_copy(s_trace, from, to, dst, max);
}

// Empties the ring only; the counters in g_mdec stay.
void mdec_debug_clear() { trace_ring_clear(s_trace); }
