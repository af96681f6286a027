// The stores of the frame history, shared by the recorder and the command
// replies; private to diag/.
#pragma once
#include <cstdint>

#include "diag/frame_history.h"

extern FrameHistoryRecord* g_frame_history;  // k_frame_history_size records, null until started
extern uint64_t g_history_count;             // one more than the newest recorded frame
extern uint32_t g_snapshot_addrs[k_snapshot_regions];
extern int32_t g_snapshot_active[k_snapshot_regions];
extern FrameFingerprint g_fp_ring[k_fp_ring_size];
extern uint32_t g_fp_head;
extern uint64_t g_fp_total;
extern RecordedAccess g_rec_buf[k_rec_buf_size];
extern uint32_t g_rec_count;
extern uint32_t g_rec_overflow;
extern int64_t g_rec_frame;  // -1 = not armed
