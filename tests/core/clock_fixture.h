// Shared set-up of the clock tests: a booted clock with nothing pending, and a
// CPUState with no load in flight.
#pragma once
#include <gtest/gtest.h>

#include "core/cpu_state.h"
#include "core/psx_cycles.h"
#include "exec/ls_shadow.h"
#include "tests/testkit/spy.h"

class ClockTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_event_step_conservative = 0;
        g_ls_replay_active = 0;
        psx_cyc_unusual_update();
        g_ls_mode = 0;
        psx_load_unusual_update();
        psx_cycles_reset_for_boot();
        ctx = CPUState{};
        ctx.ld_pending_reg = PSX_LD_NO_REG;
        spy_clear();
    }
    // Guest time as running code sees it (clock + batch + local counter).
    static uint64_t now() { return psx_get_cycle_count(); }
    // Cycles the call charges.
    template <class F>
    static uint64_t cost(F&& f) {
        uint64_t before = now();
        f();
        return now() - before;
    }
    CPUState ctx{};
};
