// SPU register file, sound RAM transfers and the RAM-address interrupt.
#include "core/device_ports.h"
#include "tests/devices/spu_fixture.h"

namespace {

// Checks the register side of the SPU: what reads return, how the FIFO and DMA move data through
// the transfer address, and when a touched address raises the interrupt. Transfer and interrupt
// addresses are written in units of 8 bytes, so 0x100 means 0x800. An interrupt shows in three
// places, bit 9 of i_stat, the flag at SPUSTAT bit 6 and the event ring, and the tests clear
// i_stat by hand to tell a new interrupt from an old one.
bool irq9() { return (i_stat >> 9) & 1; }

// The scheduler's sample event reads SPUCNT where the SPU lends it.
TEST_F(SpuTest, TheLentControlWordIsSpucnt) {
    ASSERT_NE(g_psx_spu_ops.ctrl_word, nullptr);
    for (uint16_t v : {0x0000, 0xC040, 0x8001}) {
        w(0x1AA, v);
        EXPECT_EQ(psx_spu_ctrl_now(), spu_ctrl_read());
        EXPECT_EQ(psx_spu_ctrl_now(), v);
    }
}

TEST_F(SpuTest, RegisterReadsAndIgnoredRanges) {
    w(0x1AA, 0xC0A5);
    // 0xC0A5 has 0x25 in its low six bits; bit 5 repeated at bit 7 adds 0x80, which gives 0xA5.
    EXPECT_EQ(r(0x1AE), 0x00A5u) << "SPUSTAT mirrors SPUCNT bits 5-0 and bit 5 at bit 7";
    g_spu.capture_pos = 0x200;
    g_spu.irq_flag = 1;
    // 0xA5 plus 0x40 for the flag plus 0x800, because position 0x200 is the first byte of the
    // second half of the capture buffer.
    EXPECT_EQ(r(0x1AE), 0x08E5u) << "IRQ flag at bit 6, capture half at bit 11";
    g_spu.endx_latch = 0x00ABCDEFu;
    EXPECT_EQ(r(0x19C), 0xCDEFu);
    EXPECT_EQ(r(0x19E), 0x00ABu);
    w(0x19C, 0x1234);  // stored, no effect
    EXPECT_EQ(r(0x19C), 0xCDEFu);
    g_spu.voices[2].env = 0x1234;
    w(0x2C, 0x7777);
    EXPECT_EQ(r(0x2C), 0x1234u) << "the ADSR volume register reads the envelope";
    w(0x1C4, 0xBEEF);
    EXPECT_EQ(r(0x1C4), 0xBEEFu);

    spy_clear();
    // Reads at this address return a voice's current volume, yet a write leaves no trace event.
    spu_write(0x1F801E00, 0x1111);
    spu_write(0x1F801FFE, 0x1111);
    EXPECT_EQ(spy_count("audio_trace_event"), 0u) << "writes from 0x1F801E00 on are ignored";
    EXPECT_EQ(spu_read(0x1F801E60), 0u);
    EXPECT_EQ(spu_read(0x1F801FFE), 0u);
    w(0x1B0, 0x4321);
    ASSERT_EQ(spy_count("audio_trace_event"), 1u);
    const SpyCall& c = spy_log().back();
    EXPECT_EQ(c.a[0], 1u);  // REG
    EXPECT_EQ(c.a[1], 0x1F801DB0u);
    EXPECT_EQ(c.a[2], 0x4321u);
}

TEST_F(SpuTest, FifoAndDmaTransfers) {
    // FIFO writes store 2 bytes and DMA writes 4, low byte first, and both advance the same
    // address. The 8 bytes therefore lie back to back from 0x1008.
    w(0x1A6, 0x0201);  // 0x1008
    w(0x1A8, 0xBEEF);
    w(0x1A8, 0x1234);
    spu_dma_write(0xA1B2C3D4);
    const uint8_t* ram = spu_get_ram_ptr();
    const uint8_t want[] = {0xEF, 0xBE, 0x34, 0x12, 0xD4, 0xC3, 0xB2, 0xA1};
    EXPECT_EQ(std::vector<uint8_t>(ram + 0x1008, ram + 0x1010), std::vector<uint8_t>(want, want + 8));
    // The writes moved the address on, so it is set back before the data is read again.
    w(0x1A6, 0x0201);
    EXPECT_EQ(spu_dma_read(), 0x1234BEEFu);
    EXPECT_EQ(spu_dma_read(), 0xA1B2C3D4u);
    EXPECT_EQ(g_spu.transfer_addr, 0x1010u);
    EXPECT_EQ(spu_dma_ready(), 1);
}

TEST_F(SpuTest, DmaAtTheEndOfRam) {
    w(0x1A6, 0xFFFF);  // 0x7FFF8
    w(0x1A8, 0x0000);  // 0x7FFFA
    spu_dma_write(0x11223344);
    // The DMA word filled 0x7FFFA to 0x7FFFD, and only 2 bytes of RAM are left for the next one.
    EXPECT_EQ(g_spu.transfer_addr, 0x7FFFEu);
    EXPECT_EQ(spu_get_ram_ptr()[0x7FFFD], 0x11) << "a word ending at the last byte is stored";
    spu_dma_write(0x55667788);
    // 0x7FFFE + 4 is 0x80002, which wraps to 2. The word is dropped whole: neither its first half
    // at the end of RAM nor its second half at 0 is stored.
    EXPECT_EQ(g_spu.transfer_addr, 2u) << "past the end: dropped, and the address wraps";
    EXPECT_EQ(spu_get_ram_ptr()[0x7FFFE], 0);
    EXPECT_EQ(spu_get_ram_ptr()[0], 0);
    g_spu.transfer_addr = 0x7FFFE;
    spu_get_ram_ptr()[0x7FFFE] = 0x99;
    // A read that crosses the end gives 0 even though the byte at 0x7FFFE is set, and the address
    // still moves on.
    EXPECT_EQ(spu_dma_read(), 0u);
    EXPECT_EQ(g_spu.transfer_addr, 2u);
}

TEST_F(SpuTest, IrqRaisedAtOnceByControlAndAddressWrites) {
    struct Case {
        const char* what;
        void (*setup)();
    };
    // Each case writes the same three registers but ends with a different one. The last write
    // completes the match, so it must raise the interrupt without a transfer taking place.
    const Case cases[] = {
        {"SPUCNT write", [] {
             w(0x1A6, 0x100);
             w(0x1A4, 0x100);
             w(0x1AA, 0x40);
         }},
        {"IRQ address write", [] {
             w(0x1A6, 0x100);
             w(0x1AA, 0x40);
             w(0x1A4, 0x100);
         }},
        {"transfer address write", [] {
             w(0x1A4, 0x100);
             w(0x1AA, 0x40);
             w(0x1A6, 0x100);
         }},
    };
    for (const Case& c : cases) {
        spu_init();
        i_stat = 0;
        c.setup();
        EXPECT_TRUE(irq9()) << c.what;
        EXPECT_EQ(spu_event_total(), 1u) << c.what;
        SpuEvent e;
        spu_event_get(&e, 1);
        EXPECT_EQ(e.kind, SPU_EV_IRQ);
        // 0xFF stands for no voice.
        EXPECT_EQ(e.voice, 0xFF);
        EXPECT_EQ(e.address, 0x800u);
    }
}

TEST_F(SpuTest, IrqIsLatchedUntilControlClearsBit6) {
    w(0x1A6, 0x100);
    w(0x1A4, 0x100);
    w(0x1AA, 0x40);
    ASSERT_TRUE(irq9());
    EXPECT_EQ(r(0x1AE) & 0x40, 0x40u);
    i_stat = 0;
    w(0x1A8, 0);  // FIFO write at 0x800: a second match
    // Writing SPUCNT with bit 6 still set keeps the latch, so neither the second match nor this
    // write raises i_stat again.
    w(0x1AA, 0x40);
    EXPECT_FALSE(irq9());
    w(0x1AA, 0x00);
    EXPECT_EQ(r(0x1AE) & 0x40, 0u);
    // The FIFO write left the address at 0x802, so it is put back on the match before bit 6 is set
    // again.
    w(0x1A6, 0x100);
    EXPECT_FALSE(irq9()) << "no check while bit 6 is clear";
    w(0x1AA, 0x40);
    EXPECT_TRUE(irq9());
}

TEST_F(SpuTest, IrqFromTransfersAndVoiceFetches) {
    // DMA: all 4 bytes of the word are checked.
    w(0x1A4, 0x101);  // 0x808
    w(0x1A6, 0x100);
    w(0x1AA, 0x40);
    w(0x1A8, 0);        // 0x800-0x801
    spu_dma_write(0);   // 0x802-0x805
    EXPECT_FALSE(irq9());
    // The word starts at 0x806, so only its upper half holds the interrupt address 0x808. A check
    // of the first address alone would miss it.
    spu_dma_write(0);   // 0x806-0x809
    EXPECT_TRUE(irq9());

    // Voice fetch: the 16 bytes of the block.
    spu_init();
    i_stat = 0;
    w(0x1A4, 0x203);  // 0x1018, inside the second block
    w(0x1AA, 0x40);
    play(0, 0x1000);
    // The first step fetches the block at 0x1000 and 28 steps use up its samples. Step 29 fetches
    // 0x1010 to 0x101F, which contains the interrupt address.
    for (int i = 0; i < 28; ++i) spu_voice_step(0, 0, nullptr);
    EXPECT_FALSE(irq9());
    spu_voice_step(0, 0, nullptr);
    EXPECT_TRUE(irq9());
    SpuEvent e;
    spu_event_get(&e, 1);
    EXPECT_EQ(e.kind, SPU_EV_IRQ);
    EXPECT_EQ(e.address, 0x1018u);
}

}  // namespace
