/*
 * Checks the sideways widening of view-cone culling, first as plain arithmetic and then through
 * one registered compare site. The fixture puts the forward vector, object types and queue count
 * in guest memory; a test registers the site, asks for decisions and reads back the counters. A
 * decision is a compare result: 0 keeps the object and 1 culls it. Visibility and counters carry
 * over between the calls of a test, so the order of the decisions matters.
 */
#include "core/cpu_state.h"
#include "gpu/ws_aspect_cone_math.h"
#include "tests/gpu/ws_fixture.h"

// T is a cosine scaled by 1024: 887 / 1024 is about 0.866, or 30 degrees, so at 1000 forward the
// limit is 1000 * tan 30 = 577. Margin 53 scales only the sideways limit, by (160 + 53) / 160, to
// 768. That is why 700 sideways passes while 700 in y fails even with margin 1000. Thresholds 0
// and 1024 and a negative margin put everything outside.
TEST(WsConeMath, ConeContainsWidensOnlyHorizontally) {
    struct {
        int32_t x, z, y, fa, fb, fc, t, margin, inside;
    } cases[] = {
        {1000, 500, 0, 4096, 0, 0, 887, 0, 1},   // limit about 577
        {1000, 700, 0, 4096, 0, 0, 887, 0, 0},
        {1000, 700, 0, 4096, 0, 0, 887, 53, 1},  // about 768
        {1000, -700, 0, 4096, 0, 0, 887, 53, 1},
        {1000, 800, 0, 4096, 0, 0, 887, 53, 0},
        {1000, 0, 700, 4096, 0, 0, 887, 1000, 0},  // above the vertical limit
        {1000, 0, 500, 4096, 0, 0, 887, 0, 1},
        {-1000, 0, 0, 4096, 0, 0, 887, 53, 0},     // behind the camera
        {0, 1000, 0, 0, 4096, 0, 887, 0, 1},       // forward along z
        {1000, 0, 0, 4096, 0, 0, 0, 53, 0},        // no threshold
        {1000, 0, 0, 4096, 0, 0, 1024, 53, 0},
        {1000, 0, 0, 4096, 0, 0, 887, -1, 0},
        {1000, 0, 0, 0, 0, 4096, 887, 53, 0},      // no horizontal forward
    };
    for (const auto& c : cases)
        EXPECT_EQ(psx_ws_aspect_cone_contains(c.x, c.z, c.y, c.fa, c.fb, c.fc, c.t, c.margin), c.inside)
            << "(" << c.x << ", " << c.z << ", " << c.y << ") forward (" << c.fa << ", " << c.fb << ", " << c.fc
            << ") T " << c.t << " margin " << c.margin;
}

// Angles count 4096 to a full turn, and the tangent is scaled by (160 + margin) / 160. For 512, or
// 45 degrees, margin 53 gives atan(1.33125) = 53.1 degrees, which is 604. Results stop at 1023,
// just under a right angle; -5 with a positive margin ends there too. A margin of zero or less
// returns the angle unchanged.
TEST(WsConeMath, WidenedAngles) {
    struct {
        int32_t angle, margin, widened;
    } cases[] = {
        {512, 53, 604}, {256, 53, 329},  {100, 53, 132}, {1000, 53, 1006}, {512, 120, 686}, {1023, 53, 1023},
        {1, 53, 1},     {1024, 53, 1023}, {-5, 53, 1023}, {0, 53, 0},       {300, 0, 300},   {-5, -9, -5},
    };
    for (const auto& c : cases)
        EXPECT_EQ(psx_ws_widen_angle_q12(c.angle, c.margin), c.widened) << c.angle << " margin " << c.margin;
}

namespace {

constexpr uint32_t k_site = 0x80070010u, k_word = 0x284200C8u;  // SLTI r2, r2, 200
constexpr uint32_t k_forward = 0x80060000u, k_queue0 = 0x80060100u;
constexpr uint32_t k_obj_a = 0x80080000u, k_obj_b = 0x80080100u;
constexpr int k_type_offset = 0x12;

}  // namespace

class WsCone : public WsTest {
protected:
    void SetUp() override {
        WsTest::SetUp();
        // 4096 is 1.0 in this fixed point, so the camera looks straight along x.
        put_half(k_forward, 4096);
        put_byte(k_obj_a + k_type_offset, 3);
        put_byte(k_obj_b + k_type_offset, 3);
        squeeze_16_9();
    }
    // One site at k_site; object in r4, x in r5, z in r6, y in r7.
    static void site(int32_t cos_threshold, int queue_guard, int hysteresis = 0, int reserve = 2) {
        // The setter takes parallel arrays; with a count of 1, the address of a single local
        // serves as an array.
        const uint32_t addr = k_site, word = k_word;
        const int32_t obj = 4, x = 5, z = 6, y = 7;
        const uint32_t counts[3] = {k_queue0, 0, 0}, masks[3] = {1u << 3, 0, 0};
        const int32_t caps[3] = {10, 0, 0};
        gpu_ws_set_aspect_cone(&addr, &word, &cos_threshold, &obj, &x, &z, &y, &queue_guard, 1, k_forward,
                               k_type_offset, hysteresis, reserve, counts, caps, masks);
    }
    // With x fixed at 1000, z and y can be read straight against the limits: 577 plain, 768 at
    // margin 53.
    static int32_t decide(int32_t guest, uint32_t object, int32_t z, int32_t y = 0) {
        return psx_ws_aspect_cone_result(k_site, guest, object, 1000, z, y);
    }
    // Asks through the kseg1 alias of k_site, so a lookup that did not mask addresses would fail
    // here.
    static AspectConeSiteDebug counters() {
        AspectConeSiteDebug d{};
        EXPECT_EQ(gpu_ws_get_aspect_cone_site_debug(0xA0070010u, &d), 1);
        return d;
    }
};

TEST_F(WsCone, WithoutThresholdOnlyTheGamesKeepsSurvive) {
    site(0, 0);
    EXPECT_EQ(decide(1, k_obj_a, 0), 1);
    EXPECT_EQ(decide(1, k_obj_b, 0), 1);
    EXPECT_EQ(decide(0, k_obj_b, 0), 0);
    const AspectConeSiteDebug d = counters();
    EXPECT_EQ(d.address, 0x80070010u);
    EXPECT_EQ(d.calls, 3u);
    EXPECT_EQ(d.outside_reject, 2u);
    EXPECT_EQ(d.vanilla_keep, 1u);
}

TEST_F(WsCone, SidewaysObjectsSurviveInTheWidenedConeButNotAboveIt) {
    site(887, 0);
    EXPECT_EQ(decide(1, k_obj_a, 700), 0) << "inside the widened horizontal limit";
    EXPECT_EQ(decide(1, k_obj_b, 0, 700), 1) << "above the vertical limit";
    EXPECT_EQ(counters().visible_keep, 1u);
    // Repeats the first query below, so the changed answer can come only from the margin going
    // away.
    widescreen_off();
    EXPECT_EQ(decide(1, k_obj_a, 700), 1) << "the game's own decision without widening";
    EXPECT_EQ(counters().identity, 1u);
}

// z 900 lies past the widened limit of 768, so only the memory of frame 10 can keep A. The query
// at 1200 culls A and clears that memory, so the last one at 900 fails within the same frame. The
// three rejects are B at 900 and A at 1200 and 900.
TEST_F(WsCone, HysteresisKeepsOnlyObjectsThatWereVisible) {
    site(887, 0, 100);
    frame(10);
    EXPECT_EQ(decide(0, k_obj_a, 500), 0);  // the game keeps A
    frame(11);
    EXPECT_EQ(decide(1, k_obj_a, 900), 0) << "A stays within the hysteresis band";
    EXPECT_EQ(decide(1, k_obj_b, 900), 1) << "B was never visible";
    EXPECT_EQ(decide(1, k_obj_a, 1200), 1) << "beyond the band";
    EXPECT_EQ(decide(1, k_obj_a, 900), 1) << "A lost its visibility";
    const AspectConeSiteDebug d = counters();
    EXPECT_EQ(d.hysteresis_keep, 1u);
    EXPECT_EQ(d.outside_reject, 3u);
}

// Margin 73 puts the outer limit at 577 * 233 / 160, about 840, and the inner one stays at 768. An
// object at z 800 is therefore kept by the guard band alone and has to pass the queue check.
TEST_F(WsCone, FullQueuesCullBandKeptObjects) {
    gpu_ws_set_cull_guard_pixels(20);  // M 73, inner cone 53
    site(887, 1);
    struct {
        uint16_t queued;
        uint32_t object;
        int32_t z;
        int32_t decision;
    } cases[] = {
        {7, k_obj_a, 800, 0},  // guard band, room left
        {8, k_obj_a, 800, 1},  // capacity 10 - reserve 2 reached
        {8, k_obj_b, 500, 0},  // inside the inner cone: no queue check
        {8, 0, 800, 1},        // no object to ask
        {9, 0x80080200u, 800, 0},  // type 0 goes to no queue
    };
    for (const auto& c : cases) {
        put_half(k_queue0, c.queued);
        EXPECT_EQ(decide(1, c.object, c.z), c.decision) << "queued " << c.queued << " z " << c.z;
    }
    EXPECT_EQ(counters().queue_reject, 2u);
    GpuWsDebugInfo d{};
    gpu_ws_get_debug(&d);
    // The 9 comes from the last case, so the count is noted even for an object that the queue does
    // not take.
    EXPECT_EQ(d.cone_queue_highwater[0], 9u);
    EXPECT_EQ(d.cone_queue_reject, 2u);
    EXPECT_EQ(d.cone_guard_keep, 2u);
}

// Capacity 10 less reserve 10 leaves no slot, so even an empty queue counts as full.
TEST_F(WsCone, ReserveNotBelowCapacityCullsEveryBandKeptObject) {
    gpu_ws_set_cull_guard_pixels(20);
    site(887, 1, 0, 10);
    put_half(k_queue0, 0);
    EXPECT_EQ(decide(1, k_obj_a, 800), 1);
}

TEST_F(WsCone, ANative43FrameForgetsVisibilityOnce) {
    site(887, 0, 100);
    EXPECT_EQ(decide(0, k_obj_a, 500), 0);
    gpu_ws_set_full_2d(0);  // the squeeze is suspended: margin 0
    // At margin 0 both queries return the guest's answer and count as identities. The visibility
    // gained at z 500 must be gone when the squeeze returns.
    EXPECT_EQ(decide(1, k_obj_a, 900), 1);
    EXPECT_EQ(decide(1, k_obj_a, 900), 1);
    gpu_ws_set_full_2d(1);
    EXPECT_EQ(decide(1, k_obj_a, 900), 1) << "hysteresis does not carry over the 4:3 frame";
    EXPECT_EQ(counters().identity, 2u);
}

TEST_F(WsCone, SiteQueryReadsSignExtendedRegisters) {
    site(887, 0);
    CPUState ctx{};
    // Coordinates are signed 16-bit halves. Read unsigned, 0xFD44 would be 64836 and culled
    // instead of -700, which is inside 768. r7 stays 0, so y is on the axis.
    ctx.gpr[4] = k_obj_a;
    ctx.gpr[5] = 0xABCD03E8u;  // x 1000 in the low half
    ctx.gpr[6] = 0x0000FD44u;  // z -700
    uint32_t out = 7;
    EXPECT_EQ(psx_ws_aspect_cone_site(&ctx, 0xA0070010u, k_word + 1, 1, &out), 0) << "other word";
    EXPECT_EQ(out, 7u);
    EXPECT_EQ(psx_ws_aspect_cone_site(&ctx, 0xA0070010u, k_word, 1, &out), 1);
    EXPECT_EQ(out, 0u);
    // Word 0 matches whatever instruction is at the address. A null output only asks whether a
    // site is there, so the call count below stays at 1.
    EXPECT_EQ(psx_ws_aspect_cone_site(&ctx, 0x80070010u, 0, 1, nullptr), 1) << "address alone";
    EXPECT_EQ(counters().calls, 1u);
    AspectConeSiteDebug d{};
    EXPECT_EQ(gpu_ws_get_aspect_cone_site_debug(0x80070014u, &d), 0);
    EXPECT_EQ(gpu_ws_get_aspect_cone_site_debug(k_site, nullptr), 0);
    EXPECT_EQ(psx_ws_aspect_cone_result(0x80070014u, 1, k_obj_a, 1000, 0, 0), 1) << "no site: the guest's";
}

TEST_F(WsCone, AngleSitesWidenTheirImmediate) {
    const uint32_t addr = 0x80070100u, word = 0x24050200u;  // ADDIU r5, r0, 512
    gpu_ws_set_angle_sites(&addr, &word, 1);
    int32_t out = 0;
    EXPECT_EQ(psx_ws_angle_site(0xA0070100u, word + 1, &out), 0);
    EXPECT_EQ(psx_ws_angle_site(0xA0070100u, word, nullptr), 1);
    EXPECT_EQ(psx_ws_angle_site(0xA0070100u, word, &out), 1);
    EXPECT_EQ(out, 604);
    widescreen_off();
    EXPECT_EQ(psx_ws_angle_site(addr, word, &out), 1);
    EXPECT_EQ(out, 512);
    EXPECT_EQ(psx_ws_angle_widen(256), 256);
    squeeze_16_9();
    EXPECT_EQ(psx_ws_angle_widen(256), 329);
    GpuWsDebugInfo d{};
    gpu_ws_get_debug(&d);
    EXPECT_EQ(d.angle_calls, 4u) << "the null-output match is not counted";
    EXPECT_EQ(d.angle_43_identity, 2u);
    EXPECT_EQ(d.angle_max_vanilla, 512);
    EXPECT_EQ(d.angle_max_widened, 604);
    // Setting a list also clears the statistics, even when the new list is empty.
    gpu_ws_set_angle_sites(nullptr, nullptr, 0);
    gpu_ws_get_debug(&d);
    EXPECT_EQ(d.angle_calls, 0u);
    EXPECT_EQ(d.angle_max_widened, 0);
}
