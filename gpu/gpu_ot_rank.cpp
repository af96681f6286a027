// Ordering-table rank of GP0 packets (empty list nodes passed in the current
// linked-list transfer) and the vertical split-screen query.
#include "gpu/gpu.h"
#include "gpu/gpu_regs.h"

uint16_t gp0_ot_rank = 0xFFFF;

void gpu_ws_begin_linked_list() { gp0_ot_rank = 0xFFFF; }
void gpu_ws_end_linked_list() { gp0_ot_rank = 0xFFFF; }
void gpu_ws_restore_linked_list_rank(uint32_t rank) { gp0_ot_rank = static_cast<uint16_t>(rank); }

// Only empty nodes (ordering-table slots) count; 0xFFFF wraps to 0.
void gpu_set_gp0_linked_list_node(uint32_t, uint32_t count) {
    if (count == 0) gp0_ot_rank = static_cast<uint16_t>(gp0_ot_rank + 1);
}

static constexpr int k_split_max_age = 8;

int gpu_last_frame_vertical_split_screen() {
    return split_recent_left_age <= k_split_max_age && split_recent_right_age <= k_split_max_age;
}

void gpu_vertical_split_debug(int* split, int* left_age, int* right_age) {
    if (split) *split = gpu_last_frame_vertical_split_screen();
    if (left_age) *left_age = split_recent_left_age;
    if (right_age) *right_age = split_recent_right_age;
}
