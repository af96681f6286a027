/*
 * Checks the per-frame history of the diagnostics through the text of its replies. The fixture
 * installs a machine probe made of fixed answers and file-level variables, starts the history and
 * points the recorder at g_cpu. A test then sets the machine state, calls record() to end frames
 * numbered from 0, and compares reply fragments with exact JSON text. Settings such as a snapshot
 * slot or the armed frame have to be in place before the frame they should affect is recorded.
 */
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "core/cpu_state.h"
#include "core/frame_counters.h"
#include "diag/debug_server.h"
#include "diag/frame_history.h"
#include "diag/frame_history_state.h"
#include "diag/machine_probe.h"
#include "tests/diag/json_check.h"
#include "tests/testkit/scoped_env.h"

namespace {

CPUState g_cpu{};
GpuDisplayInfo g_display{};
// SetUp does not reset this one, so a test that checks "cyc" sets it first.
uint64_t g_history_cycle = 0;

uint64_t history_cycle() { return g_history_cycle; }
uint32_t i_stat() { return 0x0001; }
uint32_t i_mask() { return 0x000D; }
void display_info(GpuDisplayInfo* out) { *out = g_display; }
uint16_t pad() { return 0xBFFF; }
uint16_t sio_stat() { return 0x0087; }
uint16_t sio_ctrl() { return 0x1003; }
// Each byte equals the low 8 bits of its address, so a hex dump shows where it was read: three
// bytes from 0x80001012 give 121314.
uint32_t read_byte(uint32_t address) { return address & 0xFF; }
// The value names its pixel: x 2, y 5 gives 5 * 1024 + 2 = 5122. The cast to 16 bits makes values
// repeat every 64 rows.
uint16_t vram_peek(uint32_t x, uint32_t y) { return static_cast<uint16_t>(y * 1024 + x); }

struct FrameHistory : ::testing::Test {
    void SetUp() override {
        DiagMachineProbe p{};
        p.cycle_count = history_cycle;
        p.i_stat = i_stat;
        p.i_mask = i_mask;
        p.display_info = display_info;
        p.pad_buttons = pad;
        p.sio_stat = sio_stat;
        p.sio_ctrl = sio_ctrl;
        p.bus_read8 = read_byte;
        p.vram_peek = vram_peek;
        diag_probe_set(&p);
        g_cpu = CPUState{};
        g_display = GpuDisplayInfo{};
        // With the display off, a recorded frame gets no valid picture; the display ring test
        // turns it on itself.
        g_display.disabled = 1;
        // The counter is global and outlasts a test, while the tests expect their first recorded
        // frame to be number 0.
        s_frame_count = 0;
        debug_cpu_ptr = &g_cpu;
        ASSERT_EQ(frame_history_start(), 1);
    }
    void TearDown() override {
        // The history stops while the CPU pointer and the probe are still set.
        frame_history_stop();
        debug_cpu_ptr = nullptr;
        diag_probe_set(nullptr);
    }
    static void record(int frames) {
        for (int i = 0; i < frames; ++i) debug_server_record_frame();
    }
};

// Replies come without their outer braces, which are added here only for the JSON check. An error
// returns early and out is ignored. Since out is a reference, callers can pass it beside the call
// that fills it: the body runs after both arguments are evaluated.
std::string reply_of(const char* error, const std::string& out) {
    if (error) return std::string("error:") + error;
    EXPECT_TRUE(json_valid("{" + out + "}")) << out;
    return out;
}

TEST_F(FrameHistory, EmptyStoresAnswer) {
    std::string out;
    EXPECT_EQ(reply_of(history_reply(&out), out), "\"count\":0,\"oldest\":0,\"newest\":0");
    EXPECT_EQ(reply_of(get_frame_reply(&out, 0), out), "error:frame not in buffer");
    EXPECT_EQ(reply_of(get_frame_reply(&out, -1), out), "error:missing frame");
    EXPECT_EQ(reply_of(first_failure_reply(&out), out), "\"frame\":-1,\"message\":\"no failures found\"");
    EXPECT_EQ(reply_of(frame_fingerprint_reply(&out, 1024, -1, -1), out),
              "\"total\":0,\"available\":0,\"entries\":[]");

    // TearDown stops the history again, so a second stop has to be harmless.
    frame_history_stop();
    debug_server_record_frame();
    EXPECT_EQ(s_frame_count, 0u) << "no history: the recorder leaves the counter alone";
    EXPECT_EQ(reply_of(read_frame_ram_reply(&out, 0, 1, 0x80001000, 4), out), "error:ring buffer not allocated");
}

TEST_F(FrameHistory, RecordsTheMachineAtTheEndOfEachFrame) {
    g_cpu.gpr[31] = 0x80012344;
    g_cpu.cop0[12] = 0x40000401;
    // cop0[13] stays 0 between the two registers set here and shows up as cop0_cause.
    g_cpu.cop0[14] = 0x80050000;
    g_history_cycle = 5000;
    record(3);
    EXPECT_EQ(s_frame_count, 3u);
    std::string out;
    EXPECT_EQ(reply_of(history_reply(&out), out), "\"count\":3,\"oldest\":0,\"newest\":2");
    reply_of(get_frame_reply(&out, 2), out);
    // rfind with position 0 can match only at the start of the text, so this is a prefix test.
    EXPECT_EQ(out.rfind("\"frame\":2,\"verify_pass\":-1,\"diff_count\":0,\"cop0_sr\":\"0x40000401\",\"cop0_cause\":"
                        "\"0x00000000\",\"cop0_epc\":\"0x80050000\",\"i_stat\":\"0x00000001\",\"i_mask\":\"0x0000000D\","
                        "\"display\":{\"x\":0,\"y\":0,\"w\":0,\"h\":0,\"disabled\":1},\"pad_buttons\":\"0xBFFF\","
                        "\"sio_stat\":\"0x0087\",\"sio_ctrl\":\"0x1003\",\"dispatch_count\":0,\"total_dispatches\":2,"
                        "\"last_func\":\"(no tracking)\",\"gpr\":[\"0x00000000\"",
                        0),
              0u)
        << out;
    // The closing bracket in the pattern proves that gpr[31] is the last element of the array.
    EXPECT_NE(out.find("\"0x80012344\"]"), std::string::npos);

    // The fingerprint of frame f carries f + 1.
    reply_of(frame_fingerprint_reply(&out, 1024, 2, 2), out);
    EXPECT_EQ(out, "\"total\":3,\"available\":3,\"entries\":[{\"frame\":2,\"wr\":\"0x14650fb0739d0383\",\"pc\":"
                   "\"0x14650fb0739d0383\",\"wc\":0,\"mmio\":\"0x14650fb0739d0383\",\"mc\":0,\"sp\":"
                   "\"0x14650fb0739d0383\",\"sc\":0,\"cyc\":5000}]");
    // Three frames are held, carrying 1 to 3, so a count of 1 without a range gives the entry that
    // carries 1.
    reply_of(frame_fingerprint_reply(&out, 1, -1, -1), out);
    EXPECT_NE(out.find("\"entries\":[{\"frame\":1,"), std::string::npos) << "oldest first, at most count";
}

TEST_F(FrameHistory, RangesListAtMost200Frames) {
    record(15);
    std::string out;
    // Both ends are included: 10 to 210 is 201 frames and is refused, 10 to 209 is 200 and passes.
    EXPECT_EQ(reply_of(frame_range_reply(&out, 10, 210), out), "error:max 200 frames per request");
    EXPECT_EQ(reply_of(frame_timeseries_reply(&out, -1, 5), out), "error:missing start/end");
    reply_of(frame_range_reply(&out, 10, 209), out);
    EXPECT_NE(out.find("{\"frame\":14,\"verify\":-1,\"sr\":\"0x00000000\",\"i_stat\":\"0x00000001\",\"pad\":\"0xBFFF\"},"
                       "{\"frame\":15,\"available\":false}"),
              std::string::npos);
    EXPECT_NE(out.find("{\"frame\":209,\"available\":false}]"), std::string::npos);
    reply_of(frame_timeseries_reply(&out, 13, 15), out);
    // The same fields in decimal: 0x000D is 13 and 0xBFFF is 49151. A frame that is not held
    // becomes null, so positions still match frame numbers.
    EXPECT_EQ(out, "\"ts\":[{\"f\":13,\"v\":-1,\"sr\":0,\"ist\":1,\"imk\":13,\"pad\":49151,\"dc\":0},"
                   "{\"f\":14,\"v\":-1,\"sr\":0,\"ist\":1,\"imk\":13,\"pad\":49151,\"dc\":0},null]");
    // A start after the end is an empty list, not an error.
    EXPECT_EQ(reply_of(frame_range_reply(&out, 5, 4), out), "\"frames\":[]");
}

TEST_F(FrameHistory, SnapshotRegionsKeep128BytesPerFrame) {
    std::string out;
    EXPECT_EQ(reply_of(set_snapshot_reply(&out, 4, 1, 0x80001000), out), "error:invalid slot (0-3)");
    // The third argument tells whether an address was given, which keeps a missing address apart
    // from address 0; the latter switches the slot off.
    EXPECT_EQ(reply_of(set_snapshot_reply(&out, 1, 0, 0), out), "error:missing addr");
    // The region runs from 0x80001010 to 0x8000108F, 128 bytes.
    EXPECT_EQ(reply_of(set_snapshot_reply(&out, 1, 1, 0x80001010), out), "\"slot\":1,\"addr\":\"0x80001010\"");
    record(1);
    // Switching the slot off affects frames recorded from here on; frame 0 keeps its bytes and can
    // still be read below.
    EXPECT_EQ(reply_of(set_snapshot_reply(&out, 1, 1, 0), out), "\"slot\":1,\"addr\":\"0x00000000\"");
    record(1);
    reply_of(get_snapshots_reply(&out), out);
    EXPECT_NE(out.find("{\"slot\":1,\"addr\":\"0x00000000\",\"active\":0}"), std::string::npos);

    EXPECT_EQ(reply_of(read_frame_ram_reply(&out, 0, 1, 0x80001012, 3), out),
              "\"frame\":0,\"addr\":\"0x80001012\",\"len\":3,\"hex\":\"121314\"");
    // The length is cut from 200 to 128 before the bounds matter, so this read fits exactly and
    // ends with byte 8f, the low byte of 0x8000108F.
    reply_of(read_frame_ram_reply(&out, 0, 1, 0x80001010, 200), out);
    EXPECT_NE(out.find("\"len\":128,\"hex\":\"1011"), std::string::npos);
    EXPECT_NE(out.find("8f\""), std::string::npos);
    const char* outside = "error:address not in any snapshot region for this frame";
    EXPECT_EQ(reply_of(read_frame_ram_reply(&out, 0, 1, 0x8000108F, 2), out), outside) << "crosses the end";
    EXPECT_EQ(reply_of(read_frame_ram_reply(&out, 0, 1, 0x8000100F, 1), out), outside);
    EXPECT_EQ(reply_of(read_frame_ram_reply(&out, 1, 1, 0x80001010, 1), out), outside) << "slot off in frame 1";
    EXPECT_EQ(reply_of(read_frame_ram_reply(&out, 0, 0, 0, 1), out), "error:missing addr");
    EXPECT_EQ(reply_of(read_frame_ram_reply(&out, 2, 1, 0x80001010, 1), out), "error:frame not in buffer");
}

TEST_F(FrameHistory, DisplayRingCutsTheWindowAndSkipsADisabledDisplay) {
    g_display.disabled = 0;
    g_display.display_x = 0;
    g_display.display_y = 4;
    g_display.width = 700;
    g_display.height = 300;
    record(1);
    const DisplayRingEntry* e = frame_history_display(0);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->valid, 1);
    EXPECT_EQ(e->width, 640);
    EXPECT_EQ(e->height, 256);
    // Index 640 + 2 is column 2 of the second row. The window starts at y 4, so that pixel comes
    // from VRAM row 5.
    EXPECT_EQ(e->pixels[640 + 2], vram_peek(2, 5));
    EXPECT_EQ(e->vram[0], 0) << "no VRAM to copy: the copy is cleared";

    g_display.disabled = 1;
    record(1);
    e = frame_history_display(1);
    ASSERT_NE(e, nullptr);
    // A disabled display still gets an entry, marked not valid; a null pointer means there is no
    // entry for the frame.
    EXPECT_EQ(e->valid, 0);
    EXPECT_EQ(frame_history_display(2), nullptr);
}

// Every frame writes a record: the whole history is resident from the start,
// so a long session does not grow by a record a frame.
TEST_F(FrameHistory, WholeHistoryCommittedAtStart) {
    const size_t page = 4096, bytes = size_t{k_frame_history_size} * sizeof(FrameHistoryRecord);
    ASSERT_NE(g_frame_history, nullptr);
    const uintptr_t lo = reinterpret_cast<uintptr_t>(g_frame_history);
    // mincore fails on an address that is not a multiple of the page size.
    ASSERT_EQ(lo % page, 0u);
    // mincore fills one byte per page, with a partial last page counted as a whole one.
    std::vector<unsigned char> v((bytes + page - 1) / page);
    ASSERT_EQ(mincore(g_frame_history, bytes, v.data()), 0);
    size_t resident = 0;
    // Only the lowest bit tells whether a page is resident; the others carry no promise.
    for (unsigned char c : v) resident += c & 1u;
    EXPECT_EQ(resident, v.size());
    // Read after the count, so this access cannot bring in a page the count should have found
    // missing.
    EXPECT_EQ(g_frame_history[k_frame_history_size - 1].frame, 0u) << "committed as zeroes";
}

// PSX_DISPLAY_RING=0: the history wraps after 36,000 frames.
struct FrameHistoryWrapEnv : FrameHistory {};
TEST_F(FrameHistoryWrapEnv, KeepsTheNewest36000) {
    // One frame more than the history holds: frames 0 to 36000, of which frame 0 is lost. The
    // count in the reply is frames recorded, not frames held.
    record(36001);
    std::string out;
    EXPECT_EQ(reply_of(history_reply(&out), out), "\"count\":36001,\"oldest\":1,\"newest\":36000");
    EXPECT_EQ(reply_of(get_frame_reply(&out, 0), out), "error:frame not in buffer");
    reply_of(get_frame_reply(&out, 1), out);
    EXPECT_EQ(out.rfind("\"frame\":1,", 0), 0u);
    EXPECT_EQ(frame_history_display(36000), nullptr) << "capture switched off";
    reply_of(frame_fingerprint_reply(&out, 1, -1, -1), out);
    // Fingerprints have a smaller ring of 32768. The oldest one held belongs to frame 36001 -
    // 32768 = 3233 and carries 3234.
    EXPECT_NE(out.find("\"total\":36001,\"available\":32768,\"entries\":[{\"frame\":3234,"), std::string::npos)
        << out.substr(0, 120);
}

// PSX_READ_WATCH=0x100,0x200; the frame is set here, as the test runner
// passes one variable per suite.
struct FrameReadRecordEnv : FrameHistory {
    void SetUp() override {
        // Set before the base SetUp starts the history, so the start can already see both
        // variables.
        env.set("PSX_RECORD_FRAME", "2");
        env.set("PSX_DISPLAY_RING", "0");
        FrameHistory::SetUp();
    }
    // Destroyed with the fixture object, after TearDown has stopped the history.
    ScopedEnv env;
};
TEST_F(FrameReadRecordEnv, RecordsReadsOfTheArmedFrameInRange) {
    EXPECT_EQ(g_ram_read_watch_active, 1);
    // Ends frames 0 and 1, so the reads that follow fall in frame 2, the armed one.
    record(2);
    g_history_cycle = 42;
    // The range includes its start and excludes its end: 0x0FC and 0x200 are dropped, 0x100 and
    // 0x1FC are kept with values 0x200 and 0x3F8.
    for (uint32_t a : {0x0FCu, 0x100u, 0x1FCu, 0x200u}) debug_server_trace_ram_read_watch(a, a * 2);
    record(1);
    debug_server_trace_ram_read_watch(0x104, 1);  // frame 3
    std::string out;
    reply_of(record_frame_dump_reply(&out, 0, 1500, 4), out);
    EXPECT_EQ(out, "\"frame\":2,\"total\":2,\"overflow\":0,\"offset\":0,\"entries\":["
                   "{\"i\":0,\"kind\":\"ramr\",\"addr\":\"0x00000100\",\"val\":\"0x00000200\",\"pc\":\"0x00000000\","
                   "\"ra\":\"0x00000000\",\"cyc\":42},"
                   "{\"i\":1,\"kind\":\"ramr\",\"addr\":\"0x000001FC\",\"val\":\"0x000003F8\",\"pc\":\"0x00000000\","
                   "\"ra\":\"0x00000000\",\"cyc\":42}]");
    // The index i counts from the start of the recording, not from the requested offset.
    reply_of(record_frame_dump_reply(&out, 1, 1, -1), out);
    EXPECT_NE(out.find("\"entries\":[{\"i\":1,"), std::string::npos);
    // The last argument selects the kind of entry: 4 lists these reads, 0 lists none of them, and
    // -1 does not filter them out.
    reply_of(record_frame_dump_reply(&out, 0, 10, 0), out);
    EXPECT_NE(out.find("\"entries\":[]"), std::string::npos);
    // The total still counts both recorded entries although this listing shows neither.
    EXPECT_EQ(reply_of(record_reads_dump_reply(&out, 0, 1500), out),
              "\"frame\":2,\"total\":2,\"offset\":0,\"entries\":[]");

    EXPECT_EQ(reply_of(record_frame_reply(&out, 3), out), "\"armed_frame\":3,\"cur_frame\":3");
    debug_server_trace_ram_read_watch(0x104, 1);
    // A negative frame disarms and is reported as -1, whatever its value.
    EXPECT_EQ(reply_of(record_frame_reply(&out, -7), out), "\"armed_frame\":-1,\"cur_frame\":3");
    debug_server_trace_ram_read_watch(0x104, 1);
    // Nothing is left after disarming, not even the read made while frame 3 was armed.
    reply_of(record_frame_dump_reply(&out, 0, 1500, -1), out);
    EXPECT_EQ(out, "\"frame\":-1,\"total\":0,\"overflow\":0,\"offset\":0,\"entries\":[]");
}

}  // namespace
