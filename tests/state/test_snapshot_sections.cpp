// Every section of the section table on its own: what a section writes it
// reads back, and writing again gives the same bytes; a damaged section is
// refused and leaves the section's state as it was. A section's check takes
// and refuses exactly what its read does, and changes nothing.
#include <gtest/gtest.h>

#include <vector>

#include "state/boot_state_sections.h"
#include "tests/state/machine_fixture.h"

namespace {

using SnapshotSectionsTest = MachineTest;

class SectionBytes {
public:
    explicit SectionBytes(CPUState* cpu) : io_{cpu, 1} {}
    std::vector<uint8_t> write(const BootStateSectionOps& s) const {
        std::vector<uint8_t> out(s.size());
        EXPECT_EQ(s.write(io_, out.data()), 1) << s.id;
        return out;
    }
    int read(const BootStateSectionOps& s, const std::vector<uint8_t>& in) const {
        return s.read(io_, in.data(), static_cast<uint32_t>(in.size()));
    }
    int check(const BootStateSectionOps& s, const std::vector<uint8_t>& in) const {
        return s.check(in.data(), static_cast<uint32_t>(in.size()));
    }

private:
    BootStateIo io_;
};

// A busier machine than the fixture's: counters running, DMA registers set,
// a half-received MDEC command.
void busy_devices() {
    timers_write(0x1F801104u, 0x0158u);
    timers_write(0x1F801108u, 0x1234u);
    dma_write(0x1F8010A0u, 0x00012340u);
    dma_write(0x1F8010A4u, 0x00100010u);
    dma_write(0x1F8010F0u, 0x07654321u);
    mdec_write(0x1F801820u, 0x40000001u);  // quantisation table, parameters to follow
    mdec_write(0x1F801820u, 0x01020304u);
}

TEST_F(SnapshotSectionsTest, EverySectionReadsBackWhatItWroteAndWritesTheSameAgain) {
    mark_machine(7);
    busy_devices();
    SectionBytes bytes(&cpu);
    std::vector<uint32_t> ids;
    for (const BootStateSectionOps& s : k_boot_state_sections) {
        SCOPED_TRACE(s.id);
        ids.push_back(s.id);
        const std::vector<uint8_t> first = bytes.write(s);
        EXPECT_EQ(bytes.check(s, first), 1);
        ASSERT_EQ(bytes.read(s, first), 1);
        EXPECT_EQ(bytes.write(s), first);
    }
    EXPECT_EQ(ids, (std::vector<uint32_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 15, 16, 14, 17}));
    EXPECT_EQ(boot_state_section(BS_MDEC)->id, uint32_t{BS_MDEC});
    EXPECT_EQ(boot_state_section(18), nullptr);
}

TEST_F(SnapshotSectionsTest, ShortOrLongSectionsAreRefusedAndChangeNothing) {
    mark_machine(3);
    busy_devices();
    SectionBytes bytes(&cpu);
    for (const BootStateSectionOps& s : k_boot_state_sections) {
        SCOPED_TRACE(s.id);
        const std::vector<uint8_t> good = bytes.write(s);
        std::vector<uint8_t> other = good;
        for (uint8_t& b : other) b = static_cast<uint8_t>(b ^ 0x5A);
        std::vector<uint8_t> shorter(other.begin(), other.end() - 1);
        std::vector<uint8_t> longer = other;
        longer.insert(longer.end(), {0, 0, 0, 0});
        EXPECT_EQ(bytes.check(s, shorter), 0);
        EXPECT_EQ(bytes.check(s, longer), 0);
        EXPECT_EQ(bytes.read(s, shorter), 0);
        EXPECT_EQ(bytes.read(s, longer), 0);
        EXPECT_EQ(bytes.write(s), good);
    }
}

// One field of a section set to a count, index or length the device could
// never hold; the reader must refuse it before it takes anything.
struct Damage {
    uint32_t id;
    uint32_t offset;
    uint32_t value;
    const char* what;
};

const Damage k_damage[] = {
    {BS_TIMERS, 24, 2, "toggle latch of counter 0"},
    {BS_GPU, 212, 17, "GP0 words needed beyond the packet buffer"},
    {BS_SPU, 3056, 0xFFFFFFFFu, "transfer address beyond sound RAM"},
    {BS_CDROM, 37, 17, "parameter count beyond the FIFO"},
    {BS_DMA, 162, 0x100, "linked-list node word count"},
    {BS_DMA, 98, 0xFFFFFFFFu, "MDEC-in words remaining beyond its total"},
    {BS_SIO, 471, 9, "active device"},
    {BS_MDEC, 324, 0x400001, "parameter count"},
    {BS_MACHINE_MARKS, 4, 5, "length of the mods' ids"},
};

// The damaged section comes from another machine state than the current one,
// so any part of it taken before the refusal would show.
TEST_F(SnapshotSectionsTest, OutOfRangeCountsAreRefusedBeforeAnythingIsApplied) {
    SectionBytes bytes(&cpu);
    for (const Damage& d : k_damage) {
        SCOPED_TRACE(d.what);
        const BootStateSectionOps& s = *boot_state_section(d.id);
        SetUp();
        mark_machine(5);
        busy_devices();
        const std::vector<uint8_t> saved = bytes.write(s);
        SetUp();
        mark_machine(9);
        const std::vector<uint8_t> now = bytes.write(s);
        ASSERT_LE(d.offset + 4, saved.size());
        std::vector<uint8_t> bad = saved;
        MachineTest::put32(&bad[d.offset], d.value);
        EXPECT_EQ(bytes.check(s, bad), 0);
        EXPECT_EQ(bytes.check(s, saved), 1);
        EXPECT_EQ(bytes.write(s), now) << "a check changed the device";
        EXPECT_EQ(bytes.read(s, bad), 0);
        EXPECT_EQ(bytes.write(s), now);
        EXPECT_EQ(bytes.read(s, saved), 1);  // the field alone made the difference
    }
}

}  // namespace
