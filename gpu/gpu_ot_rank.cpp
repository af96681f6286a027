// Ordering-table rank of GP0 packets: no rank is kept until it is built.
#include "gpu/gpu.h"

void gpu_ws_begin_linked_list() {}
void gpu_ws_end_linked_list() {}
void gpu_ws_restore_linked_list_rank(uint32_t) {}
void gpu_set_gp0_linked_list_node(uint32_t, uint32_t) {}
void gpu_ws_prepass_linked_list(uint32_t) {}
