// Host stack-depth profile sampled once per host frame.
#include "core/trace_ring.h"
#include "platform/diag_text.h"
#include "video/present_ring.h"

// Records how deep the host stack is, once per call of stack_profile_sample. The current and peak
// values follow every call, while the ring takes only frames divisible by the stride, so a short
// peak may show in max_kb and in no sample. stack_profile_json reports both.
uint32_t g_stack_frame_now = 0;
uint32_t g_stack_used_now_kb = 0;
uint32_t g_stack_used_max_kb = 0;

namespace {
struct StackSample {
    uint32_t frame;
    uint32_t kb;
};
TraceRing<StackSample, k_stack_prof_size> g_stack_prof;
constexpr size_t k_sample_room = 48;  // bytes one sample line may need
}  // namespace

void stack_profile_sample(uint64_t frame, uintptr_t used_bytes) {
    const uint32_t kb = uint32_t(used_bytes / 1024u);
    g_stack_frame_now = uint32_t(frame);
    g_stack_used_now_kb = kb;
    if (kb > g_stack_used_max_kb) g_stack_used_max_kb = kb;
    if (frame % k_stack_prof_stride == 0) {
        trace_ring_put(g_stack_prof, StackSample{uint32_t(frame), kb});
    }
}

uint64_t stack_profile_total() { return trace_ring_total(g_stack_prof); }

int stack_profile_json(char* buf, size_t size) {
    const uint64_t total = trace_ring_total(g_stack_prof);
    const uint32_t count = static_cast<uint32_t>(trace_ring_held(g_stack_prof));
    DiagText o = diag_text_start(buf, size, DIAG_TEXT_DROP);
    diag_text_printf(&o, "{\"now\":{\"f\":%u,\"kb\":%u},\"max_kb\":%u,\"stride\":%u,\"count\":%u,\"samples\":[",
                     g_stack_frame_now, g_stack_used_now_kb, g_stack_used_max_kb, k_stack_prof_stride, count);
    for (uint32_t i = 0; i < count; ++i) {
        // Stop while space remains for the closing brackets, so a small buffer loses the newest
        // samples rather than the end of the JSON. "count" is written beforehand and may exceed
        // the samples listed.
        if (diag_text_room(&o) + 1 < k_sample_room) break;
        const StackSample& s = *trace_ring_at(g_stack_prof, total - count + i);
        diag_text_printf(&o, "%s{\"f\":%u,\"kb\":%u}", i ? "," : "", s.frame, s.kb);
    }
    diag_text_printf(&o, "]}");
    return int(o.pos);
}
