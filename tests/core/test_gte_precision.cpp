// Widescreen narrowing of projections, the geometry-correction grid, the
// precise NCLIP sign, the precision timeline and the replay sandbox.
#include <cstring>

#include "core/gte_precision.h"
#include "core/gte_state.h"
#include "core/pgxp.h"
#include "tests/core/gte_fixture.h"
#include "tests/testkit/fakes.h"
#include "tests/testkit/spy.h"

using Vandrel::GTE::gte_ws_scale_projection;

TEST(GteWidescreen, DisplayAspectSetsTheXRatio) {
    // The ratio is (4 · 9) / (3 · 16) = 3/4, which narrows X so that a 16:9 picture keeps its
    // proportions.
    gte_set_display_aspect(16, 9);
    EXPECT_EQ(gte_ws_scale_projection(1000, 0), 750);
    EXPECT_EQ(gte_ws_scale_projection(-1001, 0), -750);  // truncates toward zero
    // Native 4:3 presentation overrides the configured aspect without changing it.
    fake_gpu().present_native_43 = 1;
    EXPECT_EQ(gte_ws_scale_projection(1000, 0), 1000);
    fake_gpu().present_native_43 = 0;
    for (int den : {3, 9}) {
        // Both a real 4:3 display and a zero width must leave X as it is.
        gte_set_display_aspect(den == 3 ? 4 : 0, den);
        EXPECT_EQ(gte_ws_scale_projection(1000, 0), 1000);
    }
    gte_set_display_aspect(21, 9);  // 4·9 / 3·21 = 4/7
    EXPECT_EQ(gte_ws_scale_projection(7000, 0), 4000);
}

TEST(GteWidescreen, SuppressionScalesOnlyNearVertices) {
    gte_set_display_aspect(16, 9);
    // Any nonzero argument is stored as 1. The second argument of the scaling call is the depth,
    // and from the threshold of 900 on, X stays unscaled.
    EXPECT_EQ(gte_ws_set_suppress(5), 1);
    EXPECT_EQ(gte_ws_get_far_threshold(), 900);
    EXPECT_EQ(gte_ws_scale_projection(1000, 899), 750);
    EXPECT_EQ(gte_ws_scale_projection(1000, 900), 1000);
    int32_t mn, mx;
    uint32_t n, far;
    // Reading the statistics also restarts them, so a second read reports an empty interval with a
    // minimum of 0. Callers may pass null for values they do not need.
    gte_ws_get_sz_stats(&mn, &mx, &n, &far);
    EXPECT_EQ(mn, 899);
    EXPECT_EQ(mx, 900);
    EXPECT_EQ(n, 2u);
    EXPECT_EQ(far, 1u);
    gte_ws_get_sz_stats(&mn, &mx, &n, nullptr);  // restarted
    EXPECT_EQ(mn, 0);
    EXPECT_EQ(n, 0u);
}

TEST(GteWidescreen, DomeExpandsFarVertices) {
    gte_set_display_aspect(4, 3);
    gte_ws_set_suppress(0);
    // The dome step is the inverse of the narrowing: 16:9 gives 48/36, so X = 3600 becomes 4800.
    // It applies from depth 900 upward, and here the 4:3 display adds no narrowing of its own.
    gte_ws_set_dome_expand(1, 16, 9);  // 48/36
    EXPECT_EQ(gte_ws_scale_projection(3600, 900), 4800);
    EXPECT_EQ(gte_ws_scale_projection(3600, 899), 3600);
    gte_ws_set_dome_expand(1, 4, 3);  // 1/1: nothing
    EXPECT_EQ(gte_ws_scale_projection(3600, 900), 3600);

    // Suppressed far vertices of a wide display take the dome step instead.
    gte_set_display_aspect(16, 9);
    gte_ws_set_suppress(1);
    gte_ws_set_dome_expand(1, 16, 9);
    // This read discards the counts gathered above, so the totals below belong to a single
    // projection.
    gte_ws_get_sz_stats(nullptr, nullptr, nullptr, nullptr);
    // Narrowing is skipped altogether: if both steps ran, 3/4 and 4/3 would cancel and return
    // 3600.
    EXPECT_EQ(gte_ws_scale_projection(3600, 1000), 4800);
    uint32_t n, far;
    gte_ws_get_sz_stats(nullptr, nullptr, &n, &far);
    EXPECT_EQ(n, 2u);  // counted by both steps
    EXPECT_EQ(far, 2u);
}

TEST(GteWidescreen, DomeCallSitesAreLeftUnscaled) {
    gte_set_display_aspect(16, 9);
    const uint32_t sites[] = {0xFFFFFFF8};  // caller return address 0, minus 8
    gte_ws_configure_dome_sites(sites, 1);
    EXPECT_EQ(gte_ws_scale_projection(1000, 0), 1000);
    // A count of 0 empties the list even though the pointer is still valid, and normal narrowing
    // resumes.
    gte_ws_configure_dome_sites(sites, 0);
    EXPECT_EQ(gte_ws_scale_projection(1000, 0), 750);
}

TEST(GteWidescreen, DomeProbeRecordsFarProjections) {
    uint32_t site = 1, count = 0, mx = 0;
    EXPECT_EQ(gte_dome_probe_dump(&site, &count, &mx, 4), 0);
    // Far projections are grouped by the caller's return address, which is 0 throughout this test.
    // Depths 4000 and 4500 reach the threshold and 3999 does not, so one record holds count 2 and
    // maximum 4500.
    gte_dome_probe(1, 0);  // keeps the threshold 4000
    gte_ws_scale_projection(10, 3999);
    gte_ws_scale_projection(10, 4000);
    gte_ws_scale_projection(10, 4500);
    // The last argument is the capacity of the output arrays; with 0 no record is returned, and
    // the records themselves remain.
    EXPECT_EQ(gte_dome_probe_dump(&site, &count, &mx, 0), 0);
    EXPECT_EQ(gte_dome_probe_dump(&site, &count, &mx, 4), 1);
    EXPECT_EQ(site, 0u);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(mx, 4500u);
    // Switching the probe off stops recording but keeps what was collected, so the count is still
    // 2.
    gte_dome_probe(0, 5000);
    gte_ws_scale_projection(10, 6000);
    EXPECT_EQ(gte_dome_probe_dump(&site, &count, &mx, 4), 1);
    EXPECT_EQ(count, 2u);
}

// H equals the depth, so the perspective factor is exactly 1.0 and a vertex lands on its own X and
// Y plus the offsets. The fraction of a precise position thus comes from OFX and OFY alone.
class GtePrecision : public GteTest {
protected:
    void SetUp() override {
        identity(C_RT11RT12);
        ctrl(C_H, 0x100);
        triple(C_TRX, 0, 0, 0x100);  // n = 0x10000: X'' = IR1·0x10000 + OFX
    }
    // Projects one vertex whose precise screen X is x16 / 65536 + 0.25.
    void project(int32_t vx, int32_t vy, int32_t ofx = 0x4000) {
        ctrl(C_OFX, uint32_t(ofx));
        // 0x2000 is 0.125 pixel. Flooring -3 + 0.125 still gives -3, so small offsets leave the
        // integer position at the vertex.
        ctrl(C_OFY, 0x2000);
        vec(0, vx, vy, 0);
        run(GTE_RTPS | GTE_SF);
    }
};

TEST_F(GtePrecision, GridRemembersPreciseScreenPositions) {
    // Enabling the grid also switches on the GPU side, which the spy records.
    gte_geometry_correction_set(1);
    EXPECT_EQ(spy_count("gpu_pgxp_rederive_enable"), 1u);
    EXPECT_EQ(gte_geometry_correction_enabled(), 1);
    project(5, -3);
    int32_t x = 0, y = 0;
    ASSERT_EQ(gte_geometry_correction_lookup(d(D_SXY2), &x, &y), 1);
    EXPECT_EQ(x, 5 * 0x10000 + 0x4000);
    EXPECT_EQ(y, -3 * 0x10000 + 0x2000);

    project(5, -3, 0x6000);  // same integer position, other precise X: ambiguous
    EXPECT_EQ(gte_geometry_correction_lookup(d(D_SXY2), &x, &y), 0);
    project(0x7FFF, 0);  // saturated to SX = 0x3FF: never recorded
    EXPECT_EQ(gte_geometry_correction_lookup(pair16(0x3FF, 0), &x, &y), 0);
    EXPECT_EQ(gte_geometry_correction_lookup(pair16(1024, 0), &x, &y), 0);  // outside: not counted
    uint32_t lookups, hits, unrec, ambig;
    gte_geometry_correction_stats(&lookups, &hits, &unrec, &ambig);
    // Counted are the hit, the ambiguous cell and the unrecorded cell at 0x3FF. Every counted
    // lookup lands in one of these three classes.
    EXPECT_EQ(lookups, 3u);
    EXPECT_EQ(hits, 1u);
    EXPECT_EQ(unrec, 1u);
    EXPECT_EQ(ambig, 1u);
    EXPECT_EQ(gte_geometry_correction_hits(), 1u);

    gte_geometry_correction_set(1);  // a new generation: the grid is empty again
    EXPECT_EQ(gte_geometry_correction_lookup(pair16(5, -3), &x, &y), 0);
    gte_geometry_correction_stats(&lookups, nullptr, &unrec, nullptr);
    EXPECT_EQ(lookups, 1u);
    EXPECT_EQ(unrec, 1u);
    // Disabling restarts the statistics as well, and a lookup while disabled is not counted.
    gte_geometry_correction_set(0);
    EXPECT_EQ(gte_geometry_correction_lookup(pair16(5, -3), &x, &y), 0);
    gte_geometry_correction_stats(&lookups, nullptr, nullptr, nullptr);
    EXPECT_EQ(lookups, 0u);
}

TEST_F(GtePrecision, ReplaySandboxHasNoSideEffects) {
    gte_geometry_correction_set(1);
    gte_dome_probe(1, 1);
    // The sandbox does not nest: a second begin returns 0 and one end closes it.
    EXPECT_EQ(gte_replay_side_effects_begin(), 1);
    EXPECT_EQ(gte_replay_side_effects_begin(), 0);
    EXPECT_EQ(gte_replay_sandbox_active(), 1);
    // Earlier calls are dropped from the log, so the zero count below concerns the replayed
    // commands alone.
    spy_clear();
    project(5, 5);
    run(GTE_RTPT | GTE_SF);
    EXPECT_EQ(spy_count("psx_ws_note_gte_project"), 0u);
    // RTPT pushed three results: V0 is still (5, 5), while V1 and V2 are zero and land on (0, 0).
    EXPECT_EQ(d(D_SXY2), pair16(0, 0));  // the command itself still ran
    EXPECT_EQ(d(D_SXY0), pair16(5, 5));
    EXPECT_EQ(gte_geometry_correction_lookup(pair16(5, 5), nullptr, nullptr), 0);
    // With a threshold of 1 the depth 0x100 would normally be recorded.
    EXPECT_EQ(gte_dome_probe_dump(nullptr, nullptr, nullptr, 8), 0);
    gte_replay_side_effects_end();
    EXPECT_EQ(gte_replay_sandbox_active(), 0);
    EXPECT_EQ(gte_replay_side_effects_end(), 0u);
    project(5, 5);
    EXPECT_EQ(spy_count("psx_ws_note_gte_project"), 1u);
    EXPECT_EQ(gte_geometry_correction_lookup(pair16(5, 5), nullptr, nullptr), 1);
}

TEST_F(GtePrecision, SpeculationDefersTheTimeline) {
    gte_geometry_correction_set(1);
    project(7, 7);
    const uint32_t gen = pgxp_test_generation();
    // Begins nest, so two are needed here to show that just the outermost end applies the delayed
    // invalidation.
    gte_precision_speculative_begin();
    gte_precision_speculative_begin();
    EXPECT_EQ(gte_geometry_correction_lookup(pair16(7, 7), nullptr, nullptr), 0);  // no lookups inside
    // The request is remembered instead of acted on, which is why the generation stays at gen
    // until the depth returns to 0.
    gte_precision_timeline_invalidate();
    EXPECT_EQ(pgxp_test_generation(), gen);
    EXPECT_EQ(gte_precision_load_word(0x80001000, 0, nullptr, nullptr, nullptr), 0);
    gte_precision_speculative_end();
    EXPECT_EQ(pgxp_test_suppress_depth(), 1);
    gte_precision_speculative_end();
    EXPECT_EQ(pgxp_test_suppress_depth(), 0);
    // The generation advances once, and the position recorded before speculation is dropped from
    // the grid.
    EXPECT_EQ(pgxp_test_generation(), gen + 1);
    EXPECT_EQ(gte_geometry_correction_lookup(pair16(7, 7), nullptr, nullptr), 0);  // grid advanced too
    gte_precision_speculative_end();  // at depth 0: nothing
    EXPECT_EQ(pgxp_test_suppress_depth(), 0);
}

TEST_F(GtePrecision, PreciseNclipSign) {
    pgxp_set_enabled(1);
    fake_gpu().precise_nclip = 1;
    // Collinear on integers (MAC0 = 0), but the precise second vertex sits 0.25 lower.
    data(D_SXY0, pair16(0, 0));
    data(D_SXY1, pair16(10, 0));
    data(D_SXY2, pair16(20, 0));
    pgxp_test_seed_gte_sxy(0, pair16(0, 0), 0, 0, 0, 1);
    pgxp_test_seed_gte_sxy(1, pair16(10, 0), 10 << 16, 0x4000, 0, 1);
    pgxp_test_seed_gte_sxy(2, pair16(20, 0), 20 << 16, 0, 0, 1);
    run(GTE_NCLIP);
    EXPECT_EQ(ds(D_MAC0), 0);
    // The precise cross product is 10 · 0 - 0.25 · 20 = -5, so the branch is taken although MAC0
    // is 0. The next two arguments differ from the last MAC0 and are judged by their own sign.
    EXPECT_EQ(gte_nclip_precise_bltz(0), 1);
    EXPECT_EQ(gte_nclip_precise_bltz(5), 0);
    EXPECT_EQ(gte_nclip_precise_bltz(0x80000000), 1);
    uint64_t hits, fallbacks, disagreements;
    gte_nclip_precise_stats(&hits, &fallbacks, &disagreements);
    // Three queries yield a single hit, since the two foreign values do not count. The
    // disagreement is the precise sign being negative where the integer result is not.
    EXPECT_EQ(hits, 1u);
    EXPECT_EQ(fallbacks, 0u);
    EXPECT_EQ(disagreements, 1u);

    data(D_SXY1, pair16(11, 0));  // the register no longer matches its shadow
    run(GTE_NCLIP);
    // With one stale shadow the precise result is unusable, so the integer MAC0 of 0 decides and a
    // fallback is counted.
    EXPECT_EQ(gte_nclip_precise_bltz(0), 0);
    gte_nclip_precise_stats(&hits, &fallbacks, nullptr);
    EXPECT_EQ(hits, 1u);
    EXPECT_EQ(fallbacks, 1u);

    fake_gpu().precise_nclip = 0;
    run(GTE_NCLIP);
    gte_nclip_precise_stats(nullptr, &fallbacks, nullptr);
    // With the feature off, NCLIP adds no fallback.
    EXPECT_EQ(fallbacks, 1u);
}

TEST(GteDiagnostics, EmptyDumps) {
    char buf[4] = "xyz";
    // An empty dump still writes the terminator when there is room, whereas a size of 0 must leave
    // the buffer untouched.
    EXPECT_EQ(gte_rtp_ring_dump_json(buf, sizeof buf), 0);
    EXPECT_EQ(buf[0], '\0');
    buf[0] = 'x';
    EXPECT_EQ(gte_fstat_dump_json(buf, 0), 0);
    EXPECT_EQ(buf[0], 'x');
    EXPECT_EQ(gte_rtp_ring_total() + gte_latch_total() + gte_intpl_ring_total(), 0u);
    EXPECT_EQ(gte_get_exec_count(), 0u);
}

TEST_F(GtePrecision, DomeSitesMatchTheProjectingRoutinesCaller) {
    gte_set_display_aspect(16, 9);
    const uint32_t sites[] = {0x80041230};
    gte_ws_configure_dome_sites(sites, 1);
    // A JAL returns past its delay slot, to its own address plus 8, so this matches the configured
    // site 0x80041230 and X stays 8. The other caller gets 8 · 3/4 = 6.
    cpu.gpr[31] = 0x80041238;  // returns behind the JAL at the site
    project(8, 0, 0);
    EXPECT_EQ(d(D_SXY2), pair16(8, 0));
    cpu.gpr[31] = 0x80041300;
    project(8, 0, 0);
    EXPECT_EQ(d(D_SXY2), pair16(6, 0));

    gte_dome_probe(1, 1);
    cpu.gpr[31] = 0x80041238;
    project(8, 0, 0);
    uint32_t site = 0, count = 0;
    ASSERT_EQ(gte_dome_probe_dump(&site, &count, nullptr, 4), 1);
    // The probe reports the raw return address, not the address of the call site.
    EXPECT_EQ(site, 0x80041238u);
    // The sandbox keeps the caller of the replayed code to itself.
    gte_replay_side_effects_begin();
    // This register value belongs to the replayed code. Ending the sandbox returns the caller seen
    // before it began, so the replay must not replace it.
    cpu.gpr[31] = 0x80099999;
    project(8, 0, 0);
    EXPECT_EQ(gte_replay_side_effects_end(), 0x80041238u);
}
