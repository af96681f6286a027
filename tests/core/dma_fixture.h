// A memory bus, a freshly initialised DMA controller and register helpers.
#pragma once
#include <cstring>
#include <vector>

#include "core/dma.h"
#include "core/dma_diag.h"
#include "core/interrupts.h"
#include "tests/core/bus_fixture.h"

namespace dma_test {

constexpr uint32_t DPCR = 0x1F8010F0u;
constexpr uint32_t DICR = 0x1F8010F4u;
constexpr uint32_t MADR(int ch) { return 0x1F801080u + 0x10u * ch; }
constexpr uint32_t BCR(int ch) { return MADR(ch) + 4; }
constexpr uint32_t CHCR(int ch) { return MADR(ch) + 8; }

constexpr uint32_t START = 1u << 24;
constexpr uint32_t FROM_RAM = 1u;
constexpr uint32_t STEP_BACK = 2u;
constexpr uint32_t SYNC_BLOCK = 1u << 9;
constexpr uint32_t SYNC_LL = 2u << 9;
// A linked-list node header: word count and the next node.
constexpr uint32_t header(uint32_t next, uint32_t count) { return (count << 24) | (next & 0xFFFFFF); }
constexpr uint32_t IRQ3 = 1u << 3;
constexpr uint32_t DPCR_ALL_ON = 0x07654321u | 0x08888888u;  // reset priorities, every channel enabled

inline uint32_t ram_word(uint32_t off) {
    uint32_t v;
    std::memcpy(&v, memory_get_ram_ptr() + off, 4);
    return v;
}
inline void put_ram_word(uint32_t off, uint32_t v) { std::memcpy(memory_get_ram_ptr() + off, &v, 4); }

inline void start(int ch, uint32_t madr, uint32_t bcr, uint32_t chcr) {
    dma_write(MADR(ch), madr);
    dma_write(BCR(ch), bcr);
    dma_write(CHCR(ch), chcr | START);
}
inline bool busy(int ch) { return dma_read(CHCR(ch)) & START; }
inline bool flagged(int ch) { return (dma_read(DICR) >> (24 + ch)) & 1u; }
// Enable the channel's completion flag and the master enable.
inline void enable_irq(int ch) { dma_write(DICR, (1u << 23) | (1u << (16 + ch))); }

// Argument `arg` of every logged call of fn, in order.
inline std::vector<uint32_t> calls_of(const char* fn, int arg) {
    std::vector<uint32_t> out;
    for (const SpyCall& c : spy_log())
        if (c.fn == fn) out.push_back(static_cast<uint32_t>(c.a[arg]));
    return out;
}

// Steps the controller the way the clock does: exactly to each next event.
inline uint32_t run_until_idle(uint32_t budget) {
    uint32_t spent = 0;
    while (spent < budget) {
        uint32_t n = dma_cycles_to_internal_event();
        if (n == 0xFFFFFFFFu) break;
        if (n == 0) n = 1;
        dma_advance(n);
        spent += n;
    }
    return spent;
}

}  // namespace dma_test

class DmaTest : public BusTest {
protected:
    void SetUp() override {
        BusTest::SetUp();
        dma_init();
        dma_write(dma_test::DPCR, dma_test::DPCR_ALL_ON);
        spy_clear();
    }
};
