// The machine snapshot of the running demo: taken in the middle of the game,
// restored after the game has moved on, it gives back every state digest.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/cpu_state.h"
#include "core/memory.h"
#include "exec/psx_scheduler.h"
#include "gpu/gpu.h"
#include "state/boot_state.h"
#include "state/psx_selfcheck.h"
#include "state/psx_selfcheck_internal.h"
#include "tools/guestrun/guestrun_internal.h"

namespace {

constexpr int k_snapshot_frame = 40;
constexpr int k_restore_frame = 90;

CPUState s_ctx;
int s_frames = 0;
uint8_t* s_snap = nullptr;
size_t s_snap_len = 0;
uint32_t s_bios = 0, s_entry = 0;
SelfCheckFrameRecord s_at_snapshot;
CPUState s_cpu_at_snapshot;

bool report_diff(const char* what, const SelfCheckFrameRecord& a, const SelfCheckFrameRecord& b) {
    char parts[SC_PARTS_TEXT];
    if (sc_diff_parts(a, b, parts, sizeof parts) == 0) return false;
    std::fprintf(stderr, "%s: parts=%s\n", what, parts);
    return true;
}

void on_vblank() {
    ++s_frames;
    if (s_frames == k_snapshot_frame) {
        if (!boot_state_save_buffer(&s_ctx, s_bios, s_entry, &s_snap, &s_snap_len)) std::exit(3);
        s_cpu_at_snapshot = s_ctx;
        sc_frame_digests(&s_ctx, &s_at_snapshot);
    } else if (s_frames == k_restore_frame) {
        SelfCheckFrameRecord moved{};
        sc_frame_digests(&s_ctx, &moved);
        if (!report_diff("the demo moved on", s_at_snapshot, moved)) std::exit(4);

        CPUState restored = s_ctx;
        if (!boot_state_load_buffer(s_snap, s_snap_len, s_bios, s_entry, &restored)) std::exit(5);
        SelfCheckFrameRecord back{};
        sc_frame_digests(&restored, &back);
        bool same_cpu = std::memcmp(restored.gpr, s_cpu_at_snapshot.gpr, BOOT_STATE_CPU_WORDS * 4) == 0;
        bool differs = report_diff("after restore", s_at_snapshot, back);
        std::fprintf(stderr, "demo snapshot: %zu bytes, restored %s\n", s_snap_len,
                     (!differs && same_cpu) ? "identical" : "DIFFERENT");
        std::exit(!differs && same_cpu ? 0 : 6);
    }
}

// Boots the demo as the headless runner does and sets the header values.
void boot_demo() {
    std::string error;
    const PsxBiosBackend* bios = guestrun_match_bios(VANDREL_BIOS_ROM, &error);
    if (!bios) std::exit(10);
    static Vandrel::PS1Executable exe;
    if (!guestrun_read_exe(DEMO_EXE, &exe, &error)) std::exit(11);
    guestrun_boot(&s_ctx, VANDREL_BIOS_ROM, bios, &exe, true, nullptr, nullptr);
    s_bios = memory_get_bios_checksum();
    s_entry = exe.header.entry_pc();
}

// Runs the demo with the given host frame; the frame ends the process.
void run_demo(void (*frame)()) {
    gpu_set_vblank_callback(frame);
    psx_scheduler_run(&s_ctx);
    std::exit(12);  // the demo returned before the frame ended the run
}

// The self-check's window in the running demo: snapshot, record, reload and
// replay four times (one prime, three counted); the first verdict ends the run.
void selfcheck_on_vblank() {
    ++s_frames;
    psx_selfcheck_finish_frame(0);
    uint32_t opened = 0, passed = 0, failed = 0;
    psx_selfcheck_window_counts(&opened, &passed, &failed);
    if (passed + failed) std::exit(failed ? 8 : 0);
    if (s_frames > 4000) std::exit(7);  // no verdict in time
    psx_selfcheck_flush_load();
}

void run_demo_with_selfcheck(const char* fault) {
    setenv("PSX_RB_SELFCHECK_FAULT", fault, 1);
    setenv("PSX_HLE_SCHEDULER", "1", 1);
    setenv("PSX_RB_SELFCHECK", "1", 1);
    setenv("PSX_RB_SELFCHECK_SPAN", "8", 1);
    boot_demo();
    psx_selfcheck_init(&s_ctx, s_bios, s_entry);
    // The demo is shorter than the first window's wait: count those frames up front.
    for (int i = 0; i < 899; ++i) psx_selfcheck_finish_frame(0);
    run_demo(selfcheck_on_vblank);
}

// Replay #1 runs from the restored snapshot as the recording ran from the live
// machine: no restore drift.
TEST(StateDemo, SelfCheckWindowPasses) {
    EXPECT_EXIT(run_demo_with_selfcheck("0"), testing::ExitedWithCode(0),
                "selfcheck win#1 PASS warm-resim\\(#2vs#3\\) 8/8; cold\\(#1vs#2\\) mismatched=0/8; restore-drift 0/8 ");
}

// A reference corrupted after replay #1 shows as one cold mismatch at span / 2;
// replay #2 becomes the reference, so the warm comparison still passes.
TEST(StateDemo, SelfCheckInjectedFaultIsColdOnly) {
    EXPECT_EXIT(run_demo_with_selfcheck("1"), testing::ExitedWithCode(0),
                "fault injected idx=4\n.*COLD idx=4 parts=ram .*PASS warm-resim\\(#2vs#3\\) 8/8; "
                "cold\\(#1vs#2\\) mismatched=1/8");
}

TEST(StateDemo, SnapshotMidGameRestoresEveryDigest) {
    EXPECT_EXIT(
        {
            boot_demo();
            run_demo(on_vblank);
        },
        testing::ExitedWithCode(0), "restored identical");
}

}  // namespace
