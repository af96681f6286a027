// Machine snapshots: round trips, the header check, section rules, and that a
// refused snapshot leaves the machine exactly as it was.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <utility>

#include "core/dirty_ram.h"
#include "core/interrupts.h"
#include "tests/state/machine_fixture.h"
#include "tests/testkit/temp_dir.h"

namespace {

using BootStateTest = MachineTest;

TEST_F(BootStateTest, RoundTripRestoresEveryPart) {
    for (bool raw : {false, true}) {
        SCOPED_TRACE(raw ? "raw" : "compressed");
        mark_machine(3);
        interrupts_set_cycles_since_vblank(4321);
        MachineDigests before = digests();
        CPUState saved_cpu = cpu;
        std::vector<uint8_t> snap = save(raw);

        mark_machine(9);
        interrupts_set_cycles_since_vblank(7);
        cpu.hi = 0xDEAD;
        ASSERT_FALSE(digests() == before);

        ASSERT_EQ(load(snap), 1);
        EXPECT_TRUE(digests() == before);
        EXPECT_EQ(std::memcmp(cpu.gpr, saved_cpu.gpr, BOOT_STATE_CPU_WORDS * 4), 0);
        EXPECT_EQ(interrupts_get_cycles_since_vblank(), 4321u);
    }
}

// Between their events the devices lag the clock; a save brings them to it,
// since a load takes them as standing at the saved clock and would otherwise
// lose the cycles they lagged by.
TEST_F(BootStateTest, ASaveTakesTheDevicesAsOfTheClock) {
    mark_machine(3);
    interrupts_set_cycles_since_vblank(4321);
    psx_cycle_count += 5000;  // charged, no device stepped yet
    std::vector<uint8_t> snap = save(true);
    psx_devices_mmio_sync();
    const MachineDigests live = digests();
    EXPECT_EQ(interrupts_get_cycles_since_vblank(), 9321u);

    mark_machine(9);
    ASSERT_EQ(load(snap), 1);
    EXPECT_TRUE(digests() == live);
    EXPECT_EQ(interrupts_get_cycles_since_vblank(), 9321u);
}

TEST_F(BootStateTest, WriterOrderAndCompressionByPayloadSize) {
    auto sections = split(save(false));
    std::vector<uint32_t> ids;
    for (const auto& s : sections) ids.push_back(s.id);
    EXPECT_EQ(ids, (std::vector<uint32_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 15, 16, 14, 17}));
    for (const auto& s : sections) {
        // Payloads of 256 bytes or more are compressed; the flag says which.
        if (s.flag == 1) EXPECT_GE(u32(s.payload.data()), 256u) << s.id;
        else EXPECT_LT(s.payload.size(), 256u) << s.id;
    }
    EXPECT_EQ(find(sections, BS_IRQ)->flag, 0u);
    EXPECT_EQ(find(sections, BS_RAM)->flag, 1u);
    for (const auto& s : split(save(true))) EXPECT_EQ(s.flag, 0u) << s.id;
}

TEST_F(BootStateTest, HeaderCheckListsEveryMismatchInOrder) {
    std::vector<uint8_t> snap = save(true);
    char reason[256];
    EXPECT_EQ(boot_state_check_buffer(snap.data(), 35, k_bios, k_entry, reason, sizeof reason), 0);
    EXPECT_STREQ(reason, "missing_or_truncated");
    EXPECT_EQ(boot_state_check_buffer(nullptr, 0, k_bios, k_entry, reason, sizeof reason), 0);
    EXPECT_STREQ(reason, "missing_or_truncated");
    EXPECT_EQ(boot_state_check_buffer(snap.data(), snap.size(), k_bios, k_entry, reason, sizeof reason), 1);
    EXPECT_STREQ(reason, "");

    EXPECT_EQ(boot_state_check_buffer(snap.data(), snap.size(), 1, 2, reason, sizeof reason), 0);
    EXPECT_STREQ(reason, "bios=1234ABCD(want 00000001),entry=80010000(want 00000002)");

    std::vector<uint8_t> bad = snap;
    put32(&bad[0], 0);
    put32(&bad[4], 4);
    put32(&bad[20], 20);
    EXPECT_EQ(boot_state_check_buffer(bad.data(), bad.size(), k_bios, k_entry, reason, sizeof reason), 0);
    EXPECT_STREQ(reason, "magic=00000000(want 50535842),version=4(want 5..5),abi_tag=20(want 21)");

    // A reason that no longer fits is left out rather than cut.
    char small[40];
    EXPECT_EQ(boot_state_check_buffer(bad.data(), bad.size(), k_bios, k_entry, small, sizeof small), 0);
    EXPECT_STREQ(small, "magic=00000000(want 50535842)");
}

TEST_F(BootStateTest, RefusedSnapshotChangesNothing) {
    mark_machine(5);
    std::vector<uint8_t> snap = save(true);
    auto sections = split(snap);
    mark_machine(11);
    const MachineDigests now = digests();
    const CPUState cpu_now = cpu;

    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    std::vector<Case> cases;
    cases.push_back({"wrong BIOS", snap});
    put32(&cases.back().bytes[8], 0);
    {
        auto s = sections;
        s.erase(s.begin() + 15);  // section 14 missing: RAM and devices come before it
        EXPECT_EQ(s[14].id, uint32_t{BS_ICACHE});
        cases.push_back({"missing dirty bitmap", join(snap, s)});
    }
    {
        auto s = sections;
        find(s, BS_TIMERS)->payload.pop_back();
        cases.push_back({"short timers", join(snap, s)});
    }
    {
        auto s = sections;
        find(s, BS_GPU)->payload.push_back(0);  // the device refuses it after RAM went in
        cases.push_back({"refused GPU blob", join(snap, s)});
    }
    {
        auto s = sections;
        find(s, BS_CLOCK)->flag = 2;
        cases.push_back({"unknown flag", join(snap, s)});
    }
    {
        auto s = sections;
        std::vector<uint8_t>& p = find(s, BS_ICACHE)->payload;
        uint8_t packed[8192];
        uLongf packed_len = sizeof packed;
        ASSERT_EQ(compress2(packed, &packed_len, p.data(), p.size(), 1), Z_OK);
        std::vector<uint8_t> c(4);
        put32(c.data(), static_cast<uint32_t>(p.size() + 16));  // says more than the stream holds
        c.insert(c.end(), packed, packed + packed_len);
        find(s, BS_ICACHE)->payload = c;
        find(s, BS_ICACHE)->flag = 1;
        cases.push_back({"short inflate", join(snap, s)});
    }
    {
        std::vector<uint8_t> cut(snap.begin(), snap.end() - 10);
        cases.push_back({"truncated payload", cut});
    }
    for (uint32_t id : {uint32_t{BS_MACHINE_MARKS}, uint32_t{BS_RAM}, uint32_t{BS_CPU}}) {
        auto s = sections;
        s.push_back(*find(s, id));  // a second copy, the same bytes
        cases.push_back({"a section given twice", join(snap, s)});
    }
    {
        auto s = sections;
        put32(find(s, BS_MACHINE_MARKS)->payload.data() + 4, 1);  // the last section: a wrong length
        cases.push_back({"marks that do not add up", join(snap, s)});
    }
    {
        std::vector<uint8_t> empty(snap.begin(), snap.begin() + 36);
        put32(&empty[28], 0);
        cases.push_back({"no sections", empty});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(load(c.bytes), 0);
        EXPECT_TRUE(digests() == now);
        EXPECT_EQ(std::memcmp(&cpu, &cpu_now, sizeof cpu), 0);
    }
}

// A caller's rule on the staged state is checked with the state's own rules:
// a state it refuses changes nothing, and the step before the first section
// is taken runs only for a state that goes in.
int s_gate_before_apply_calls = 0;
uint32_t s_gate_pc_seen = 0;
BootStateStaged s_gate_state_seen{};
uint8_t s_gate_ram_seen = 0;
uint32_t s_gate_written_seen[2] = {};
int gate_refuse_pc_0(const BootStateStaged& state, char* why, size_t why_size) {
    s_gate_pc_seen = state.registers->pc;
    s_gate_state_seen = state;
    s_gate_ram_seen = state.ram[0];
    s_gate_written_seen[0] = state.written[0];
    s_gate_written_seen[1] = state.written[1];
    if (state.registers->pc) return 1;
    std::snprintf(why, why_size, "%s", "resumes at 0");
    return 0;
}
void gate_count_before_apply() { ++s_gate_before_apply_calls; }

TEST_F(BootStateTest, AGateRefusesTheStateBeforeAnythingIsApplied) {
    const BootStateLoadGate gate{gate_refuse_pc_0, gate_count_before_apply};
    mark_machine(5);
    std::vector<uint8_t> snap = save(true);
    auto sections = split(snap);
    put32(find(sections, BS_CPU)->payload.data() + 32 * 4, 0);
    const std::vector<uint8_t> at_0 = join(snap, sections);
    mark_machine(11);
    const MachineDigests now = digests();
    const CPUState cpu_now = cpu;
    s_gate_before_apply_calls = 0;
    char reason[128];
    EXPECT_EQ(boot_state_load_buffer_gated(at_0.data(), at_0.size(), k_bios, k_entry, &cpu, &gate, reason,
                                           sizeof reason),
              0);
    EXPECT_STREQ(reason, "resumes at 0");
    EXPECT_EQ(s_gate_pc_seen, 0u);
    EXPECT_EQ(s_gate_before_apply_calls, 0);
    EXPECT_TRUE(digests() == now);
    EXPECT_EQ(std::memcmp(&cpu, &cpu_now, sizeof cpu), 0);

    // A section the state's own rules refuse is named, and the gate's step does not run either.
    put32(find(sections, BS_CPU)->payload.data() + 32 * 4, 0x80010040u);
    sections.push_back(*find(sections, BS_MACHINE_MARKS));
    const std::vector<uint8_t> twice = join(snap, sections);
    EXPECT_EQ(boot_state_load_buffer_gated(twice.data(), twice.size(), k_bios, k_entry, &cpu, &gate, reason,
                                           sizeof reason),
              0);
    EXPECT_STREQ(reason, "section 17 (marks) given twice");
    EXPECT_EQ(s_gate_before_apply_calls, 0);
    EXPECT_TRUE(digests() == now);

    EXPECT_EQ(boot_state_load_buffer_gated(snap.data(), snap.size(), k_bios, k_entry, &cpu, &gate, reason,
                                           sizeof reason),
              1);
    EXPECT_EQ(s_gate_pc_seen, 0x80010040u);
    EXPECT_EQ(s_gate_before_apply_calls, 1);
    EXPECT_FALSE(digests() == now);
}

// The gate is asked about the state as staged, not the machine it would
// replace: its RAM, its written pages (a bitmap section of fewer words
// leaves the rest as they are, as its reader does) and its marks.
TEST_F(BootStateTest, TheGateSeesTheStateAsStaged) {
    const BootStateLoadGate gate{gate_refuse_pc_0, nullptr};
    mark_machine(5);
    const uint32_t saved_written[2] = {0x0000000Fu, 0x00000030u};
    dirty_ram_set_bitmap_words(saved_written, 2);
    std::vector<uint8_t> snap = save(true);
    auto sections = split(snap);
    find(sections, BS_DIRTY_BITMAP)->payload.resize(4);
    const std::vector<uint8_t> one_word = join(snap, sections);
    mark_machine(11);
    const uint32_t live_written[2] = {0x00000F00u, 0x00000C00u};
    dirty_ram_set_bitmap_words(live_written, 2);
    char reason[128];
    const std::pair<const std::vector<uint8_t>*, uint32_t> loads[] = {{&snap, 0x30u}, {&one_word, 0xC00u}};
    for (const auto& [snapshot, second_word] : loads) {
        s_gate_state_seen = {};
        EXPECT_EQ(boot_state_load_buffer_gated(snapshot->data(), snapshot->size(), k_bios, k_entry, &cpu, &gate,
                                               reason, sizeof reason),
                  1);
        EXPECT_EQ(s_gate_ram_seen, 5u);
        EXPECT_EQ(s_gate_written_seen[0], 0x0000000Fu);
        EXPECT_EQ(s_gate_written_seen[1], second_word);
        EXPECT_EQ(s_gate_state_seen.game_started, 0);
        dirty_ram_set_bitmap_words(live_written, 2);
    }
    // Without its marks the state does not say whether its game had started.
    find(sections, BS_DIRTY_BITMAP)->payload.resize(64);
    sections.erase(std::remove_if(sections.begin(), sections.end(),
                                  [](const SnapSection& x) { return x.id == BS_MACHINE_MARKS; }),
                   sections.end());
    const std::vector<uint8_t> no_marks = join(snap, sections);
    EXPECT_EQ(boot_state_load_buffer_gated(no_marks.data(), no_marks.size(), k_bios, k_entry, &cpu, &gate, reason,
                                           sizeof reason),
              1);
    EXPECT_EQ(s_gate_state_seen.game_started, -1);
}

TEST_F(BootStateTest, OptionalAndUnknownSections) {
    mark_machine(2);
    interrupts_set_cycles_since_vblank(999);
    std::vector<uint8_t> snap = save(true);
    const MachineDigests saved = digests();
    auto sections = split(snap);

    auto without_icache = sections;
    without_icache.erase(without_icache.begin() + 14);  // id 16
    auto with_unknown = sections;
    with_unknown.insert(with_unknown.begin() + 3, SnapSection{20, 0, {1, 2, 3}});
    with_unknown.insert(with_unknown.begin() + 5, SnapSection{40, 0, {}});
    with_unknown.push_back(SnapSection{99, 0, {7}});
    for (const auto& variant : {without_icache, with_unknown}) {
        mark_machine(8);
        testing::internal::CaptureStderr();
        ASSERT_EQ(load(join(snap, variant)), 1);
        // Each section of an id this build does not know is named as it is skipped.
        const std::string err = testing::internal::GetCapturedStderr();
        const bool unknown = variant.size() > sections.size();
        const char* k_lines[] = {"boot_state: section 20 (3 bytes) is not one this build knows; skipped\n",
                                 "boot_state: section 40 (0 bytes) is not one this build knows; skipped\n",
                                 "boot_state: section 99 (1 bytes) is not one this build knows; skipped\n"};
        for (const char* line : k_lines) EXPECT_EQ(err.find(line) != std::string::npos, unknown) << err;
        // The icache-less form keeps today's tags, so compare only what it carries.
        CoreDigestParts a = digests().core, b = saved.core;
        EXPECT_EQ(a.ram, b.ram);
        EXPECT_EQ(a.cpu, b.cpu);
    }
    EXPECT_TRUE(digests() == saved);

    auto short_irq = sections;
    find(short_irq, BS_IRQ)->payload.resize(8);
    ASSERT_EQ(load(join(snap, short_irq)), 1);
    EXPECT_EQ(interrupts_get_cycles_since_vblank(), 0u);
}

TEST_F(BootStateTest, FileSaveLoadAndOneShotCapture) {
    TempDir dir;
    std::string path = dir.path() + "/slot.pst";
    mark_machine(4);
    const MachineDigests saved = digests();
    ASSERT_EQ(boot_state_save(&cpu, k_bios, k_entry, path.c_str()), 1);
    mark_machine(6);
    EXPECT_EQ(boot_state_load(path.c_str(), k_bios, k_entry, &cpu), 1);
    EXPECT_TRUE(digests() == saved);
    EXPECT_EQ(boot_state_load((dir.path() + "/none.pst").c_str(), k_bios, k_entry, &cpu), 0);

    // A path that cannot be written fails the save.
    std::string folder = dir.path() + "/folder";
    ASSERT_EQ(boot_state_save(&cpu, k_bios, k_entry, (folder + "/x/y.pst").c_str()), 0);

    std::string capture = dir.path() + "/boot.pst";
    boot_state_trigger_capture(&cpu);  // not armed: nothing
    boot_state_set_capture(capture.c_str(), k_bios, k_entry);
    boot_state_trigger_capture(&cpu);
    std::ifstream f(capture, std::ios::binary);
    ASSERT_TRUE(f.good());
    f.close();
    std::remove(capture.c_str());
    boot_state_trigger_capture(&cpu);  // disarmed after the first
    EXPECT_FALSE(std::ifstream(capture).good());
}

TEST(SnapshotWriter, MemorySinkGrowsByDoubling) {
    SnapshotWriter w{nullptr, nullptr, 0, 0, 1};
    uint8_t byte = 1;
    ASSERT_EQ(snapshot_writer_put(&w, &byte, 1), 1);
    EXPECT_EQ(w.capacity, 262144u);
    std::vector<uint8_t> big(262144, 2);
    ASSERT_EQ(snapshot_writer_put(&w, big.data(), big.size()), 1);
    EXPECT_EQ(w.capacity, 524288u);
    std::vector<uint8_t> huge(1500000, 3);
    ASSERT_EQ(snapshot_writer_put(&w, huge.data(), huge.size()), 1);
    EXPECT_EQ(w.capacity, 2097152u);
    EXPECT_EQ(w.size, 1 + 262144u + 1500000u);
    EXPECT_EQ(w.data[1], 2);
    std::free(w.data);
}

}  // namespace
