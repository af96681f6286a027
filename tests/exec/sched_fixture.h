// Guest kernel thread tables in RAM for the scheduler tests: a process control
// block naming the current thread and an array of four TCBs.
#pragma once
#include "exec/psx_scheduler.h"
#include "tests/exec/dispatch_fixture.h"

constexpr uint32_t k_pcb = 0x80008000, k_tcbs = 0x80008100, k_tcb_bytes = 4 * 192;
constexpr uint32_t k_tcb0 = k_tcbs, k_tcb1 = k_tcbs + 192;

class SchedTest : public DispatchTest {
protected:
    void SetUp() override {
        DispatchTest::SetUp();
        g_sched_escape = SchedEscape{};
        g_sched_return_tcb = 0;
        g_in_scheduler_run = 0;
        trace_ring_clear(g_thread_ctx_ring);
    }
    // Tables with tcb current; every TCB runnable and resuming at pc[i].
    static void kernel_tables(uint32_t current, std::initializer_list<uint32_t> pcs) {
        psx_write_word(0x108, k_pcb);
        psx_write_word(k_pcb, current);
        psx_write_word(0x110, k_tcbs);
        psx_write_word(0x114, k_tcb_bytes);
        uint32_t t = k_tcbs;
        for (uint32_t pc : pcs) {
            psx_write_word(t, PSX_TCB_STATUS_RUNNABLE);
            psx_write_word(t + PSX_TCB_PC, pc);
            t += 192;
        }
    }
    static uint32_t tcb_word(uint32_t tcb, uint32_t off) { return psx_read_word(tcb + off); }
};
