// Host-frame records: one per classified present, one per change of the load
// state, and the host stack-depth profile. Written on the main thread, read
// lock-free by the debug server and the crash report.
#pragma once
#include <cstddef>
#include <cstdint>

enum PresentKind : uint8_t { k_present_blank = 0, k_present_native43 = 1, k_present_wide = 2, k_present_canonical = 3 };

#pragma pack(push, 1)
struct PresentRingRecord {
    uint32_t frame;          // low 32 bits of the host frame number
    uint16_t display_width;
    uint16_t image_height;   // frame height for 24-bit displays
    uint16_t image_width;    // display width plus the native-wide extra for wide presents
    uint16_t nw_offset2;     // native-wide offset * 2 (0 when negative)
    uint8_t kind;
    uint8_t fallback;        // a wide present fell back to the canonical image
    uint8_t ws_gameplay;
    uint8_t ws_native43;
    int32_t tag_age;         // host frame - last widescreen tag stamp
    uint16_t gte_prev_verts;
    uint16_t ovh_prev;
};

struct LoadTransitionRecord {
    uint32_t frame;
    uint32_t host_ms;
    uint16_t load_run;
    uint8_t read;
    uint8_t load;
    uint8_t turbo;
};
#pragma pack(pop)

constexpr uint32_t k_present_ring_size = 4096;
constexpr uint32_t k_load_transition_ring_size = 512;

// What the widescreen adaptation reports at a present.
struct PresentWsDebug {
    int32_t nw_offset;
    int gameplay;
    int native43;
    int64_t last_tag_stamp;
    uint32_t gte_prev_verts;
    uint32_t ovh_prev;
};
// The widescreen debug record the commit copies; null restores the reader of
// the GPU's widescreen adaptation (gpu_ws_get_debug).
void present_ring_set_ws_debug_source(void (*read)(PresentWsDebug* out));

const char* present_kind_name(unsigned kind);
PresentRingRecord* present_ring_commit(unsigned kind, uint32_t display_width, uint32_t image_height,
                                       uint32_t image_width);
uint64_t present_ring_total();
int present_ring_get(uint64_t seq, PresentRingRecord* out);

// Host frame step: append a record when any of the three flags changed.
void load_transition_note(int read, int load, int turbo, uint32_t load_run, uint32_t host_ms);
uint64_t load_transition_total();
int load_transition_get(uint64_t seq, LoadTransitionRecord* out);
int load_transitions_json(char* buf, size_t size, int count);

// Stack profile: one sample per host frame, every 128th kept.
extern uint32_t g_stack_frame_now;
extern uint32_t g_stack_used_now_kb;
extern uint32_t g_stack_used_max_kb;
// Samples kept so far.
uint64_t stack_profile_total();
constexpr uint32_t k_stack_prof_size = 512;
constexpr uint32_t k_stack_prof_stride = 128;
void stack_profile_sample(uint64_t frame, uintptr_t used_bytes);
int stack_profile_json(char* buf, size_t size);
