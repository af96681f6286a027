// The demo's code overlay, compiled ahead into an overlay cache by the
// generator's overlay form: the runner dispatches it natively, and the run
// ends exactly as the interpreted one does.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "guest/demo/demo_results.h"
#include "overlays/overlay_abi.h"
#include "platform/dir_list.h"
#include "tests/guestrun/guestrun_child.h"
#include "tests/testkit/temp_dir.h"
#include "tools/guestrun/guestrun.h"

namespace {

struct DemoRun {
    ChildRun child;
    RunSummary summary;
    DemoResults results{};
};

// The demo from its disc; without a frame budget among extra it runs to its
// end (2000 frames only guard against a hang).
DemoRun run_demo(TempDir& dir, const std::vector<std::string>& extra = {}, const std::vector<std::string>& env = {}) {
    std::vector<std::string> args = {"--bios", VANDREL_BIOS_ROM, "--disc", DEMO_DIR "/demo.cue", "--summary",
                                     dir.file("summary.json"), "--dump-ram", dir.file("ram.bin")};
    if (std::find(extra.begin(), extra.end(), "--frames") == extra.end()) args.insert(args.end(), {"--frames", "2000"});
    args.insert(args.end(), extra.begin(), extra.end());
    DemoRun r;
    r.child = child_run(dir.path(), GUESTRUN, args, env);
    r.summary = summary_read(dir.file("summary.json"));
    const std::string ram = read_file(dir.file("ram.bin"));
    if (ram.size() == 0x200000u) std::memcpy(&r.results, ram.data() + (DEMO_RESULTS_ADDR & 0x1FFFFF), sizeof r.results);
    return r;
}

int copy_shard(const PlatformDirEntry* e, void* user) {
    const std::string name = e->name;
    const bool lib = name.size() > 3 && name.compare(name.size() - 3, 3, ".so") == 0;
    const bool ranges = name.size() > 7 && name.compare(name.size() - 7, 7, ".ranges") == 0;
    if (lib || ranges) {
        const std::string& folder = *static_cast<std::string*>(user);
        EXPECT_TRUE(write_file(folder + "/" + name, read_file(DEMO_OVERLAY_SHARD_DIR "/" + name)));
    }
    return 1;
}

// An overlay cache holding the demo's compiled overlay where the runner reads it.
std::string make_cache(TempDir& dir) {
    const std::string cache = dir.file("cache");
    char folder[1024];
    overlay_cache_folder(cache.c_str(), GUESTRUN_OVERLAY_GAME_ID, "gcc", GUESTRUN_OVERLAY_CONFIG_HASH, folder,
                         sizeof folder);
    EXPECT_EQ(system(("mkdir -p '" + std::string(folder) + "'").c_str()), 0);
    std::string f = folder;
    EXPECT_GT(platform_list_dir(DEMO_OVERLAY_SHARD_DIR, copy_shard, &f), 0);
    return cache;
}

}  // namespace

TEST(GuestrunOverlay, TheDemosCompiledOverlayRunsNativelyWithTheInterpretedResults) {
    TempDir a, b;
    const DemoRun interpreted = run_demo(a);
    const DemoRun native = run_demo(b, {"--overlay-cache", make_cache(b)});
    for (const DemoRun* r : {&interpreted, &native}) {
        ASSERT_EQ(r->child.status, 0) << r->child.err;
        EXPECT_EQ(r->results.state, DEMO_STATE_DONE);
        EXPECT_EQ(r->results.error, 0u);
        EXPECT_NE(r->results.flags & DEMO_FLAG_OVERLAY, 0u);
        EXPECT_EQ(r->results.overlay_calls, DEMO_FRAMES);
    }
    EXPECT_EQ(interpreted.summary.number("overlay", "native"), 0u);
    EXPECT_GE(native.summary.number("overlay", "native"), DEMO_FRAMES) << native.summary.text;
    EXPECT_EQ(native.summary.number("overlay", "valid"), 1u);
    EXPECT_EQ(std::memcmp(&native.results, &interpreted.results, sizeof(DemoResults)), 0);
    EXPECT_EQ(native.results.overlay_checksum, interpreted.results.overlay_checksum);
    EXPECT_EQ(native.summary.string("vram_crc32"), interpreted.summary.string("vram_crc32"));
}

// In diff mode each call of the compiled overlay first runs interpreted and
// then natively on a copy, until it has matched 32 times; any difference in
// registers, interlock ready cycles, load delays or cycles spent sends the
// overlay back to the interpreter for good. The gcc-built library matches
// every time and so runs natively for the rest of the demo.
TEST(GuestrunOverlay, TheCompiledOverlayMatchesTheInterpreterCallForCallInDiffMode) {
    TempDir dir;
    const DemoRun r = run_demo(dir, {"--overlay-cache", make_cache(dir)}, {"PSX_OVERLAY_DIFF=1"});
    ASSERT_EQ(r.child.status, 0) << r.child.err;
    EXPECT_EQ(r.results.state, DEMO_STATE_DONE);
    EXPECT_EQ(r.results.error, 0u);
    EXPECT_EQ(r.results.overlay_calls, DEMO_FRAMES);
    EXPECT_EQ(r.summary.number("overlay", "shadow_calls"), 32u) << r.summary.text;
    EXPECT_EQ(r.summary.number("overlay", "shadow_divergences"), 0u) << r.summary.text;
    EXPECT_GE(r.summary.number("overlay", "native"), DEMO_FRAMES - 32u) << r.summary.text;
}

// Save states of the run with the compiled overlay: loaded, the run repeats
// the uninterrupted one; the loader proves the restored RAM again.
TEST(GuestrunOverlay, SaveStatesOfTheNativeRunRepeatItWhenLoaded) {
    TempDir ref_dir;
    const std::vector<std::string> frames = {"--frames", "120"};
    std::vector<std::string> args = frames;
    args.insert(args.end(), {"--overlay-cache", make_cache(ref_dir)});
    // The drive's catch-up after a load is off, so that the timing repeats.
    const std::vector<std::string> env = {"PSX_SAVESTATE_CD_BOOST=0"};
    const DemoRun ref = run_demo(ref_dir, args, env);
    ASSERT_EQ(ref.child.status, 0) << ref.child.err;
    for (int n : {10, 47, 79}) {
        SCOPED_TRACE("saved at frame " + std::to_string(n));
        TempDir dir;
        std::vector<std::string> a = frames;
        a.insert(a.end(), {"--overlay-cache", make_cache(dir), "--state-dir", "st", "--save-at", std::to_string(n),
                           "--load-at", "100"});
        const DemoRun r = run_demo(dir, a, env);
        ASSERT_EQ(r.child.status, 0) << r.child.err;
        EXPECT_NE(r.child.err.find("savestate: LOADED slot 0"), std::string::npos) << r.child.err;
        EXPECT_EQ(std::memcmp(&r.results, &ref.results, sizeof(DemoResults)), 0) << "the game's results block";
        EXPECT_EQ(r.summary.string("vram_crc32"), ref.summary.string("vram_crc32"));
        EXPECT_EQ(r.summary.string("ram_crc32"), ref.summary.string("ram_crc32"));
        EXPECT_GT(r.summary.number("overlay", "native"), 0u);
    }
}
