// At most one hard-freeze dump and one other dump per run, one dump per freeze
// episode, and a kind closes after three failed writes.
#include "diag/freeze_dump.h"
#include "diag/freeze_heartbeat.h"

static FreezeDumpPolicy s_dump_policy{};

FreezeDumpPolicy* freeze_dump_policy() { return &s_dump_policy; }

static int dumpable(uint32_t freeze_class) {
    return freeze_class == FREEZE_HARD || freeze_class == FREEZE_REENTRY_STORM || freeze_class == FREEZE_SLOW_FRAMES ||
           freeze_class == FREEZE_SPIN;
}

static int grant_hard(FreezeDumpPolicy* p) {
    if (p->hard_done) {
        ++p->suppressed;
        return 0;
    }
    p->pending = 1;
    return 1;
}

int freeze_dump_policy_observe(FreezeDumpPolicy* p, uint32_t freeze_class, int fatal_set) {
    if (!p || fatal_set) return 0;
    if (dumpable(freeze_class)) {
        p->quiet_samples = 0;
        if (p->in_episode) {
            // Within an episode only an escalation to a hard freeze counts.
            if (freeze_class == FREEZE_HARD && p->episode_class != FREEZE_HARD) {
                p->episode_class = FREEZE_HARD;
                return grant_hard(p);
            }
            return 0;
        }
        p->in_episode = 1;
        p->episode_class = freeze_class;
        if (freeze_class == FREEZE_HARD) return grant_hard(p);
        if (p->other_done) {
            ++p->suppressed;
            return 0;
        }
        p->pending = freeze_class;
        return 1;
    }
    if (freeze_class == FREEZE_NONE && p->in_episode && ++p->quiet_samples >= 20) {
        p->quiet_samples = 0;
        p->episode_class = 0;
        p->in_episode = 0;
    }
    return 0;
}

void freeze_dump_policy_record_result(FreezeDumpPolicy* p, int ok) {
    if (!p || p->pending == 0) return;
    int hard = p->pending == 1;
    if (ok) {
        if (hard)
            p->hard_done = 1;
        else
            p->other_done = 1;
        ++p->dumps_written;
    } else {
        ++p->dump_failures;
        uint32_t& failures = hard ? p->hard_failures : p->other_failures;
        if (++failures >= 3) (hard ? p->hard_done : p->other_done) = 1;
        // The next freeze sample opens a new episode and retries.
        p->in_episode = 0;
        p->episode_class = 0;
        p->quiet_samples = 0;
    }
    p->pending = 0;
}
