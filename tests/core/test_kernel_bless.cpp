/*
 * Exercises the check that lets compiled kernel code run only while the kernel body in RAM still
 * equals its copy in the BIOS ROM. The fixture activates a back end with a small table of bodies,
 * copies the ROM window into RAM and notes the running counters. Tests then ask
 * psx_kernel_bless_dispatchable about an entry, which verifies its body once and keeps the
 * verdict. Stores, range notes, restores and a new activation make it forget verdicts. The results
 * show in the answers and in the counters that stats returns.
 */
#include <cstring>
#include <vector>

#include "core/dirty_ram.h"
#include "core/kernel_bless.h"
#include "exec/psx_bios_backend.h"
#include "tests/core/bus_fixture.h"

namespace {

constexpr uint32_t k_lo = 0x500, k_hi = 0x4BA0, k_rom_off = 0x1E4D4;

// A kernel-body table in the shape the generator emits: sorted entries, several
// entries sharing one body.
const PsxBiosKernelBody k_rows[] = {
    {0x540, 0x540, 0x6F8}, {0x548, 0x540, 0x6F8}, {0x554, 0x540, 0x6F8},
    {0x700, 0x700, 0x800}, {0x4800, 0x4800, 0x4804},
    {0x4B00, 0x4B00, 0x4C00},  // body runs past the window: has no ROM copy
};

// Only the window and its ROM offset differ between tests; the other fields stay fixed.
PsxBiosImage image_with(uint32_t lo, uint32_t hi, uint32_t rom_off) {
    return PsxBiosImage{lo, hi, rom_off, 0x30000, 0, 0x80000, 0, 0, "", "TEST", 1};
}

class KernelBlessTest : public BusTest {
protected:
    void SetUp() override {
        BusTest::SetUp();
        activate(image_with(k_lo, k_hi, k_rom_off), k_rows, sizeof k_rows / sizeof k_rows[0]);
        // The BIOS copies its kernel body from ROM to RAM.
        std::memcpy(memory_get_ram_ptr() + k_lo, memory_get_bios_ptr() + k_rom_off, k_hi - k_lo);
        // The hit, verify and invalidation counters run for the whole process.
        psx_kernel_bless_stats(&m_base);
    }
    // The back end holds pointers to m_image and the rows, so both structs live in the fixture,
    // and a caller's rows must outlive the queries that use them. A failed ASSERT here returns
    // from this helper only.
    void activate(const PsxBiosImage& image, const PsxBiosKernelBody* rows, uint32_t count) {
        m_image = image;
        m_backend = PsxBiosBackend{&m_image, nullptr, nullptr, rows, count, nullptr};
        ASSERT_EQ(psx_bios_activate(&m_backend), 1);
    }
    // The counters since SetUp, the verdicts as they stand.
    KernelBlessStats stats() const {
        KernelBlessStats s{};
        psx_kernel_bless_stats(&s);
        s.native_hits -= m_base.native_hits;
        s.verifies -= m_base.verifies;
        s.invalidations -= m_base.invalidations;
        return s;
    }
    KernelBlessStats m_base{};
    PsxBiosImage m_image{};
    PsxBiosBackend m_backend{};
};

TEST_F(KernelBlessTest, VerifiesOnceAndCachesTheVerdict) {
    EXPECT_EQ(psx_kernel_bless_dispatchable(0x540), 1);
    EXPECT_EQ(stats().verifies, 1u);
    EXPECT_EQ(psx_kernel_bless_dispatchable(0x540), 1);
    KernelBlessStats s = stats();
    EXPECT_EQ(s.verifies, 1u);
    EXPECT_EQ(s.native_hits, 2u);
    EXPECT_EQ(s.blessed, 1u);
    EXPECT_EQ(s.rows, 6u);
}

TEST_F(KernelBlessTest, OnlyEntriesInsideTheWindowAnswer) {
    // In turn: inside a body but not an entry, one byte below the window, its exclusive end, a
    // KSEG0 alias of a real entry, and the end of the 2 MB RAM. None costs a verify, so the one
    // counted below belongs to 0x4800.
    for (uint32_t addr : {0x544u, 0x4FFu, 0x4BA0u, 0x80000540u, 0x200000u})
        EXPECT_EQ(psx_kernel_bless_dispatchable(addr), 0) << std::hex << addr;
    EXPECT_EQ(psx_kernel_bless_dispatchable(0x4800), 1);
    EXPECT_EQ(stats().verifies, 1u);
}

TEST_F(KernelBlessTest, StoreForgetsTheVerdictsOfBodiesThatContainIt) {
    EXPECT_EQ(psx_kernel_bless_dispatchable(0x540), 1);
    EXPECT_EQ(psx_kernel_bless_dispatchable(0x548), 1);
    EXPECT_EQ(psx_kernel_bless_dispatchable(0x700), 1);
    uint8_t old = memory_get_ram_ptr()[0x600];
    // The store must go through the bus for the verdicts to be dropped, and its KSEG0 address has
    // to match the table's physical ones. Flipping one bit is enough to break the shared body
    // 0x540 to 0x6F8.
    psx_write_byte(0x80000600, old ^ 1);
    KernelBlessStats s = stats();
    EXPECT_EQ(s.invalidations, 2u);  // 0x540 and 0x548 had verdicts; 0x554 had none
    EXPECT_EQ(s.blessed, 1u);        // 0x700 keeps its verdict
    EXPECT_EQ(psx_kernel_bless_dispatchable(0x554), 0);
    EXPECT_EQ(psx_kernel_bless_dispatchable(0x540), 0);
    s = stats();
    EXPECT_EQ(s.mismatched, 2u);
    // Three verifies came before the store and two after it.
    EXPECT_EQ(s.verifies, 5u);
    psx_write_byte(0x80000600, old);  // mismatched rows are forgotten too and verified again
    EXPECT_EQ(stats().invalidations, 4u);
    EXPECT_EQ(psx_kernel_bless_dispatchable(0x540), 1);
    EXPECT_EQ(psx_kernel_bless_dispatchable(0x554), 1);
}

TEST_F(KernelBlessTest, RangeNotesForgetEveryVerdictWhenTheyTouchTheWindow) {
    struct Case {
        uint32_t a, len;
        bool forgets;
    };
    // The first case touches neither blessed body but still drops both verdicts: a range note
    // works on the whole window, while a store looks at single bodies. The others probe the edges:
    // a range from 0 must reach past 0x500 to count, and one starting at 0x4BA0 is already
    // outside.
    const Case cases[] = {
        {0x4000, 0x10, true},      {0x4B9F, 1, true},        {0x0, 0x501, true},
        {0x4BA0, 0x100, false},    {0x0, 0x500, false},      {0x600, 0, false},
        {0xFFFFFF00, 0x200, false},  // saturates at the top of the address space
    };
    uint64_t inval = 0;
    for (const Case& c : cases) {
        ASSERT_EQ(psx_kernel_bless_dispatchable(0x540), 1);
        ASSERT_EQ(psx_kernel_bless_dispatchable(0x700), 1);
        psx_kernel_bless_note_range(c.a, c.len);
        // Both entries hold a verdict at this point, so a note that forgets adds two. Otherwise
        // the verdicts stay and the next pass finds them cached.
        if (c.forgets) inval += 2;
        EXPECT_EQ(stats().invalidations, inval) << std::hex << c.a;
        EXPECT_EQ(stats().blessed, c.forgets ? 0u : 2u) << std::hex << c.a;
    }
    dirty_ram_mark_executable_range(0x700, 4);  // DMA or a mod reloads kernel code
    EXPECT_EQ(stats().blessed, 0u);
}

TEST_F(KernelBlessTest, RestoresClearVerdictsWithoutCountingThem) {
    EXPECT_EQ(psx_kernel_bless_dispatchable(0x540), 1);
    psx_kernel_bless_resync_after_restore();
    EXPECT_EQ(stats().blessed, 0u);
    EXPECT_EQ(psx_kernel_bless_dispatchable(0x540), 1);
    // The second way of restoring must clear the fresh verdict too. Two verifies with no
    // invalidations show that both clears took effect uncounted.
    overlay_watch_invalidate_after_ram_restore();
    KernelBlessStats s = stats();
    EXPECT_EQ(s.blessed, 0u);
    EXPECT_EQ(s.invalidations, 0u);
    EXPECT_EQ(s.verifies, 2u);
}

TEST_F(KernelBlessTest, NotesBeforeSetUpDoNothing) {
    psx_write_byte(0x80000600, 0);
    // The range covers the whole RAM, but no entry has been queried since activation, so there is
    // no verdict to drop.
    psx_kernel_bless_note_range(0, 0x200000);
    EXPECT_EQ(stats().invalidations, 0u);
}

TEST_F(KernelBlessTest, BodyOutsideTheWindowNeverBlesses) {
    // The entry lies inside the window, so its row is found. The body ends at 0x4C00, past 0x4BA0,
    // and the refusal is kept as a mismatch.
    EXPECT_EQ(psx_kernel_bless_dispatchable(0x4B00), 0);
    EXPECT_EQ(stats().mismatched, 1u);
}

TEST_F(KernelBlessTest, ActivationStartsOverWithTheNewBackEnd) {
    EXPECT_EQ(psx_kernel_bless_dispatchable(0x540), 1);
    const PsxBiosKernelBody other[] = {{0x900, 0x900, 0x904}};
    activate(image_with(0x800, 0x1000, 0x100), other, 1);
    // The new window starts at 0x800 and is 0x800 bytes long, so this copy fills it from its own
    // ROM offset.
    std::memcpy(memory_get_ram_ptr() + 0x800, memory_get_bios_ptr() + 0x100, 0x800);
    EXPECT_EQ(psx_kernel_bless_dispatchable(0x540), 0);  // outside the new window
    EXPECT_EQ(psx_kernel_bless_dispatchable(0x900), 1);
    EXPECT_EQ(stats().rows, 1u);
}

TEST_F(KernelBlessTest, OffWithoutABackEndOrWithTooManyRows) {
    activate(image_with(0, 0, 0), k_rows, 6);  // empty window
    EXPECT_EQ(psx_kernel_bless_dispatchable(0x540), 0);
    // One row over the limit, each a sorted four-byte body, so the number of rows is what turns
    // the feature off.
    std::vector<PsxBiosKernelBody> many(KBLESS_MAX_ROWS + 1);
    for (uint32_t i = 0; i < many.size(); ++i) many[i] = {k_lo + 4 * i, k_lo + 4 * i, k_lo + 4 * i + 4};
    activate(image_with(k_lo, k_hi + 0x1000, k_rom_off), many.data(), static_cast<uint32_t>(many.size()));
    EXPECT_EQ(psx_kernel_bless_dispatchable(0x540), 0);
    EXPECT_EQ(stats().verifies, 0u);
}

TEST_F(KernelBlessTest, WindowBeyondTheRomStopsTheProgram) {
    // The first offset is 0x7B961; adding 0x46A0 gives 0x80001, one byte past the ROM. The second
    // sum wraps to 0x36A0 and would look in range if it were kept in 32 bits.
    for (uint32_t rom_off : {0x80000u - 0x46A0u + 1u, 0xFFFFF000u}) {  // the second wraps in 32 bits
        activate(image_with(k_lo, k_hi, rom_off), k_rows, 6);
        TempDir tmp(true);
        // Activation succeeds; the window is checked by the first query. The exit happens in a
        // child process, so the loop goes on to the next offset.
        EXPECT_EXIT(psx_kernel_bless_dispatchable(0x540), ::testing::ExitedWithCode(1),
                    "FATAL: psx_bios_image kbless window \\[0x[0-9A-F]+,\\+0x46A0\\) exceeds the 524288-byte ROM");
    }
}

// Inherits everything. The first entry answers yes under KernelBlessTest, so the feature must
// already be off when this test starts.
class KernelBlessOffEnv : public KernelBlessTest {};

TEST_F(KernelBlessOffEnv, EveryQueryAnswersNoButTheWindowIsStillChecked) {
    EXPECT_EQ(psx_kernel_bless_dispatchable(0x540), 0);
    EXPECT_EQ(stats().verifies, 0u);
    // 0x7F000 plus 0x46A0 is 0x836A0, beyond the 0x80000-byte ROM, so the check must stop the
    // program even with blessing off.
    activate(image_with(k_lo, k_hi, 0x7F000), k_rows, 6);
    TempDir tmp(true);
    EXPECT_EXIT(psx_kernel_bless_dispatchable(0x540), ::testing::ExitedWithCode(1), "exceeds the 524288-byte ROM");
}

}  // namespace
