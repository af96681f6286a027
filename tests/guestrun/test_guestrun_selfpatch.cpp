// A game that writes RAM 0x0-0xF and patches its own code after its start,
// saved and loaded while it runs (in one process and across a restart): the
// loaded machine keeps its words and runs its patched code, as the run that
// was never interrupted does.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "guest/tests/selfpatch.h"
#include "tests/guestrun/guestrun_child.h"
#include "tests/testkit/temp_dir.h"

namespace {

constexpr int k_frames = 150;

struct PatchRun {
    ChildRun child;
    RunSummary summary;
    std::string ram;
    uint32_t word(uint32_t address) const {
        uint32_t w = 0;
        if (ram.size() == 0x200000u) std::memcpy(&w, ram.data() + (address & 0x1FFFFFu), 4);
        return w;
    }
    uint32_t result(uint32_t index) const { return word(SELFPATCH_RESULTS_ADDR + 4u * index); }
};

PatchRun run(TempDir& dir, std::vector<std::string> extra) {
    std::vector<std::string> args = {"--bios",    VANDREL_BIOS_ROM, "--exe",      SELFPATCH_EXE,
                                     "--frames",  std::to_string(k_frames),      "--summary",
                                     dir.file("summary.json"),       "--dump-ram", dir.file("ram.bin")};
    args.insert(args.end(), extra.begin(), extra.end());
    PatchRun r;
    r.child = child_run(dir.path(), GUESTRUN_SELFPATCH, args);
    r.summary = summary_read(dir.file("summary.json"));
    r.ram = read_file(dir.file("ram.bin"));
    return r;
}

void expect_words_and_patch_kept(const PatchRun& r) {
    ASSERT_EQ(r.child.status, 0) << r.child.err;
    ASSERT_EQ(r.ram.size(), 0x200000u);
    EXPECT_EQ(r.summary.number("game_started"), 1u);
    ASSERT_EQ(r.result(SELFPATCH_W_MAGIC), uint32_t(SELFPATCH_MAGIC)) << "the program ran";
    EXPECT_GT(r.result(SELFPATCH_W_ROUNDS), 0u);
    EXPECT_EQ(r.result(SELFPATCH_W_ANSWER), uint32_t(SELFPATCH_NEW));
    EXPECT_EQ(r.result(SELFPATCH_W_STALE), 0u) << "rounds that ran the code as compiled, not as patched";
    EXPECT_EQ(r.result(SELFPATCH_W_CHANGED), 0u) << "rounds that found RAM 0x0-0xF changed";
    const uint32_t low[] = {SELFPATCH_LOW0, SELFPATCH_LOW1, SELFPATCH_LOW2, SELFPATCH_LOW3};
    for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(r.word(4u * i), low[i]) << "RAM word " << 4 * i;
}

TEST(GuestrunSelfpatch, ALoadMidGameKeepsTheLowWordsAndThePatchedCode) {
    TempDir plain_dir;
    const PatchRun plain = run(plain_dir, {});
    expect_words_and_patch_kept(plain);
    // Saved while the program runs; loaded later in the same process, and by
    // a new process at its start.
    TempDir dir;
    const PatchRun loaded = run(dir, {"--state-dir", "st", "--save-at", "60", "--load-at", "100"});
    EXPECT_NE(loaded.child.err.find("savestate: SAVED slot 0"), std::string::npos) << loaded.child.err;
    EXPECT_NE(loaded.child.err.find("savestate: LOADED slot 0"), std::string::npos) << loaded.child.err;
    expect_words_and_patch_kept(loaded);
    const PatchRun restarted = run(dir, {"--state-dir", "st", "--load-at", "5", "--resume-frame", "60"});
    EXPECT_NE(restarted.child.err.find("savestate: LOADED slot 0"), std::string::npos) << restarted.child.err;
    expect_words_and_patch_kept(restarted);
}

}  // namespace
