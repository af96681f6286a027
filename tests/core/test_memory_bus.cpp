/*
 * Pins down the guest memory bus: which region an address reaches at each width, what a store
 * changes there, and which hooks and counters run on the way. Tests call psx_read_* and
 * psx_write_* as guest code would, and use the helpers below to set up or inspect RAM behind the
 * bus. Device accesses end in fakes, whose calls are read back from the spy log. Several counters
 * and trace rings run for the whole process, so those tests compare against a value taken at the
 * start. Tests that lend the bus a pointer to a local take it back before returning.
 */
#include <algorithm>
#include <cstring>
#include <vector>

#include "core/cpu_flags.h"
#include "core/cpu_state.h"
#include "core/diag_hooks.h"
#include "core/dirty_ram.h"
#include "core/exec_port.h"
#include "core/frame_counters.h"
#include "core/interrupts.h"
#include "diag/debug_server.h"
#include "exec/fntrace.h"
#include "tests/core/bus_fixture.h"

namespace {

uint8_t* bus_ram() { return memory_get_ram_ptr(); }

// Copies straight into RAM, so no store hook, counter, dirty page or guard sees it. Tests use it
// to set up a state without setting off what they measure.
void put_ram_word(uint32_t off, uint32_t v) { std::memcpy(bus_ram() + off, &v, 4); }
uint32_t ram_word(uint32_t off) {
    uint32_t v;
    std::memcpy(&v, bus_ram() + off, 4);
    return v;
}

struct DecodeCase {
    uint32_t addr;
    uint32_t width;
    uint32_t expect;
};

// RAM repeats every 2 MB up to 8 MB and shows through KUSEG, KSEG0 and KSEG1. Narrow reads take
// their little-endian lane, zero-extended: the halfword at 6 of the word 0x55667788 at 4 is
// 0x5566, and the byte at 7 is 0x55.
TEST_F(BusTest, DecodesEveryRegionAtEveryWidth) {
    put_ram_word(0, 0x11223344);
    put_ram_word(4, 0x55667788);
    put_ram_word(0x1FFFFC, 0xCAFEF00D);
    std::memcpy(memory_get_scratchpad_ptr() + 0x10, "\xEF\xBE\xAD\xDE", 4);
    const DecodeCase cases[] = {
        {0x00000000, 4, 0x11223344}, {0x80000000, 4, 0x11223344}, {0xA0000000, 4, 0x11223344},
        {0x00200000, 4, 0x11223344}, {0x80600000, 4, 0x11223344}, {0x20000004, 4, 0x55667788},
        {0x80000006, 2, 0x5566},     {0xA0000007, 1, 0x55},       {0x801FFFFC, 4, 0xCAFEF00D},
        {0x1F800010, 4, 0xDEADBEEF}, {0x9F800012, 2, 0xDEAD},     {0xBF800013, 1, 0xDE},
        {0xBFC00000, 4, bios_word(0)}, {0x9FC00000, 4, bios_word(0)}, {0x1FC00000, 4, bios_word(0)},
        {0xBFC7FFFC, 4, bios_word(0x7FFFC)}, {0xBFC00102, 2, bios_word(0x100) >> 16},
        {0x1F000000, 4, 0xFFFFFFFF}, {0x1F000000, 2, 0xFFFF}, {0x1F7FFFFF, 1, 0xFF},  // expansion 1
        {0x1F900000, 4, 0},          {0x1FC80000, 4, 0},          {0x1E000000, 4, 0},
        {0x80F00000, 4, 0},          // GPU-DMA memory not handed out yet
        {0xFFFE0130, 4, 0},          {0xFFFE0000, 4, 0},          {0xC0000000, 1, 0},
        {0x1F802040, 4, 0},          // expansion 2: 0, not open bus
    };
    for (const DecodeCase& c : cases) {
        uint32_t got = c.width == 4 ? psx_read_word(c.addr) : c.width == 2 ? psx_read_half(c.addr) : psx_read_byte(c.addr);
        EXPECT_EQ(got, c.expect) << std::hex << "addr 0x" << c.addr << " width " << c.width;
    }
    // 0xFFFE0000 and 0xC0000000 are counted. The word read of 0xFFFE0130 reaches the cache control
    // register and is not.
    EXPECT_EQ(g_kseg2_ignored_reads, 2u);
}

TEST_F(BusTest, StoresLandInTheirRegionAndRomIgnoresThem) {
    psx_write_word(0x80200010, 0xA1B2C3D4);  // RAM mirror
    EXPECT_EQ(ram_word(0x10), 0xA1B2C3D4u);
    // The halfword replaces the upper half of the word at 0x10, and the byte store after it
    // replaces only the top byte, so each step shows that the neighbouring bytes survive.
    psx_write_half(0xA0000012, 0x12345);    // only the low 16 bits
    EXPECT_EQ(ram_word(0x10), 0x2345C3D4u);
    psx_write_byte(0x00000013, 0x1FF);
    EXPECT_EQ(ram_word(0x10), 0xFF45C3D4u);
    psx_write_word(0x1F8003FC, 0x01020304);
    EXPECT_EQ(psx_read_word(0x9F8003FC), 0x01020304u);
    psx_write_word(0xBFC00000, 0);
    EXPECT_EQ(psx_read_word(0xBFC00000), bios_word(0));
    psx_write_word(0x1F000000, 0);
    EXPECT_EQ(psx_read_word(0x1F000000), 0xFFFFFFFFu);
}

TEST_F(BusTest, AccessesAtTheLastBytesStayInsideRamAndScratchpad) {
    // Only the low half of the word has room before the end of RAM. The halfword read returns that
    // part, and the rest must not wrap round to address 0.
    psx_write_word(0x801FFFFE, 0xAABBCCDD);
    EXPECT_EQ(psx_read_half(0x801FFFFE), 0xCCDDu);
    // Only the lowest byte, 0x44, fits at the last scratchpad address.
    psx_write_word(0x1F8003FF, 0x11223344);
    EXPECT_EQ(psx_read_byte(0x1F8003FF), 0x44u);
    // Nothing spilled into the first bytes of the following region or the mirror start.
    EXPECT_EQ(ram_word(0), 0u);
}

TEST_F(BusTest, CacheControlAndKseg2) {
    EXPECT_EQ(psx_read_word(0xFFFE0130), 0u);
    psx_write_word(0xFFFE0130, 0x0001E988);
    EXPECT_EQ(psx_read_word(0xFFFE0130), 0x0001E988u);
    uint64_t before = g_kseg2_ignored_writes;
    // The register answers to words only. A halfword store counts as an ignored KSEG2 write and
    // leaves the value alone, and a halfword load gives 0.
    psx_write_half(0xFFFE0130, 0);
    EXPECT_EQ(g_kseg2_ignored_writes, before + 1);
    EXPECT_EQ(psx_read_word(0xFFFE0130), 0x0001E988u);
    EXPECT_EQ(psx_read_half(0xFFFE0130), 0u);
}

TEST_F(BusTest, IsolatedCacheDropsStoresButCountsThem) {
    // Bit 16 of the status register isolates the cache, which sends stores to the cache instead of
    // to memory.
    uint32_t sr = 0x00010000;
    memory_set_sr_ptr(&sr);
    uint64_t stores = g_guest_store_count;
    psx_write_word(0x80000100, 1);
    psx_write_half(0x80000104, 1);
    psx_write_byte(0x80000108, 1);
    // Cache control is not memory behind the cache, so this store takes effect even while
    // isolated. It is the fourth in the count below.
    psx_write_word(0xFFFE0130, 0x804);
    EXPECT_EQ(ram_word(0x100), 0u);
    EXPECT_EQ(ram_word(0x104), 0u);
    EXPECT_EQ(ram_word(0x108), 0u);
    EXPECT_EQ(psx_read_word(0xFFFE0130), 0x804u);
    EXPECT_EQ(g_guest_store_count, stores + 4);
    EXPECT_EQ(memory_get_sr(), 0x00010000u);
    // sr is a local, so the bus must let go of it before the test returns. Without a pointer the
    // status reads as 0.
    memory_set_sr_ptr(nullptr);
    EXPECT_EQ(memory_get_sr(), 0u);
}

// Blocks are handed out upward and stay handed out for the life of the process, so the exact
// addresses here need that no earlier test has allocated.
TEST_F(BusTest, ModMemoryAllocation) {
    // Refusals return 0: an alignment that is no power of two, one larger than is granted, and an
    // empty block. An alignment of 0 is accepted by the next call.
    EXPECT_EQ(psx_mod_memory_alloc(16, 3), 0u);
    EXPECT_EQ(psx_mod_memory_alloc(16, 8192), 0u);
    EXPECT_EQ(psx_mod_memory_alloc(0, 4), 0u);
    EXPECT_EQ(psx_mod_memory_alloc(1, 0), 0x9F000000u);
    // One byte is in use, so the offset is rounded up from 1 to 4, and the used part then ends at
    // 8.
    EXPECT_EQ(psx_mod_memory_alloc(4, 4), 0x9F000004u);
    psx_write_word(0x9F000004, 0x12345678);
    EXPECT_EQ(psx_read_word(0x1F000004), 0x12345678u);
    // A word straddling the end of the used part falls through to expansion 1.
    EXPECT_EQ(psx_read_word(0x1F000006), 0xFFFFFFFFu);
    EXPECT_EQ(psx_mod_memory_alloc(0x100000, 1), 0u);  // no room left for that much

    EXPECT_EQ(psx_read_word(0x80F00000), 0u);
    EXPECT_EQ(psx_mod_gpu_dma_memory_alloc(8, 4), 0x80F00000u);
    // The block is 8 bytes long, so this is its last word. The store through KSEG0 must be visible
    // through each alias below.
    psx_write_word(0x80F00004, 0xFEEDFACE);
    for (uint32_t alias : {0x80F00004u, 0xA0F00004u, 0x00F00004u, 0x1FF00004u})
        EXPECT_EQ(psx_read_word(alias), 0xFEEDFACEu) << std::hex << alias;
    // DMA addresses are rounded down to a word, so 6 becomes 4. One byte past the block the
    // address folds into the 2 MB RAM instead: 0xF00008 becomes 0x100008.
    EXPECT_EQ(psx_mod_gpu_dma_resolve_address(0x80F00006), 0xF00004u);
    EXPECT_EQ(psx_mod_gpu_dma_resolve_address(0x80F00008), 0x100008u);  // past the used part: RAM
    EXPECT_EQ(psx_mod_gpu_dma_resolve_address(0x80012347), 0x012344u);
}

TEST_F(BusTest, BiosChecksumIsTheWordSum) {
    uint32_t sum = 0;
    // The sum wraps at 32 bits, as unsigned arithmetic does.
    for (uint32_t o = 0; o < PSX_BIOS_SIZE; o += 4) sum += bios_word(o);
    EXPECT_EQ(memory_get_bios_checksum(), sum);
}

// An image with blocks of zeroes loaded over a full one reads as that image
// everywhere: the zero blocks are not copied, and what the last image left
// there is gone.
TEST_F(BusTest, ASparseImageLoadedOverAFullOneReadsAsItself) {
    std::string sparse(PSX_BIOS_SIZE, '\0');
    // 0x1000 and 0x1FFC are the first and last word of one 4 KB stretch, and 0x7FFFC is the last
    // word of the ROM. The rest stays zero and must hide the fixture's full image.
    for (uint32_t o : {0u, 0x1000u, 0x1FFCu, 0x7FFFCu}) sparse[o] = static_cast<char>(0x40 + (o & 0x3F));
    ASSERT_TRUE(write_file(m_dir.file("sparse.bin"), sparse));
    memory_init(m_dir.file("sparse.bin").c_str());
    uint32_t sum = 0;
    for (uint32_t o = 0; o < PSX_BIOS_SIZE; o += 4) {
        // Only the lowest byte of a word is ever set, so the expected word equals that byte: 0x40
        // at 0 and 0x7C at 0x1FFC.
        const uint32_t expect = static_cast<uint8_t>(sparse[o]);
        ASSERT_EQ(psx_read_word(0xBFC00000u + o), expect) << std::hex << o;
        sum += expect;
    }
    EXPECT_EQ(memory_get_bios_checksum(), sum);
}

TEST_F(BusTest, IstatAcknowledgeAndCauseMirror) {
    CPUState ctx;
    cpu_state_init(&ctx);
    psx_irq_set_cause_ptr(&ctx.cop0[PSX_COP0_CAUSE]);
    // I_MASK has 11 lines, so the upper bits of the store are dropped. Nothing is pending yet, and
    // bit 10 of CAUSE stays clear.
    psx_write_word(0x1F801074, 0xFFFFFFFF);
    EXPECT_EQ(i_mask, 0x7FFu);
    EXPECT_EQ(ctx.cop0[PSX_COP0_CAUSE] & 0x400u, 0u);

    psx_irq_raise(0, 0);
    psx_irq_raise(2, 0);
    EXPECT_EQ(i_stat, 0x5u);
    EXPECT_EQ(ctx.cop0[PSX_COP0_CAUSE] & 0x400u, 0x400u);
    EXPECT_EQ(spy_count("device_trace_note"), 2u);

    psx_write_word(0x1F801070, 0x7FF);  // writing ones clears nothing
    EXPECT_EQ(i_stat, 0x5u);
    uint64_t acks = g_vblank_ack_count;
    // A store ANDs into I_STAT: zeroes acknowledge and ones keep. Clearing bit 0 also counts as
    // one VBlank acknowledge.
    psx_write_word(0x1F801070, 0xFFFFFFFE);  // clears only bit 0
    EXPECT_EQ(i_stat, 0x4u);
    EXPECT_EQ(g_vblank_ack_count, acks + 1);
    psx_write_byte(0x1F801071, 0x00);  // byte lane 1: bits 8-10 only
    EXPECT_EQ(i_stat, 0x4u);
    psx_write_half(0x1F801070, 0xFFFB);
    EXPECT_EQ(i_stat, 0u);
    EXPECT_EQ(ctx.cop0[PSX_COP0_CAUSE] & 0x400u, 0u);

    psx_irq_raise(9, 0);
    // Masking hides the line from CAUSE but does not acknowledge it, so I_STAT still reads 0x200.
    psx_write_word(0x1F801074, 0x1);  // line 9 now masked off
    EXPECT_EQ(ctx.cop0[PSX_COP0_CAUSE] & 0x400u, 0u);
    EXPECT_EQ(psx_read_word(0x1F801070), 0x200u);
    EXPECT_EQ(psx_read_half(0x1F801076), 0u);
    // CAUSE lives in the local ctx, so the mirror must be detached before it goes out of scope.
    psx_irq_set_cause_ptr(nullptr);
}

TEST_F(BusTest, ImaskByteStoreAndSerialPortHold) {
    // The I_MASK counters and trace run for the whole process: count from here.
    const uint32_t cleared0 = memory_get_imask_bit7_clear_count(), set0 = memory_get_imask_bit7_set_count();
    uint32_t idx0 = 0, count0 = 0;
    memory_get_imask_trace(&idx0, &count0);

    psx_write_word(0x1F801074, 0x7FF);
    // The byte store replaces bits 0 to 7 only and leaves 0x700. That clears bit 7, which is the
    // one clear counted.
    psx_write_byte(0x1F801074, 0);
    EXPECT_EQ(i_mask, 0x700u);
    EXPECT_EQ(memory_get_imask_bit7_clear_count() - cleared0, 1u);

    psx_write_word(0x1F801074, 0x0FF);
    EXPECT_EQ(memory_get_imask_bit7_set_count() - set0, 2u);  // set by the first word store, then again
    fake_devices().sio_hold_imask_bit7 = 1;
    i_stat = 0;
    psx_write_byte(0x1F801074, 0);
    EXPECT_EQ(i_mask, 0x080u);
    EXPECT_EQ(i_stat & 0x80u, 0x80u);
    EXPECT_EQ(memory_get_imask_bit7_clear_count() - cleared0, 1u);

    uint32_t idx = 0, count = 0;
    const ImaskTraceRecord* ring = memory_get_imask_trace(&idx, &count);
    // The ring's count stops at its size while the index wraps, so both are checked in that form.
    // Four I_MASK stores were made since the snapshot.
    EXPECT_EQ(count, std::min(count0 + 4, PSX_IMASK_TRACE_SIZE));
    EXPECT_EQ(idx, (idx0 + 4) % PSX_IMASK_TRACE_SIZE);
    // idx is the next free slot. The size is added before subtracting 1 so that an index of 0
    // leads to the last slot rather than wrapping below zero.
    const ImaskTraceRecord& last = ring[(idx + PSX_IMASK_TRACE_SIZE - 1) % PSX_IMASK_TRACE_SIZE];
    EXPECT_EQ(last.old_mask, 0x0FFu);
    EXPECT_EQ(last.new_mask, 0x080u);
    EXPECT_EQ(last.width_bits, 8);
    EXPECT_EQ(last.bit7_cleared, 0);
    // The card handoff runs after each of the four mask stores, also the one that was held.
    EXPECT_EQ(spy_count("sio_card_handoff_on_imask"), 4u);
}

TEST_F(BusTest, OpenBusAndPortWidths) {
    uint64_t reads = g_io_openbus_reads, writes = g_io_openbus_writes;
    // Four reads add only three to the count, because the word at 0x1F801802 is answered by the
    // CD-ROM port.
    EXPECT_EQ(psx_read_half(0x1F801810), 0u);
    EXPECT_EQ(psx_read_byte(0x1F801C00), 0u);
    EXPECT_EQ(psx_read_word(0x1F801802), fake_disc().cdrom_read_value);
    EXPECT_EQ(psx_read_word(0x1F801840), 0u);  // unassigned port
    EXPECT_EQ(g_io_openbus_reads, reads + 3);
    // Of these two only the halfword counts as open bus; a word in expansion 2 simply reads 0.
    EXPECT_EQ(psx_read_word(0x1F802040), 0u);
    EXPECT_EQ(psx_read_half(0x1F802040), 0u);
    EXPECT_EQ(g_io_openbus_reads, reads + 4);
    psx_write_half(0x1F801814, 1);
    psx_write_byte(0x1F801C00, 1);
    psx_write_word(0x1F802041, 1);  // expansion 2 word: ignored, not counted
    EXPECT_EQ(g_io_openbus_writes, writes + 2);
}

TEST_F(BusTest, RegistersStoredAndReadBack) {
    psx_write_word(0x1F801000, 0x1F000000);
    // Halfword and byte stores merge into one register word: 0xBEEF in the upper half, 0x42 in
    // byte 1 and an untouched byte 0 give 0xBEEF4200.
    psx_write_half(0x1F801006, 0xBEEF);
    psx_write_byte(0x1F801005, 0x42);
    EXPECT_EQ(psx_read_word(0x1F801004), 0xBEEF4200u);
    EXPECT_EQ(psx_read_byte(0x1F801007), 0xBEu);
    psx_write_word(0x1F801060, 0x00000B88);
    // Only byte 1 changes, so 0x0B88 becomes 0x0C88.
    psx_write_byte(0x1F801061, 0x0C);
    EXPECT_EQ(psx_read_word(0x1F801060), 0x00000C88u);
    EXPECT_EQ(psx_read_half(0x1F801062), 0u);
}

TEST_F(BusTest, IoAccessesSyncDevicesAndReachTheirHandlers) {
    uint64_t mmio = g_mmio_access_count;
    fake_gpu().gpustat = 0x1C000000;
    EXPECT_EQ(psx_read_word(0x1F801814), 0x1C000000u);
    psx_write_word(0x1F801810, 0xE1000000);
    psx_write_word(0x1F801814, 0x03000000);
    psx_write_half(0x1F801C02, 0x12345);
    psx_write_byte(0x1F801042, 0x1AB);
    psx_write_byte(0x1F801801, 0x19);
    // One load and five stores, each counted once whatever its width.
    EXPECT_EQ(g_mmio_access_count, mmio + 6);
    std::vector<std::string> names = spy_names({"gpu_set_gp0_source", "gpu_write_gp0", "gpu_write_gp1", "spu_write",
                                                "sio_write", "cdrom_write"});
    std::vector<std::string> want = {"gpu_set_gp0_source", "gpu_write_gp0", "gpu_write_gp1", "spu_write", "sio_write",
                                     "cdrom_write"};
    // The GP0 source must be set before the word is written, so the order of the calls matters as
    // well as their presence.
    EXPECT_EQ(names, want);
    for (const SpyCall& c : spy_log()) {
        if (c.fn == "gpu_set_gp0_source") {
            // With no copy loop running, the source is the port address itself.
            EXPECT_EQ(c.a[0], 0x1F801810u);
        }
        if (c.fn == "gpu_write_gp0") {
            EXPECT_EQ(c.a[0], 0xE1000000u);
        }
        if (c.fn == "spu_write") {
            // Values are cut to the width of the store before a handler sees them: 0x12345 arrives
            // as 0x2345, and the serial port's 0x1AB as 0xAB.
            EXPECT_EQ(c.a[1], 0x2345u);
        }
        if (c.fn == "sio_write") {
            // The serial port gets the register's base address, so the store to 0x1F801042 arrives
            // as 0x1F801040.
            EXPECT_EQ(c.a[0], 0x1F801040u);
            EXPECT_EQ(c.a[1], 0xABu);
        }
        if (c.fn == "cdrom_write") {
            EXPECT_EQ(c.a[0], 0x1F801801u);
            EXPECT_EQ(c.a[1], 0x19u);
        }
    }
}

TEST_F(BusTest, Gp0SourceOfTheBiosCopyLoop) {
    CPUState ctx;
    cpu_state_init(&ctx);
    // At this store address the source is taken from register 4, made physical and moved back one
    // word: 0x80123458 gives 0x123454.
    ctx.gpr[4] = 0x80123458;
    debug_cpu_ptr = &ctx;
    g_debug_last_store_pc = 0xBFC38B1C;
    psx_write_word(0x1F801810, 0x01000000);
    // ctx is a local and the store address is global; left set, they would reach into later tests.
    debug_cpu_ptr = nullptr;
    g_debug_last_store_pc = 0;
    ASSERT_GE(spy_count("gpu_set_gp0_source"), 1u);
    for (const SpyCall& c : spy_log())
        if (c.fn == "gpu_set_gp0_source") {
            EXPECT_EQ(c.a[0], 0x123454u);
        }
}

TEST_F(BusTest, RamStoreRunsItsHooksInOrder) {
    g_debug_last_store_pc = 0x80010000;
    // An idle store trace is not called at all.
    psx_write_word(0x80000F00, 0x1);
    psx_write_byte(0x1F800010, 0x2);
    (void)psx_read_word(0x1F801070);
    psx_write_word(0x1F801074, 0x0);
    EXPECT_EQ(spy_count("debug_server_trace_write_check"), 0u);
    EXPECT_EQ(spy_count("debug_server_trace_mmio_read") + spy_count("debug_server_trace_mmio_write"), 0u);
    spy_clear();
    // Only the store-trace hook depends on this switch, so it is on for just the one store whose
    // hook order is checked.
    psx_trace_writes_set(1);
    psx_write_word(0x80000F00, 0x12345678);
    psx_trace_writes_set(0);
    std::vector<std::string> names =
        spy_names({"debug_server_trace_write_check", "parity_trace_note_write", "card_data_writes_check"});
    std::vector<std::string> want = {"debug_server_trace_write_check", "parity_trace_note_write",
                                     "card_data_writes_check"};
    EXPECT_EQ(names, want);
    for (const SpyCall& c : spy_log()) {
        if (c.fn == "parity_trace_note_write") {
            // The parity hook is handed the address of the storing instruction, and the card hook
            // below gets the stored value.
            EXPECT_EQ(c.a[2], 0x80010000u);
        }
        if (c.fn == "card_data_writes_check") {
            EXPECT_EQ(c.a[1], 0x12345678u);
        }
    }
    g_debug_last_store_pc = 0;
}

TEST_F(BusTest, KernelStoresMarkPagesDirtyOnce) {
    uint32_t gen = g_dirty_ram_code_gen;
    psx_write_word(0x80003000, 1);
    // Pages are 4 KB, so 0x3000 is page 3 and sets bit 3. The generation moves only when a page
    // turns dirty, and the second store to the same page leaves it alone.
    EXPECT_EQ(dirty_ram_get_bitmap_word(0), 1u << 3);
    EXPECT_EQ(g_dirty_ram_code_gen, gen + 1);
    psx_write_byte(0x80003004, 1);
    EXPECT_EQ(g_dirty_ram_code_gen, gen + 1);
    psx_write_word(0x80014000, 1);  // page 20: above the kernel area
    EXPECT_EQ(dirty_ram_get_bitmap_word(0), 1u << 3);
    EXPECT_EQ(g_dirty_ram_code_gen, gen + 1);
}

TEST_F(BusTest, D44RingRecordsWordStores) {
    const uint64_t seq0 = trace_ring_total(g_d44_ring);  // the ring runs for the whole process
    // The old value is planted behind the bus, so it leaves no record of its own and must turn up
    // as prev.
    put_ram_word(0x79D44, 7);
    psx_write_word(0x80079D44, 9);
    psx_write_half(0x80079D44, 1);  // only word stores are recorded
    ASSERT_EQ(trace_ring_total(g_d44_ring) - seq0, 1u);
    // Records are looked up by running number, so the first one made after the snapshot sits at
    // seq0.
    EXPECT_EQ(trace_ring_at(g_d44_ring, seq0)->value, 9u);
    EXPECT_EQ(trace_ring_at(g_d44_ring, seq0)->prev, 7u);
}

TEST_F(BusTest, GuardsDropStoresOnlyAfterGameStart) {
    // The guards look at the storing instruction's address as well as the target. This one covers
    // word stores to address 0.
    g_debug_last_store_pc = 0x80012434;
    psx_write_word(0x80000000, 0xAAAA);
    EXPECT_EQ(ram_word(0), 0xAAAAu);  // before game start the store lands
    fntrace_mark_game_started(nullptr);
    EXPECT_EQ(ram_word(0), 0u);  // the start clears the low boot scratch
    psx_write_word(0x80000000, 0xBBBB);
    EXPECT_EQ(ram_word(0), 0u);
    psx_write_byte(0x80000000, 0xCC);  // byte stores are not guarded
    EXPECT_EQ(ram_word(0), 0xCCu);
    g_debug_last_store_pc = 0xBFC10A00;
    // For this second store address the word at 0xC is guarded, while its neighbour at 0x10 is
    // written as usual.
    psx_write_word(0x8000000C, 5);
    psx_write_word(0x80000010, 6);
    EXPECT_EQ(ram_word(0xC), 0u);
    EXPECT_EQ(ram_word(0x10), 6u);
    g_debug_last_store_pc = 0;
}

// A delivered memory-card event block at a, and the BIOS about to re-arm it.
constexpr uint32_t k_card_evcb = 0x9000;
// The final store tries to replace the status 0x4000 with 0x2000, so the word left in RAM tells
// whether the guard acted. g_debug_last_store_pc stays set for further stores, and the caller must
// clear it.
void rearm_delivered_card_event() {
    fntrace_mark_game_started(nullptr);
    put_ram_word(k_card_evcb - 4, 0xF0000011);
    put_ram_word(k_card_evcb, 0x4000);
    put_ram_word(k_card_evcb + 4, 0x2000);
    put_ram_word(k_card_evcb + 8, 0x2000);
    g_debug_last_store_pc = 0xBFC117E4;
    psx_write_word(0x80000000 + k_card_evcb, 0x2000);
}

// The card event guard needs its switch.
class BusCardGuardEnv : public BusTest {};

TEST_F(BusCardGuardEnv, RearmOfDeliveredCardEventIsDropped) {
    rearm_delivered_card_event();
    EXPECT_EQ(ram_word(k_card_evcb), 0x4000u);
    // The status is still 0x4000 and the store address unchanged, so the changed spec alone lets
    // the second store land.
    put_ram_word(k_card_evcb + 4, 0x3);  // not a card event spec
    psx_write_word(0x80000000 + k_card_evcb, 0x2000);
    EXPECT_EQ(ram_word(k_card_evcb), 0x2000u);
    g_debug_last_store_pc = 0;
}

TEST_F(BusTest, CardEventGuardIsOffByDefault) {
    rearm_delivered_card_event();
    EXPECT_EQ(ram_word(k_card_evcb), 0x2000u);
    g_debug_last_store_pc = 0;
}

// A block read gives the bytes that byte loads give: plain memory copied at
// once, runs that end at a region's end or wrap at 32 bits, and the regions
// with effects (KSEG2, I/O) read byte by byte through the bus.
TEST_F(BusTest, BlockReadsGiveWhatByteLoadsGive) {
    // The multiplier is odd, so no two RAM words are alike and a copy from a wrong offset shows
    // up.
    for (uint32_t i = 0; i < PSX_RAM_SIZE; i += 4) put_ram_word(i, i * 2654435761u);
    for (uint32_t i = 0; i < PSX_SCRATCHPAD_SIZE; ++i) memory_get_scratchpad_ptr()[i] = static_cast<uint8_t>(i ^ 0x5A);
    // The last range reads 80 bytes from this 64-byte block, so it runs 16 bytes past the block's
    // end.
    const uint32_t mod = psx_mod_memory_alloc(64, 4);  // mod memory stays handed out across tests
    ASSERT_NE(mod, 0u);
    psx_write_word(mod, 0x0BADCAFE);
    struct Range {
        uint32_t addr, count;
    };
    const Range ranges[] = {
        {0x80000000, PSX_RAM_SIZE}, {0x801FFFF0, 32},  // into the next mirror
        {0x807FFFF0, 32},                             // out of the mirrors into nothing
        {0x1F7FFFF0, 32},                             // expansion 1 into the scratchpad
        {0x1F8003F0, 48},                             // scratchpad end, nothing, then I/O
        {0xBFC7FFF0, 32},                             // ROM end into nothing
        {mod, 80},                                    // mod memory past its used part
        {0xFFFFFFF0, 32},                             // KSEG2 wrapping to RAM
        {0x00000003, 0},
    };
    std::vector<uint8_t> got, want;
    for (const Range& r : ranges) {
        want.resize(r.count);
        for (uint32_t i = 0; i < r.count; ++i) want[i] = static_cast<uint8_t>(psx_read_byte(r.addr + i));
        // Taken after the byte loads, which raise the counter themselves, so the difference
        // belongs to the block read alone.
        const uint64_t kseg2_reads = g_kseg2_ignored_reads;
        // The filler makes a byte the block read failed to write stand out, unless 0xEE is the
        // expected value.
        got.assign(r.count, 0xEE);
        psx_read_bytes(r.addr, got.data(), r.count);
        EXPECT_TRUE(got == want) << std::hex << "at 0x" << r.addr;
        if (r.addr == 0xFFFFFFF0u) {
            // The range starts 16 bytes below the 32-bit wrap. Only those count as KSEG2, and the
            // other 16 come from RAM at 0.
            EXPECT_EQ(g_kseg2_ignored_reads - kseg2_reads, 16u) << "KSEG2 counts each byte";
        }
    }
}

// While the load/store log replays, every byte comes from the replay, as a
// byte load's would.
uint32_t replayed_byte(uint32_t address, uint32_t size, uint32_t) { return size == 1 ? (address ^ 0xA5u) & 0xFF : 0; }

TEST_F(BusTest, BlockReadsDuringAReplayTakeTheReplaysBytes) {
    PsxExecPort port;
    port.ls_read = replayed_byte;
    psx_exec_port_install(&port);
    g_ls_mode = 2;
    uint8_t got[16];
    psx_read_bytes(0x80000100, got, sizeof got);
    // Replay ends before the port is removed, so no access can ask for a replayed value without
    // one. port is a local and must not stay installed.
    g_ls_mode = 0;
    psx_exec_port_install(nullptr);
    for (uint32_t i = 0; i < sizeof got; ++i) EXPECT_EQ(got[i], static_cast<uint8_t>((0x80000100u + i) ^ 0xA5u)) << i;
}

}  // namespace
