// Guest BIOS threads over a small word RAM: kernel tables at 0x108/0x110/0x114,
// a PCB at 0x1000, TCBs from 0x2000, and a test back-end whose dispatch runs
// host functions registered per guest address as the threads' code.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <string>

#include "core/cpu_state.h"
#include "exec/psx_bios_backend.h"
#include "exec/psx_fiber.h"
#include "exec/psx_scheduler.h"

namespace fiber_fixture {

constexpr uint32_t k_pcb = 0x1000, k_tcbs = 0x2000, k_threads = 40;
inline uint32_t g_ram[0x10000 / 4];
inline std::map<uint32_t, void (*)(CPUState*)> g_code;
inline std::string g_log;

inline uint32_t rd(uint32_t a) { return g_ram[(a & 0xFFFF) >> 2]; }
inline void wr(uint32_t a, uint32_t v) { g_ram[(a & 0xFFFF) >> 2] = v; }

inline void dispatch(CPUState* ctx, uint32_t address) {
    auto it = g_code.find(address);
    if (it != g_code.end()) it->second(ctx);
}
inline void dispatch_call(CPUState*, uint32_t, uint32_t) {}

inline const PsxBiosImage k_image{};
inline const PsxBiosBackend k_backend{&k_image, dispatch, dispatch_call, nullptr, 0, nullptr};

inline uint32_t tcb(uint32_t i) { return k_tcbs + i * PSX_TCB_SIZE; }

// A change-thread call made by guest code: ra is where the caller goes on.
inline int change_thread(CPUState* ctx, uint32_t target, uint32_t ra) {
    ctx->gpr[31] = ra;
    return psx_fiber_change_thread(ctx, target);
}

class FiberTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::memset(g_ram, 0, sizeof g_ram);
        g_code.clear();
        g_log.clear();
        std::memset(&m_ctx, 0, sizeof m_ctx);
        m_ctx.mem_read_word = rd;
        m_ctx.mem_write_word = wr;
        wr(PSX_KT_PCB, k_pcb);
        wr(PSX_KT_TCB_ARRAY, k_tcbs);
        wr(PSX_KT_TCB_ARRAY_SIZE, k_threads * PSX_TCB_SIZE);
        ASSERT_EQ(psx_bios_activate(&k_backend), 1);
        psx_fiber_slots_reset();
    }
    // A runnable thread i that starts at pc with r16 = s0.
    void thread(uint32_t i, uint32_t pc, uint32_t s0) {
        wr(tcb(i), PSX_TCB_STATUS_RUNNABLE);
        wr(tcb(i) + PSX_TCB_PC, pc);
        wr(tcb(i) + PSX_TCB_REGS + 16 * 4, s0);
    }
    void run_as(uint32_t i) { wr(k_pcb, tcb(i)); }
    // No host thread took part in a switch (the first switch would also make the main fiber).
    static int slots_in_use() {
        int n = 0;
        for (uint32_t i = 0; i < PSX_FIBER_SLOTS; ++i) n += psx_fiber_slot(i)->in_use;
        return n;
    }
    CPUState m_ctx;
};

}  // namespace fiber_fixture
