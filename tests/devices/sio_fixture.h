// A serial port on a fresh clock and interrupt controller, stepped by the real
// device scheduler, with helpers that drive whole byte exchanges.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "core/interrupts.h"
#include "core/memory.h"
#include "core/psx_cycles.h"
#include "devices/memcard.h"
#include "devices/sio.h"
#include "devices/sio_diag.h"
#include "devices/sio_internal.h"
#include "tests/testkit/spy.h"
#include "tests/testkit/temp_dir.h"

constexpr uint16_t CTRL_SELECT = SIO_CTRL_TX_ENABLE | SIO_CTRL_DTR;
constexpr uint16_t CTRL_SELECT_IRQ = CTRL_SELECT | SIO_CTRL_ACK_IRQ_EN;

// Both memory cards, freshly formatted in a temporary directory.
struct TempSioCard {
    TempDir dir;
    TempSioCard() { memcard_init_slots(dir.path().c_str(), nullptr); }
    ~TempSioCard() { memcard_init_slots(nullptr, nullptr); }
};

struct SioReply {
    uint8_t rx;
    bool ack;
};

class SioTest : public ::testing::Test {
protected:
    void SetUp() override {
        psx_cycles_reset_for_boot();
        interrupts_init();
        i_stat = 0;
        i_mask = 0;
        std::memset(memory_get_ram_ptr(), 0, PSX_RAM_SIZE);
        sio_init();
        spy_clear();
        m_seq0 = sio_get_seq();
    }
    // Bytes exchanged since the test began (the byte count is never reset).
    uint32_t bytes_done() const { return static_cast<uint32_t>(sio_get_seq()) - m_seq0; }
    uint32_t m_seq0 = 0;
    // Moves the clock on by n cycles and lets the scheduler step the devices.
    static void run(uint64_t n) {
        psx_cycle_count += n;
        psx_devices_service_to_now();
    }
    static void ctrl(uint16_t v) { sio_write(SIO_ADDR_CTRL, v); }
    static void select(int port, uint16_t bits = CTRL_SELECT) {
        ctrl(0);
        ctrl(static_cast<uint16_t>(bits | (port ? uint16_t{SIO_CTRL_PORT} : uint16_t{0})));
    }
    static void deselect() { ctrl(0); }
    static bool sio_irq() { return (i_stat >> PSX_IRQ_SIO) & 1; }
    // One byte out and the device's answer: the shift, then the /ACK delay.
    // The /ACK is acknowledged and I_STAT cleared, ready for the next byte.
    static SioReply xfer(uint8_t b) {
        sio_write(SIO_ADDR_DATA, b);
        run(SIO_BYTE_CYCLES + SIO_ACK_DELAY);
        SioReply r{static_cast<uint8_t>(sio_read(SIO_ADDR_DATA)), (sio_peek_stat() & SIO_STAT_ACK) != 0};
        ctrl(static_cast<uint16_t>(sio_peek_ctrl() | SIO_CTRL_ACK));
        i_stat = 0;
        return r;
    }
    // A whole exchange; replies in order.
    static std::vector<uint8_t> exchange(const std::vector<uint8_t>& bytes, std::vector<bool>* acks = nullptr) {
        std::vector<uint8_t> out;
        for (uint8_t b : bytes) {
            SioReply r = xfer(b);
            out.push_back(r.rx);
            if (acks) acks->push_back(r.ack);
        }
        return out;
    }
};
