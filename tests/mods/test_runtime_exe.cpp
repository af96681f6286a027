// Executable writes at the game entry and after a restore: all or none.
#include <cstdint>

#include "mods/mod_runtime.h"
#include "tests/mods/runtime_fixture.h"

using namespace runtime_fixture;
using VandrelV4::mod_runtime_state;

namespace {

// Drives the executable part of a mod plan against emulated RAM: guarded writes go in when the
// game entry is dispatched, and again after a savestate restore. The ExeWrites fixture commits
// three separate writes and then fills RAM with the bytes their guards expect, so a test can spoil
// one place and see that the others stay stock too. Plan, entry and refusal state live in the
// runtime between calls, which makes the order of commit, dispatch and restore matter. The last
// tests cover commits that keep, skip or drop a plan.
constexpr uint32_t k_a = 0x80020000u, k_b = 0x80020010u, k_c = 0x80020020u;

// Writes through the emulated bus, one byte at a time from the given address upwards.
void poke(uint32_t address, std::initializer_list<uint8_t> bytes) {
    for (uint8_t b : bytes) psx_write_byte(address++, b);
}

std::vector<uint8_t> peek(uint32_t address, size_t n) {
    std::vector<uint8_t> out;
    for (size_t i = 0; i < n; ++i) out.push_back(uint8_t(psx_read_byte(address + uint32_t(i))));
    return out;
}

class ExeWrites : public Runtime {
protected:
    // The stock bytes go into RAM after the commit, which does not touch these addresses; the
    // guards are compared only at the entry or a restore.
    void SetUp() override {
        Runtime::SetUp();
        add("p", manifest("p", exe_patch(k_a, "11 22", "aa bb") + exe_patch(k_b, "33", "cc") +
                                   exe_patch(k_c, "44 55", "dd ee")));
        std::string error;
        ASSERT_TRUE(start({"p"}, &error)) << error;
        poke(k_a, {0x11, 0x22});
        poke(k_b, {0x33});
        poke(k_c, {0x44, 0x55});
    }
    void expect_stock() {
        EXPECT_EQ(peek(k_a, 2), (std::vector<uint8_t>{0x11, 0x22}));
        EXPECT_EQ(peek(k_b, 1), (std::vector<uint8_t>{0x33}));
        EXPECT_EQ(peek(k_c, 2), (std::vector<uint8_t>{0x44, 0x55}));
    }
    // For refusals where k_b holds a foreign byte: that byte must survive, and the two writes with
    // good guards must not have been applied.
    void expect_stock_with_b(uint8_t b) {
        EXPECT_EQ(peek(k_a, 2), (std::vector<uint8_t>{0x11, 0x22}));
        EXPECT_EQ(peek(k_b, 1), (std::vector<uint8_t>{b}));
        EXPECT_EQ(peek(k_c, 2), (std::vector<uint8_t>{0x44, 0x55}));
    }
    void expect_patched() {
        EXPECT_EQ(peek(k_a, 2), (std::vector<uint8_t>{0xaa, 0xbb}));
        EXPECT_EQ(peek(k_b, 1), (std::vector<uint8_t>{0xcc}));
        EXPECT_EQ(peek(k_c, 2), (std::vector<uint8_t>{0xdd, 0xee}));
    }
};

TEST_F(ExeWrites, AppliedAtTheEntryThroughAnyMirrorOnlyOnce) {
    ASSERT_EQ(mod_runtime_fingerprint().size(), 64u);
    mod_runtime_on_dispatch(0x80010004u);  // not the entry
    expect_stock();
    ::testing::internal::CaptureStdout();
    // 0xA0010000 is the uncached mirror of 0x80010000, so the entry is recognised by its physical
    // address.
    mod_runtime_on_dispatch(0xA0010000u);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "vandrel: applied mod plan " + mod_runtime_fingerprint() + "\n");
    expect_patched();
    // With the stock bytes back at k_a, a second application would show there; they stay 11 22.
    poke(k_a, {0x11, 0x22});
    mod_runtime_on_dispatch(k_entry);  // handled already
    EXPECT_EQ(peek(k_a, 2), (std::vector<uint8_t>{0x11, 0x22}));
}

TEST_F(ExeWrites, OneBadGuardByteInTheLastWriteLeavesEveryWriteUnapplied) {
    // The guard expects 44 55 and finds 44 56. The message names the failing byte, k_c + 1, and
    // not the start of the write.
    poke(k_c + 1, {0x56});
    ::testing::internal::CaptureStderr();
    mod_runtime_on_dispatch(k_entry);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "vandrel: mod plan " + mod_runtime_fingerprint() +
                  " rejected at 0x80020021 (expected-byte guard failed; booting unmodified)\n");
    EXPECT_EQ(peek(k_a, 2), (std::vector<uint8_t>{0x11, 0x22}));
    EXPECT_EQ(peek(k_b, 1), (std::vector<uint8_t>{0x33}));
    // A restore after the refusal applies nothing and says nothing.
    ::testing::internal::CaptureStdout();
    // A refusal at the entry is final for this plan: the restore does not try the writes again.
    mod_runtime_on_savestate_loaded();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(peek(k_a, 2), (std::vector<uint8_t>{0x11, 0x22}));
}

TEST_F(ExeWrites, RestoreBeforeTheEntryAcceptsRamThatIsPartlyPatched) {
    // k_a holds its replacement while k_b and k_c hold stock bytes. Before the entry, a restore
    // accepts either form at each write and then completes the whole plan.
    poke(k_a, {0xaa, 0xbb});  // a snapshot taken after the writes
    ::testing::internal::CaptureStdout();
    mod_runtime_on_savestate_loaded();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "vandrel: reapplied mod plan " + mod_runtime_fingerprint() + " after savestate restore\n");
    expect_patched();
    // The restore counts as handling the entry, yet the next entry dispatch may still apply the
    // writes once more, as TheEntryAfterARestoreAppliesTheWritesAgain checks.
    EXPECT_TRUE(mod_runtime_state().entry_handled);
}

TEST_F(ExeWrites, RestoreOfForeignRamIsRefusedAndTheEntryStillChecks) {
    // 0x99 is neither the stock 0x33 nor the patched 0xcc. Unlike a refusal at the entry, this one
    // is not final, so the dispatch below applies the plan once k_b is stock again.
    poke(k_b, {0x99});
    ::testing::internal::CaptureStderr();
    mod_runtime_on_savestate_loaded();
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("rejected after savestate restore at 0x80020010"),
              std::string::npos);
    EXPECT_EQ(peek(k_a, 2), (std::vector<uint8_t>{0x11, 0x22}));
    poke(k_b, {0x33});
    mod_runtime_on_dispatch(k_entry);
    expect_patched();
}

TEST_F(ExeWrites, RestoreAfterTheEntryWritesAgainWithoutGuards) {
    mod_runtime_on_dispatch(k_entry);
    // 01 02 matches neither the guard 11 22 nor the replacement aa bb, so the plan can only come
    // back here if the restore skips the guards once the entry has been handled.
    poke(k_a, {0x01, 0x02});  // RAM of the snapshot
    mod_runtime_on_savestate_loaded();
    expect_patched();
}

// A restore whose RAM came from before the entry: the BIOS then loads the
// executable over the restored writes, and the entry's next dispatch applies
// them again, once; RAM that holds the writes already passes too, and RAM of
// another executable is refused there for the rest of the run.
TEST_F(ExeWrites, TheEntryAfterARestoreAppliesTheWritesAgain) {
    const struct {
        const char* name;
        bool entry_before;  // the entry had been handled before the restore
        uint8_t at_b;       // the byte at k_b when the entry comes again
        bool patched;
    } cases[] = {{"stock executable loaded again", true, 0x33, true},
                 {"stock, entry first reached after the restore", false, 0x33, true},
                 {"writes still in RAM", true, 0xcc, true},
                 {"another executable", true, 0x99, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string error;
        // Commits the plan again so that no case starts from the entry state the previous one
        // left.
        ASSERT_TRUE(mod_runtime_commit(disc(), &error)) << error;
        poke(k_a, {0x11, 0x22});
        poke(k_b, {0x33});
        poke(k_c, {0x44, 0x55});
        if (c.entry_before) mod_runtime_on_dispatch(k_entry);
        // Both paths end patched: without guards if the entry came first, otherwise because the
        // stock bytes pass them.
        mod_runtime_on_savestate_loaded();
        expect_patched();
        poke(k_a, {0x11, 0x22});  // the BIOS loads the executable
        // With 0xcc here RAM is a mix of stock and patched bytes, which the entry accepts after a
        // restore; 0x99 makes it refuse all three writes.
        poke(k_b, {c.at_b});
        poke(k_c, {0x44, 0x55});
        ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
        mod_runtime_on_dispatch(0x80010000u);
        const std::string out = ::testing::internal::GetCapturedStdout();
        const std::string err = ::testing::internal::GetCapturedStderr();
        if (c.patched) {
            expect_patched();
            EXPECT_EQ(out, "vandrel: applied mod plan " + mod_runtime_fingerprint() + "\n");
            EXPECT_EQ(err, "");
        } else {
            expect_stock_with_b(c.at_b);
            EXPECT_EQ(out, "");
            EXPECT_EQ(err, "vandrel: mod plan " + mod_runtime_fingerprint() +
                               " rejected at 0x80020010 (expected-byte guard failed; booting unmodified)\n");
            mod_runtime_on_savestate_loaded();  // refused at the entry: stays unapplied
            expect_stock_with_b(c.at_b);
        }
        // The extra application after a restore is used up by the first dispatch, so this one must
        // leave k_a alone.
        poke(k_a, {0x11, 0x22});
        mod_runtime_on_dispatch(k_entry);  // once only
        EXPECT_EQ(peek(k_a, 2), (std::vector<uint8_t>{0x11, 0x22}));
    }
}

TEST_F(Runtime, SparseFieldsLeaveTheBytesBetweenThem) {
    // The guard covers all four bytes but the fields replace only two: the first has no offset and
    // lands on byte 0, the second on byte 3. Bytes 1 and 2 keep 02 03.
    add("p", manifest("p",
                      "[[patch]]\nfeature = \"f\"\ntarget = \"main_exe\"\naddress = 0x80030000\n"
                      "expected = \"01 02 03 04\"\n[[patch.fields]]\nreplace = \"a1\"\n"
                      "[[patch.fields]]\noffset = 3\nreplace = \"a4\"\n"));
    std::string error;
    ASSERT_TRUE(start({"p"}, &error)) << error;
    poke(0x80030000u, {1, 2, 3, 4});
    mod_runtime_on_dispatch(k_entry);
    EXPECT_EQ(peek(0x80030000u, 4), (std::vector<uint8_t>{0xa1, 2, 3, 0xa4}));
}

TEST_F(Runtime, CommitBeforeInitialisationIsANoOp) {
    // Commit then reports success without building a plan, so a caller has to look at the
    // fingerprint to tell whether mods are active.
    VandrelV4::mod_runtime_state().initialised = false;  // as before any initialisation
    std::string error = "x";
    EXPECT_TRUE(mod_runtime_commit(disc(), &error));
    EXPECT_TRUE(mod_runtime_fingerprint().empty());
    EXPECT_TRUE(mod_runtime_effective_disc_path().empty());
}

TEST_F(Runtime, FailedResolutionJoinsItsMessagesAndKeepsThePlan) {
    add("p", manifest("p", exe_patch(k_a, "11", "22")));
    std::string error;
    ASSERT_TRUE(start({"p"}, &error)) << error;
    const std::string plan = mod_runtime_fingerprint();
    // Two separate failures are needed to see the joining: q conflicts with the enabled p, and r
    // depends on an id that no package here has.
    add("q", manifest("q", "", "conflicts = [\"p\"]\n"));
    add("r", manifest("r", "", "dependency = [{ id = \"missing\" }]\n"));
    // The packages were added after the start, so the manager has to scan again before they can be
    // selected.
    ASSERT_TRUE(VandrelV4::mod_runtime_state().manager.scan(nullptr));
    VandrelV4::mod_runtime_state().manager.selections["q"].enabled = true;
    VandrelV4::mod_runtime_state().manager.selections["r"].enabled = true;
    EXPECT_FALSE(mod_runtime_commit(disc(), &error));
    // Messages are separated by a newline with none at the end, and the plan committed earlier
    // stays in force after the failure.
    EXPECT_NE(error.find('\n'), std::string::npos);
    EXPECT_NE(error.back(), '\n');
    EXPECT_EQ(mod_runtime_fingerprint(), plan);
}

TEST_F(Runtime, NetplayClearDropsThePlan) {
    add("p", manifest("p", exe_patch(k_a, "11", "22")));
    std::string error;
    ASSERT_TRUE(start({"p"}, &error)) << error;
    ::testing::internal::CaptureStdout();
    EXPECT_TRUE(mod_runtime_clear_for_netplay(&error));
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "vandrel: mods cleared for netplay (vanilla session)\n");
    EXPECT_TRUE(mod_runtime_fingerprint().empty());
    // The guard byte is in place, so the entry would have written 0x22 had the plan survived the
    // clear.
    poke(k_a, {0x11});
    mod_runtime_on_dispatch(k_entry);
    EXPECT_EQ(peek(k_a, 1), (std::vector<uint8_t>{0x11}));
}

}  // namespace
