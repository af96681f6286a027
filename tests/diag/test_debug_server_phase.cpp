#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <thread>

#include "core/frame_counters.h"
#include "diag/debug_server.h"
#include "diag/machine_probe.h"
#include "tests/diag/debug_client.h"
#include "tests/diag/json_check.h"
#include "tests/diag/reply_text.h"

namespace {


uint32_t entry_a() { return 0x80010000u; }
int32_t g_idle_enabled = -1;
void idle_skip(int enable, DiagIdleSkip* out) {
    if (enable == 0 || enable == 1) g_idle_enabled = enable;
    out->enabled = g_idle_enabled;
    out->skips = 3;
    out->last_pc = 0x80011234;
}

// The phase as the emulation thread sets it; the sampler thread reads it meanwhile.
void set_phase(int32_t phase) { __atomic_store_n(&g_exec_phase, phase, __ATOMIC_RELAXED); }

class DebugPhase : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(debug_server_start_for_test()); }
    void TearDown() override {
        set_phase(0);
        diag_probe_set(nullptr);
    }
};

TEST_F(DebugPhase, SamplerAttributesPhasesAndHotEntries) {
    DiagMachineProbe p{};
    p.last_fn_entry = entry_a;
    diag_probe_set(&p);
    set_phase(3);
    // Two whole seconds boundaries: the last complete second is all generated code.
    std::this_thread::sleep_for(std::chrono::milliseconds(2100));
    std::string profile = debug_request("{\"cmd\":\"phase_profile\",\"window\":1}");
    EXPECT_TRUE(has(profile, "\"window_s\":1,")) << profile;
    EXPECT_TRUE(has(profile, "\"interp_samples\":0,\"interp_share\":0.0000,\"native_samples\":0,")) << profile;
    EXPECT_TRUE(has(profile, "\"static_share\":1.0000,")) << profile;
    EXPECT_TRUE(json_valid(profile)) << profile;
    EXPECT_TRUE(has(debug_request("{\"cmd\":\"phase_profile\",\"window\":62}"), "\"window_s\":62,"));
    // A window out of its range, or of no whole number, is refused naming the range.
    for (const char* window : {"63", "-4", "0"})
        EXPECT_TRUE(reply_is(debug_request(std::string("{\"cmd\":\"phase_profile\",\"window\":") + window + "}"),
                             refused("window: not a whole number from 1 to 62", given_number(window))))
            << window;
    EXPECT_TRUE(reply_is(debug_request("{\"cmd\":\"phase_profile\",\"window\":\"10s\"}"),
                         refused("window: not a whole number from 1 to 62", given_string("10s"))));

    std::string hot = debug_request("{\"cmd\":\"phase_hot\",\"set\":\"static\",\"top\":1}");
    EXPECT_TRUE(has(hot, "\"set\":\"static\",")) << hot;
    EXPECT_TRUE(has(hot, "\"hash_drops\":0,\"top\":[{\"addr\":\"0x80010000\",\"samples\":")) << hot;
    // The sampler keeps counting while the reply is built, so a sample can be
    // in the total and not yet in its entry's count.
    EXPECT_TRUE(has(hot, "\"share\":1.0000}]}") || has(hot, "\"share\":0.99")) << hot;
    EXPECT_TRUE(json_valid(hot)) << hot;
    std::string native = debug_request("{\"cmd\":\"phase_hot\",\"set\":\"native\"}");
    EXPECT_TRUE(has(native, "\"set\":\"native\",\"phase_samples_total\":0,\"hash_drops\":0,\"top\":[]}")) << native;
}

TEST_F(DebugPhase, IdleSkipSwitch) {
    EXPECT_EQ(debug_request("idle_skip"),
              "{\"id\":0,\"ok\":false,\"error\":\"idle-loop skipping unavailable\"}\n");
    DiagMachineProbe p{};
    p.idle_skip = idle_skip;
    diag_probe_set(&p);
    EXPECT_EQ(debug_request("{\"cmd\":\"idle_skip\",\"enable\":2}"),
              "{\"id\":0,\"ok\":true,\"enabled\":-1,\"skips\":3,\"cycles_skipped\":0,\"last_pc\":\"0x80011234\","
              "\"last_quantum\":0}\n");
    EXPECT_TRUE(has(debug_request("{\"cmd\":\"idle_skip\",\"enable\":1}"), "\"enabled\":1,"));
}

// A stack profile as the host frame writes it, and the room it was given.
const char k_profile[] = "{\"now\":{\"f\":300,\"kb\":41},\"max_kb\":44,\"stride\":128,\"count\":2,"
                         "\"samples\":[{\"f\":128,\"kb\":44},{\"f\":256,\"kb\":40}]}";
size_t g_profile_room = 0;
size_t stack_profile(char* buffer, size_t size) {
    g_profile_room = size;
    return static_cast<size_t>(std::snprintf(buffer, size, "%s", k_profile));
}

TEST_F(DebugPhase, EmbeddedTextsAndSilentCommand) {
    std::string ce = debug_request("ce_profile");
    EXPECT_TRUE(has(ce, "{\"id\":0,\"ok\":true,\"ce\":{\"cur_frame\":")) << ce;
    EXPECT_TRUE(json_valid(ce.substr(0, ce.size() - 1))) << ce;
    DiagMachineProbe p{};
    p.stack_profile_json = stack_profile;
    diag_probe_set(&p);
    EXPECT_EQ(debug_request("stack_profile"), std::string("{\"id\":0,\"ok\":true,\"sp\":") + k_profile + "}\n");
    EXPECT_EQ(g_profile_room, 24576u);
    EXPECT_EQ(debug_request("synth_recurse"), "");
}

}  // namespace
