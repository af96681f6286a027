// The stores of the frame history, shared by the recorder and the command
// replies; private to diag/.
#pragma once
#include <cstdint>

#include "core/trace_ring.h"
#include "diag/frame_history.h"

extern FrameHistoryRecord* g_frame_history;  // k_frame_history_size records, null until started
extern uint64_t g_history_count;             // one more than the newest recorded frame
extern uint32_t g_snapshot_addrs[k_snapshot_regions];
extern int32_t g_snapshot_active[k_snapshot_regions];
extern TraceRing<FrameFingerprint, k_fp_ring_size> g_fp_ring;
extern RecordedAccess g_rec_buf[k_rec_buf_size];
extern uint32_t g_rec_count;
extern uint32_t g_rec_overflow;
extern int64_t g_rec_frame;  // -1 = not armed
