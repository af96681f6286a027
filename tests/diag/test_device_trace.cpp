/*
 * Checks the device-event ring from arming through recording to its text replies. The fixture
 * installs a probe whose cycle counter is a plain variable, then disarms and empties the ring, so
 * a test must arm it before its notes count. Notes are read back either as structs or as JSON
 * fragments without the outer braces. The last two suites expect opposite results from the
 * environment, which nothing here sets, so each needs a run with the matching environment.
 */
#include <gtest/gtest.h>

#include <memory>

#include "core/frame_counters.h"
#include "diag/device_trace.h"
#include "diag/machine_probe.h"
#include "diag/trace_hooks.h"
#include "tests/diag/json_check.h"

namespace {

uint64_t g_device_cycle = 0;
uint64_t device_cycle() { return g_device_cycle; }

struct DeviceTrace : ::testing::Test {
    void SetUp() override {
        DiagMachineProbe p{};
        p.cycle_count = device_cycle;
        diag_probe_set(&p);
        device_trace_arm(0);
        device_trace_reset();
    }
    void TearDown() override { diag_probe_set(nullptr); }
};

TEST_F(DeviceTrace, DisarmedRecordsNothing) {
    device_trace_note(2, 1);
    EXPECT_EQ(device_trace_total(), 0u);
    DeviceTraceEntry e;
    EXPECT_EQ(device_trace_get(&e, 1), 0u);
}

TEST_F(DeviceTrace, RingKeepsTheNewestMillion) {
    device_trace_arm(1);
    // 1,100,000 notes less the 1,048,576 the ring holds leaves 51,424 overwritten, which is
    // therefore the oldest sequence number kept.
    for (uint32_t i = 0; i < 1100000; ++i) device_trace_note(i % 11, i);
    auto out = std::make_unique<DeviceTraceEntry[]>(2000000);
    ASSERT_EQ(device_trace_get(out.get(), 2000000), 1048576u);
    EXPECT_EQ(out[0].seq, 51424u);
    EXPECT_EQ(out[1048575].seq, 1099999u);
    EXPECT_EQ(device_trace_get(nullptr, 5), 0u);
    EXPECT_EQ(device_trace_get(out.get(), 0), 0u);
}

TEST_F(DeviceTrace, RecordCarriesCycleFrameSourceAndDetail) {
    device_trace_arm(1);
    // Both counters exceed 32 bits: the cycle must come back whole, the frame only as its low 32
    // bits, 7.
    g_device_cycle = 0x100000000ull + 5;
    s_frame_count = 0x500000007ull;
    device_trace_note(9, 0xBEEF);
    DeviceTraceEntry e{};
    ASSERT_EQ(device_trace_get(&e, 1), 1u);
    EXPECT_EQ(e.cycle, 0x100000005ull);
    EXPECT_EQ(e.frame, 7u);
    EXPECT_EQ(e.source, 9u);
    EXPECT_EQ(e.detail, 0xBEEFu);
    // The counter is global, and the dump test below expects frame 0.
    s_frame_count = 0;
    EXPECT_STREQ(device_source_str(0), "vblank");
    EXPECT_STREQ(device_source_str(10), "pio");
    EXPECT_STREQ(device_source_str(11), "?");
}

TEST_F(DeviceTrace, ControlResetsFirstThenArms) {
    device_trace_arm(1);
    device_trace_note(0, 0);
    // The first argument resets and the second arms; any nonzero value, such as 5, is reported as
    // 1.
    EXPECT_EQ(device_trace_ctl_reply(0, 5), "\"armed\":1,\"total\":1");
    EXPECT_EQ(device_trace_ctl_reply(1, 0), "\"armed\":0,\"total\":0");
    EXPECT_EQ(device_trace_ctl_reply(0, 1), "\"armed\":1,\"total\":0");
}

TEST_F(DeviceTrace, DumpFiltersBySourceAndCycleButCountsWhatWasFetched) {
    device_trace_arm(1);
    for (uint32_t i = 0; i < 10; ++i) {
        g_device_cycle = 100 * i;
        device_trace_note(i % 2 ? 2 : 0, i);
    }
    std::string out;
    ASSERT_TRUE(device_trace_dump_reply(&out, 65536, 0, UINT64_MAX, 2));
    EXPECT_EQ(out.rfind("\"total\":10,\"armed\":1,\"count\":10,\"events\":[{\"seq\":1,\"cycle\":100,\"frame\":0,"
                        "\"srcn\":2,\"src\":\"cdrom\",\"detail\":1},",
                        0),
              0u)
        << out;
    // The five odd notes have source 2, while "count" still says ten were fetched.
    EXPECT_NE(out.find("],\"emitted\":5"), std::string::npos);
    EXPECT_TRUE(json_valid("{" + out + "}"));

    ASSERT_TRUE(device_trace_dump_reply(&out, 0, 200, 500, -1));  // count 0 fetches one record
    EXPECT_EQ(out, "\"total\":10,\"armed\":1,\"count\":1,\"events\":[],\"emitted\":0");
    // Source -1 lifts the source filter. The upper cycle bound is exclusive: 200, 300 and 400
    // pass, 500 does not.
    ASSERT_TRUE(device_trace_dump_reply(&out, 65536, 200, 500, -1));
    EXPECT_NE(out.find("\"cycle\":200,"), std::string::npos);
    EXPECT_NE(out.find("\"emitted\":3"), std::string::npos);
}

void expect_arming(int expect) {
    testing::internal::CaptureStdout();
    int armed = device_trace_arm_from_environment();
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(armed, expect);
    // The line is printed only when the call arms the trace.
    EXPECT_EQ(out, expect ? "vandrel: device-event trace ARMED\n" : "");
}

// Arming from the environment starts and ends disarmed, whatever the outcome.
struct DeviceTraceEnvSuite : ::testing::Test {
    void SetUp() override { device_trace_arm(0); }
    void TearDown() override { device_trace_arm(0); }
};
struct DeviceTraceArmedEnv : DeviceTraceEnvSuite {};
struct DeviceTraceUnarmedEnv : DeviceTraceEnvSuite {};
TEST_F(DeviceTraceArmedEnv, ArmsFromTheEnvironment) { expect_arming(1); }
TEST_F(DeviceTraceUnarmedEnv, StaysOff) { expect_arming(0); }

}  // namespace
