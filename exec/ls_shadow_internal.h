// State the access log shares with the lockstep verifiers.
#pragma once
#include "exec/ls_shadow.h"

struct LsLog {
    LsTraceEntry trace[LS_TRACE_CAP];
    uint32_t n;        // entries recorded
    uint32_t idx;      // next entry a replay consumes
    int overflow;      // an access found the log full
    int replay_done;   // the replay asked for more than was recorded
    uint32_t cur_pc;   // the replaying instruction
    int mismatch;
    uint32_t m_kind, m_pc, m_addr, m_exp, m_act;
};
extern LsLog g_ls_log;

// Shadow owner: 0 none, 1 recording, 2 replaying.
extern int32_t g_ls_shadow_owner;
extern int32_t g_lsf_active;      // a per-function segment is armed
extern int32_t g_ls_prev_valid;   // a per-block recording runs
extern int32_t g_lsf_saw_irq;

void ls_log_clear();   // empties the log and clears the mismatch
void ls_log_rewind();  // replays from the first entry, mismatch cleared
