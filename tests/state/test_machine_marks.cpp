// The snapshot's marks section: the game's start and the mods whose writes the
// RAM holds go with the saved machine, a file from before the section loads
// without it, and marks the reader cannot hold refuse the whole load.
#include <gtest/gtest.h>

#include <string>

#include "exec/fntrace.h"
#include "state/machine_marks.h"
#include "tests/state/machine_fixture.h"

namespace {

std::string s_marks_carried;   // what the fake mod runtime says RAM holds
std::string s_marks_restored;  // what a load handed back to it

size_t marks_fake_carried(char* out, size_t cap) {
    const size_t n = s_marks_carried.size() < cap ? s_marks_carried.size() : cap;
    s_marks_carried.copy(out, n);
    return n;
}
void marks_fake_restored(const char* ids, size_t len) { s_marks_restored.assign(ids, len); }

class MachineMarksTest : public MachineTest {
protected:
    void SetUp() override {
        MachineTest::SetUp();
        machine_marks_set_port({marks_fake_carried, marks_fake_restored});
        fntrace_set_game_range(k_entry);
        s_marks_carried.clear();
        s_marks_restored = "(none)";
    }
    void TearDown() override {
        machine_marks_set_port({nullptr, nullptr});
        fntrace_set_game_range(0);
        MachineTest::TearDown();
    }
    // Loads snap and takes its marks as a save-state load does.
    int load_state(const std::vector<uint8_t>& snap) {
        const int ok = load(snap);
        if (ok) machine_marks_after_load();
        return ok;
    }
};

TEST_F(MachineMarksTest, TheStartAndTheModsFollowTheSavedMachine) {
    mark_machine(4);
    fntrace_game_start_restored(1);
    s_marks_carried = "demo-tint,demo-data";
    const std::vector<uint8_t> started = save(true);
    fntrace_set_game_range(k_entry);
    s_marks_carried.clear();
    const std::vector<uint8_t> booting = save(true);

    ASSERT_EQ(load_state(started), 1);
    EXPECT_EQ(fntrace_is_game_started(), 1);
    EXPECT_EQ(s_marks_restored, "demo-tint,demo-data");
    ASSERT_EQ(load_state(booting), 1);
    EXPECT_EQ(fntrace_is_game_started(), 0) << "a state saved before the start still takes it";
    EXPECT_EQ(s_marks_restored, "");

    // A file written before the section: it loads, names no mod, and the
    // start is looked for again as it always was.
    std::vector<SnapSection> sections = split(started);
    ASSERT_EQ(sections.back().id, uint32_t{BS_MACHINE_MARKS});
    sections.pop_back();
    s_marks_restored = "(none)";
    ASSERT_EQ(load_state(join(started, sections)), 1);
    EXPECT_EQ(boot_state_last_load_had(BS_MACHINE_MARKS), 0);
    EXPECT_EQ(s_marks_restored, "");
    EXPECT_EQ(fntrace_is_game_started(), 0);
}

TEST_F(MachineMarksTest, MarksTheReaderCannotHoldRefuseTheLoad) {
    fntrace_game_start_restored(1);
    s_marks_carried = "demo-tint";
    const std::vector<uint8_t> snap = save(true);
    const std::vector<SnapSection> sections = split(snap);
    struct Case {
        const char* name;
        std::vector<uint8_t> payload;
    } cases[] = {
        {"an unknown flag", {3, 0, 0, 0, 0, 0, 0, 0}},
        {"ids longer than the section", {1, 0, 0, 0, 4, 0, 0, 0, 'a', 'b'}},
        {"ids shorter than the section", {1, 0, 0, 0, 1, 0, 0, 0, 'a', 'b'}},
        {"a line break in the ids", {1, 0, 0, 0, 3, 0, 0, 0, 'a', '\n', 'b'}},
        {"no header", {1, 0, 0}},
    };
    fntrace_set_game_range(k_entry);
    mark_machine(9);
    const MachineDigests now = digests();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<SnapSection> bad = sections;
        find(bad, BS_MACHINE_MARKS)->payload = c.payload;
        EXPECT_EQ(load(join(snap, bad)), 0);
        EXPECT_TRUE(digests() == now);
        EXPECT_EQ(fntrace_is_game_started(), 0);
    }
}

}  // namespace
