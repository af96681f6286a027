// Host stack-depth profile sampled once per host frame.
#include "platform/diag_text.h"
#include "video/present_ring.h"

uint32_t g_stack_frame_now = 0;
uint32_t g_stack_used_now_kb = 0;
uint32_t g_stack_used_max_kb = 0;
uint32_t g_stack_prof_seq = 0;

namespace {
struct StackSample {
    uint32_t frame;
    uint32_t kb;
};
StackSample g_stack_prof[k_stack_prof_size];
constexpr size_t k_sample_room = 48;  // bytes one sample line may need
}  // namespace

void stack_profile_sample(uint64_t frame, uintptr_t used_bytes) {
    const uint32_t kb = uint32_t(used_bytes / 1024u);
    g_stack_frame_now = uint32_t(frame);
    g_stack_used_now_kb = kb;
    if (kb > g_stack_used_max_kb) g_stack_used_max_kb = kb;
    if (frame % k_stack_prof_stride == 0) {
        g_stack_prof[g_stack_prof_seq & (k_stack_prof_size - 1)] = StackSample{uint32_t(frame), kb};
        ++g_stack_prof_seq;
    }
}

int stack_profile_json(char* buf, size_t size) {
    const uint32_t seq = g_stack_prof_seq;
    const uint32_t count = seq < k_stack_prof_size ? seq : k_stack_prof_size;
    DiagText o = diag_text_start(buf, size, DIAG_TEXT_DROP);
    diag_text_printf(&o, "{\"now\":{\"f\":%u,\"kb\":%u},\"max_kb\":%u,\"stride\":%u,\"count\":%u,\"samples\":[",
                     g_stack_frame_now, g_stack_used_now_kb, g_stack_used_max_kb, k_stack_prof_stride, count);
    for (uint32_t i = 0; i < count; ++i) {
        if (diag_text_room(&o) + 1 < k_sample_room) break;
        const StackSample& s = g_stack_prof[(seq - count + i) & (k_stack_prof_size - 1)];
        diag_text_printf(&o, "%s{\"f\":%u,\"kb\":%u}", i ? "," : "", s.frame, s.kb);
    }
    diag_text_printf(&o, "]}");
    return int(o.pos);
}
