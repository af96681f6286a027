// Present, load-transition and latency rings, and the stack profile.
#include <gtest/gtest.h>

#include <string>

#include "core/frame_counters.h"
#include "video/latency_ring.h"
#include "video/present_ring.h"

namespace {
// Simulated time in microseconds, as the latency test registers it with a frequency of 1000000.
uint64_t s_tick = 0;
uint64_t sim_now() { return s_tick; }

// A window of 0 covers all recorded frames, a positive one just the latest that many.
std::string summary(int window) {
    char buf[2048];
    latency_ring_summary_json(buf, sizeof buf, window);
    return buf;
}

// The JSON object of one statistic in a summary.
std::string stat(const std::string& json, const std::string& name) {
    // The search for the closing brace stops at the first one, which is enough because a
    // statistic's object holds no nested object. An unknown name gives an empty string.
    const size_t at = json.find("\"" + name + "\":{");
    return at == std::string::npos ? "" : json.substr(at, json.find('}', at) - at + 1);
}
}  // namespace

TEST(PresentRing, HoldsTheLast4096Records) {
    const uint64_t base = present_ring_total();  // presents other cases of this process made
    // 5000 commits into 4096 places drop the first 904, so base + 904 is the oldest record left.
    // Its kind is (904 + 2) % 4 = 2, the wide one. Records are addressed by their running number,
    // not by their place in the ring.
    for (uint32_t i = 0; i < 5000; ++i) {
        s_frame_count = i;
        present_ring_commit((i + 2) % 4, 320, 240, 320 + i % 4)->fallback = i == 904 ? 1 : 0;
    }
    EXPECT_EQ(present_ring_total(), base + 5000u);
    PresentRingRecord r{};
    EXPECT_EQ(present_ring_get(base + 500, &r), 0);
    EXPECT_EQ(present_ring_get(base + 903, &r), 0);
    ASSERT_EQ(present_ring_get(base + 904, &r), 1);
    EXPECT_EQ(r.frame, 904u);
    EXPECT_EQ(r.fallback, 1);
    EXPECT_EQ(r.kind, k_present_wide);
    EXPECT_STREQ(present_kind_name(r.kind), "wide");
    EXPECT_EQ(present_ring_get(base + 4999, &r), 1);
    EXPECT_EQ(present_ring_get(base + 5000, &r), 0);
}

TEST(PresentRing, WidescreenDebugFieldsAreCappedIntoTheRecord) {
    present_ring_set_ws_debug_source([](PresentWsDebug* d) {
        *d = PresentWsDebug{-4, 1, 1, -int64_t(1) << 40, 70000, 12};
    });
    s_frame_count = 10;
    // The record is copied here, before the debug source is taken away again. Values too large for
    // their field stop at its limit instead of wrapping: a width of 70000 becomes 0xFFFF, where
    // wrapping would give 4464.
    const PresentRingRecord r = *present_ring_commit(k_present_wide, 70000, 240, 400);
    present_ring_set_ws_debug_source(nullptr);
    EXPECT_EQ(r.display_width, 0xFFFF);
    EXPECT_EQ(r.nw_offset2, 0);
    EXPECT_EQ(r.tag_age, 0x7FFFFFFF);
    EXPECT_EQ(r.gte_prev_verts, 0xFFFF);
    EXPECT_EQ(r.ovh_prev, 12);
    EXPECT_EQ(r.ws_gameplay, 1);
}

TEST(LoadTransitions, OnlyChangesAreRecordedStartingWithTheFirstFrame) {
    s_frame_count = 0;
    // The second and fifth steps repeat the one before and add nothing, which leaves five records
    // numbered 0 to 4. Record 3 is the step {1, 1, 1}. The total is compared without a base, so no
    // earlier test in the process may note a transition.
    const int steps[][3] = {{0, 0, 0}, {0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {1, 1, 0}, {1, 1, 1}, {0, 0, 0}};
    for (const auto& s : steps) load_transition_note(s[0], s[1], s[2], 70000, 5);
    EXPECT_EQ(load_transition_total(), 5u);
    LoadTransitionRecord r{};
    ASSERT_EQ(load_transition_get(3, &r), 1);
    EXPECT_EQ(r.turbo, 1);
    EXPECT_EQ(r.load_run, 0xFFFF);
    char buf[512];
    load_transitions_json(buf, sizeof buf, 1);
    EXPECT_STREQ(buf,
                 "[{\"seq\":4,\"frame\":0,\"host_ms\":5,\"read\":0,\"load\":0,\"turbo\":0,\"load_run\":65535}]");
}

TEST(LatencyRing, MarksNeedABegunFrameAndKnownPoints) {
    latency_ring_set_clock(sim_now, 1000000);
    latency_ring_set_present_mode(1);  // the display cadence tests leave theirs
    s_tick = 50;
    // Without a begun frame there is no record to stamp, so both calls must be ignored. The zero
    // count expected below also means that no earlier test may begin a frame.
    latency_ring_mark(1);  // nothing begun yet
    latency_ring_restamp_input();
    EXPECT_EQ(latency_ring_frames(), 0u);
    EXPECT_NE(summary(0).find("\"frames\":0,"), std::string::npos);

    for (int f = 0; f < 3; ++f) {
        s_tick = 1000 + uint64_t(f) * 16000;
        latency_ring_frame_begin();
        s_tick += 500;
        latency_ring_restamp_input();  // late input sample
        s_tick += 9000;
        latency_ring_mark(1);
        // Points 4 and 0 are not accepted. The dump below shows that neither disturbs the input
        // time set by the restamp.
        latency_ring_mark(4);
        latency_ring_mark(0);
        if (f < 2) {
            latency_ring_mark(2);
            s_tick += 2000;
            latency_ring_mark(3);
        }
    }
    char buf[1024];
    // Times count from the first frame's input at tick 1500: frame 1 restamps at 17500, which is
    // 16000, and is paced at 26500, which is 25000. A point never reached prints as -1.0.
    latency_ring_dump_json(buf, sizeof buf, 0);
    EXPECT_STREQ(buf,
                 "[{\"f\":0,\"input\":0.0,\"paced\":9000.0,\"swap_begin\":9000.0,\"swap_end\":11000.0},"
                 "{\"f\":1,\"input\":16000.0,\"paced\":25000.0,\"swap_begin\":25000.0,\"swap_end\":27000.0},"
                 "{\"f\":2,\"input\":32000.0,\"paced\":41000.0,\"swap_begin\":-1.0,\"swap_end\":-1.0}]");

    // The name is cut to 15 characters, as the summary below shows.
    latency_ring_set_backend("software-renderer-long");
    const std::string s = summary(0);
    EXPECT_EQ(s.rfind("{\"backend\":\"software-render\",\"present_mode\":1,\"frames\":3,", 0), 0u) << s;
    // Three frames have two periods between them, hence n is 2. Likewise only the two swapped
    // frames count for input_to_swap, while all three were paced.
    EXPECT_EQ(stat(s, "frame_period"),
              "\"frame_period\":{\"mean_us\":16000.0,\"min_us\":16000.0,\"max_us\":16000.0,\"p50_us\":16000.0,"
              "\"p95_us\":16000.0,\"n\":2}");
    EXPECT_NE(stat(s, "input_to_swap").find("\"n\":2}"), std::string::npos);
    EXPECT_NE(stat(s, "input_to_paced").find("\"n\":3}"), std::string::npos);

    // The last frame alone was never presented: no swap statistics at all.
    const std::string last = summary(1);
    EXPECT_EQ(stat(last, "swap_block"),
              "\"swap_block\":{\"mean_us\":0.0,\"min_us\":0.0,\"max_us\":0.0,\"p50_us\":0.0,\"p95_us\":0.0,\"n\":0}");
    // Takes the simulated clock away, so later tests do not read a tick that stands still.
    latency_ring_set_clock(nullptr, 0);
}

TEST(LatencyRing, OutputNeverOverrunsASmallBuffer) {
    for (int i = 0; i < 300; ++i) latency_ring_frame_begin();
    char buf[300];
    buf[sizeof buf - 1] = 'x';
    // The last byte of buf is kept out of the given size as a sentinel. 200 frames cannot fit in
    // 299 bytes, so the dump has to stop early and still close its array.
    const int n = latency_ring_dump_json(buf, sizeof buf - 1, 200);
    EXPECT_EQ(buf[sizeof buf - 1], 'x');
    ASSERT_GT(n, 2);
    EXPECT_EQ(std::string(buf).back(), ']');
    // The result must stay below the buffer size, unlike snprintf's, which counts the text that
    // did not fit.
    EXPECT_LT(latency_ring_summary_json(buf, 64, 0), 64);
}

TEST(StackProfile, KeepsEvery128thFrameAndTheMaximum) {
    // Frame 300 is no multiple of 128, so its 90 KB appear in no sample; the maximum has to be
    // updated on every call.
    for (uint64_t f = 1; f <= 128 * 600; ++f) stack_profile_sample(f, f == 300 ? 90 * 1024 : 12 * 1024);
    EXPECT_EQ(g_stack_used_max_kb, 90u);
    EXPECT_EQ(g_stack_used_now_kb, 12u);
    EXPECT_EQ(stack_profile_total(), 600u);
    static char buf[64 * 1024];
    stack_profile_json(buf, sizeof buf);
    const std::string s = buf;
    // Of 600 samples the latest 512 remain, so the oldest is number 89, taken at frame 89 * 128 =
    // 11392.
    EXPECT_EQ(s.rfind("{\"now\":{\"f\":76800,\"kb\":12},\"max_kb\":90,\"stride\":128,\"count\":512,\"samples\":"
                      "[{\"f\":11392,\"kb\":12},",
                      0),
              0u)
        << s.substr(0, 200);
    EXPECT_EQ(s.substr(s.size() - 22), ",{\"f\":76800,\"kb\":12}]}");
    char small[120];
    // 120 bytes hold just a few samples, yet the text must still end as closed JSON.
    stack_profile_json(small, sizeof small);
    EXPECT_EQ(std::string(small).substr(std::string(small).size() - 2), "]}");
}
