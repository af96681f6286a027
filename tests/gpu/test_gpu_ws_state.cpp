/*
 * Checks the widescreen settings and the values derived from them: the squeeze ratio, the culling
 * margins, the 3D evidence stamps, the interpreter hook flag and the debug record. Setters write
 * globals, and the margin functions combine mode, aspect, display width, guards and the gameplay
 * decision when they are called. Stamps hold the frame number of the last evidence, with -1000
 * standing for none yet. Frame numbers are therefore set before the event that is to be stamped.
 */
#include "exec/interp_ws_services.h"
#include "gpu/gpu_regs.h"
#include "tests/gpu/ws_fixture.h"

using WsState = WsTest;

// The ratio is 4:3 divided by the target aspect, in lowest terms: for 21:9 it is (4 x 9) / (3 x
// 21) = 36/63 = 4/7. Modes 0 and 2 keep 1/1 but still store the aspect, and an unusable aspect is
// stored as 4:3.
TEST_F(WsState, ConfigureReducesTheSqueezeRatioAndFallsBackTo43) {
    struct {
        int num, den, mode, xnum, xden, cfg_num, cfg_den;
    } cases[] = {
        {16, 9, 1, 3, 4, 16, 9}, {21, 9, 1, 4, 7, 21, 9}, {16, 10, 1, 5, 6, 16, 10},
        {0, -5, 1, 1, 1, 4, 3},  {16, 9, 2, 1, 1, 16, 9}, {16, 9, 0, 1, 1, 16, 9},
    };
    for (const auto& c : cases) {
        gpu_ws_configure(c.num, c.den, 0x80012340u, 1, c.mode);
        EXPECT_EQ(ws_mode, c.mode);
        EXPECT_EQ(ws_xnum, c.xnum) << c.num << ":" << c.den << " mode " << c.mode;
        EXPECT_EQ(ws_xden, c.xden) << c.num << ":" << c.den << " mode " << c.mode;
        EXPECT_EQ(ws_cfg_num, c.cfg_num);
        EXPECT_EQ(ws_cfg_den, c.cfg_den);
        EXPECT_EQ(ws_anchor_addr, 0x80012340u);
        EXPECT_EQ(ws_hud_sprt, 1);
    }
}

TEST_F(WsState, MarginFollowsModeAspectAndDisplayWidth) {
    gpu_ws_set_full_2d(1);  // squeeze frames count as gameplay
    h_display_x1 = h_display_x2 = 0;  // nominal display widths
    // The guard widens a positive margin, 53 + 7 = 60, but leaves a margin of 0 at 0, so a 4:3
    // picture gets no extra culling room. For 5:4 the squeeze margin is negative, while mode 2
    // stops at 0.
    struct {
        int num, den, mode, hres1, hres2, guard, margin;
    } cases[] = {
        {16, 9, 1, 1, 0, 0, 53},  {21, 9, 1, 1, 0, 0, 120}, {5, 4, 1, 1, 0, 0, -9},
        {16, 9, 2, 1, 0, 0, 53},  {16, 9, 2, 0, 0, 0, 43},  {16, 9, 2, 0, 1, 0, 61},
        {21, 9, 2, 1, 0, 0, 120}, {16, 9, 1, 1, 0, 7, 60},  {16, 9, 2, 1, 0, 7, 60},
        {4, 3, 2, 1, 0, 7, 0},    {5, 4, 2, 1, 0, 7, 0},    {4, 3, 1, 1, 0, 7, 0},
        {16, 9, 0, 1, 0, 7, 0},
    };
    for (const auto& c : cases) {
        hres1 = c.hres1;
        hres2 = c.hres2;
        gpu_ws_set_cull_guard_pixels(c.guard);
        gpu_ws_configure(c.num, c.den, 0, 0, c.mode);
        EXPECT_EQ(psx_ws_x_margin(), c.margin) << c.num << ":" << c.den << " mode " << c.mode << " w "
                                               << ws_disp_w() << " guard " << c.guard;
    }
}

// Squeeze mode alone is not enough: without signs of gameplay the frame is presented as plain 4:3,
// and objects beyond its edges must not be kept alive.
TEST_F(WsState, SqueezeMarginIsZeroWhileTheFrameIsNative43) {
    gpu_ws_configure(16, 9, 0, 0, 1);  // no 3D evidence at all
    EXPECT_EQ(gpu_ws_present_native_43(), 1);
    EXPECT_EQ(psx_ws_x_margin(), 0);
    EXPECT_EQ(psx_ws_activation_margin(), 0);
}

TEST_F(WsState, OverrideWinsOverEverythingAndGetsNoGuard) {
    gpu_ws_set_cull_guard_pixels(9);
    gpu_ws_set_activation_guard_pixels(4);
    squeeze_16_9();
    EXPECT_EQ(psx_ws_activation_margin(), 53 + 9 + 4);
    // The override replaces the computed margin together with its cull guard, so 9 is not added to
    // 20. The activation guard still is, which gives 20 + 4 = 24.
    gpu_ws_set_margin_override(20);
    EXPECT_EQ(psx_ws_x_margin(), 20);
    EXPECT_EQ(psx_ws_activation_margin(), 24);
    // Zero is a real override rather than a way to clear it: the margin becomes 0 although 16:9
    // squeeze is active, and the activation guard is not added to it.
    gpu_ws_set_margin_override(0);
    EXPECT_EQ(psx_ws_x_margin(), 0);
    EXPECT_EQ(psx_ws_activation_margin(), 0);
    widescreen_off();
    gpu_ws_set_margin_override(20);
    EXPECT_EQ(psx_ws_x_margin(), 20) << "whatever the mode";
}

TEST_F(WsState, GuardPixelsAreClampedTo256) {
    struct {
        int in, out;
    } cases[] = {{-5, 0}, {0, 0}, {256, 256}, {1000, 256}};
    for (const auto& c : cases) {
        gpu_ws_set_cull_guard_pixels(c.in);
        gpu_ws_set_activation_guard_pixels(c.in);
        EXPECT_EQ(ws_cull_guard_pixels, c.out);
        EXPECT_EQ(ws_activation_guard_pixels, c.out);
    }
}

// The argument is the number of vertices projected, 1 for RTPS and 3 for RTPT. A frame is stamped
// once it has at least three, and the count starts again when the frame number changes.
TEST_F(WsState, GteGameModeStampsFramesWithThreeVertices) {
    gpu_ws_set_gte_game_mode(1);
    frame(100);
    psx_ws_note_gte_project(1);
    psx_ws_note_gte_project(1);
    EXPECT_EQ(ws_last_gte_stamp, -1000) << "two RTPS are not enough";
    frame(101);
    psx_ws_note_gte_project(3);
    psx_ws_note_gte_project(3);
    EXPECT_EQ(ws_last_gte_stamp, 101);
    // The previous count is the two vertices of frame 100, moved over when the first projection of
    // frame 101 arrived.
    EXPECT_EQ(ws_gte_prev_verts, 2);
    frame(103);
    psx_ws_note_gte_project(1);
    EXPECT_EQ(ws_gte_prev_verts, 0) << "frame 102 had no projection";
}

TEST_F(WsState, SustainedWorld3dNeedsTwoConsecutive48VertexFrames) {
    auto run_frame = [](uint64_t f, int rtpt) {
        frame(f);
        for (int i = 0; i < rtpt; i++) psx_ws_note_gte_project(3);
    };
    // Sixteen RTPT calls give exactly 48 vertices, enough for the single-frame stamp. The
    // sustained stamp also needs the directly preceding frame to have reached 48.
    run_frame(200, 16);
    EXPECT_EQ(ws_last_world3d_stamp, 200);
    EXPECT_EQ(ws_sust_world3d_stamp, -1000);
    run_frame(202, 16);  // a gap of one frame
    EXPECT_EQ(ws_sust_world3d_stamp, -1000);
    run_frame(203, 15);  // 45 vertices so far
    EXPECT_EQ(ws_sust_world3d_stamp, -1000);
    psx_ws_note_gte_project(3);
    EXPECT_EQ(ws_sust_world3d_stamp, 203) << "the 48th vertex of the second frame";
    EXPECT_EQ(ws_last_gte_stamp, -1000) << "game mode off: no GTE stamp";
}

TEST_F(WsState, GameplayGateKeepsAtMost16ValuesAndNeedsAddressAndCount) {
    int32_t values[20];
    for (int i = 0; i < 20; i++) values[i] = 100 + i;
    // The values are 100 to 119, so index 15 holding 115 shows that the first sixteen are kept and
    // the last four dropped.
    gpu_ws_set_gameplay_state_gate(0x80010000u, values, 20);
    EXPECT_EQ(ws_gameplay_state_value_count, 16);
    EXPECT_EQ(ws_gameplay_state_values[15], 115);
    EXPECT_EQ(ws_gameplay_gate_configured(), 1);
    gpu_ws_set_gameplay_state_gate(0x80010000u, values, 0);
    EXPECT_EQ(ws_gameplay_gate_configured(), 0);
    gpu_ws_set_gameplay_state_gate(0, values, 3);
    EXPECT_EQ(ws_gameplay_gate_configured(), 0);
}

TEST_F(WsState, SettersStoreFlagsAndMaskPacketRange) {
    // Segment bits are removed, so KSEG0 and KSEG1 addresses compare as the same physical memory;
    // the low bits stay as given. The flag setters below turn nonzero arguments such as 7 or 9
    // into 1.
    gpu_ws_set_nw_left_hud_packet_range(0x80012345u, 0xA0023456u);
    EXPECT_EQ(ws_nw_left_hud_packet_lo, 0x00012345u);
    EXPECT_EQ(ws_nw_left_hud_packet_hi, 0x00023456u);
    EXPECT_EQ(gpu_ws_set_nw_hud_tag_rects(7), 1);
    gpu_ws_set_nw_flat_backdrop(9);
    EXPECT_EQ(gpu_ws_nw_flat_backdrop_enabled(), 1);
    gpu_ws_set_nw_textured_edges(5, 250);
    EXPECT_EQ(ws_nw_textured_edges, 1);
    EXPECT_EQ(g_ws_tex_edge_pct, 250);
    gpu_ws_set_auto_hooks(3, 0);
    EXPECT_EQ(psx_ws_auto_cull_on(), 1);
    EXPECT_EQ(ws_auto_backdrop_on_cfg, 0);
}

// Counts gathered under the old setting must not influence the next frame, so the fields are given
// nonzero values first to show that the setter resets them.
TEST_F(WsState, AutoUiSquashSetterResetsThePrepassFigures) {
    ws_ui_prepass_count = 5;
    ws_ui_prepass_rank = 3;
    ws_auto_ui_dense = 1;
    ws_auto_ui_candidate_count = ws_auto_ui_transform_count = 9;
    gpu_ws_set_auto_ui_squash(1);
    EXPECT_EQ(ws_auto_ui_squash, 1);
    EXPECT_EQ(ws_ui_prepass_count, 0u);
    EXPECT_EQ(ws_ui_prepass_rank, 0xFFFF);
    EXPECT_EQ(ws_auto_ui_dense, 0);
    EXPECT_EQ(ws_auto_ui_candidate_count + ws_auto_ui_transform_count, 0u);
}

// The flag is recomputed from all settings at each setter call. Setting one site and then a count
// of zero must raise and lower it, even though the pointer is still valid; a setter that skipped
// the update would leave the hooks in the wrong state.
TEST_F(WsState, InterpreterHooksRunOnlyWhileSomethingIsConfigured) {
    const uint32_t site = 0x80010000u;
    EXPECT_EQ(g_ws_interp_hooks, 0);
    struct {
        const char* what;
        void (*configure)(const uint32_t*, int);
    } setters[] = {
        {"slti_lower", gpu_ws_set_slti_lower_cull_sites}, {"negsub", gpu_ws_set_negsub_cull_sites},
        {"vxrange", gpu_ws_set_vxrange_cull_sites},       {"depth", gpu_ws_set_depth_cull_sites},
        {"plane_nx", gpu_ws_set_plane_nx_sites},          {"xclip", gpu_ws_set_xclip_load_sites},
        {"angle", [](const uint32_t* a, int n) { gpu_ws_set_angle_sites(a, a, n); }},
        {"keep", [](const uint32_t* a, int n) { gpu_ws_set_cull_keep_sites(a, a, reinterpret_cast<const int32_t*>(a), n); }},
        {"signed_x", [](const uint32_t* a, int n) { gpu_ws_set_signed_x_bound_sites(a, a, n); }},
        {"cone", [](const uint32_t* a, int n) {
             gpu_ws_set_aspect_cone(a, a, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, n, 0, 0, 0, 0,
                                    nullptr, nullptr, nullptr);
         }},
        {"explicit", [](const uint32_t* a, int n) { gpu_ws_set_explicit_cull_sites(nullptr, 0, a, n, nullptr, 0); }},
    };
    for (const auto& s : setters) {
        s.configure(&site, 1);
        EXPECT_EQ(g_ws_interp_hooks, 1) << s.what;
        s.configure(&site, 0);
        EXPECT_EQ(g_ws_interp_hooks, 0) << s.what;
    }
    gpu_ws_set_auto_hooks(0, 1);
    EXPECT_EQ(g_ws_interp_hooks, 1) << "automatic backdrop";
    gpu_ws_set_auto_hooks(1, 0);
    EXPECT_EQ(g_ws_interp_hooks, 1) << "automatic cull";
    gpu_ws_set_auto_hooks(0, 0);
    EXPECT_EQ(g_ws_interp_hooks, 0);
}

TEST_F(WsState, DebugRecordReportsTheStateInUse) {
    gpu_ws_get_debug(nullptr);  // no record, nothing happens
    gpu_ws_set_activation_guard_pixels(5);
    squeeze_16_9();
    // The frame number exceeds 32 bits to show that the record carries it whole. Stamps are
    // compared with its low half, 7, so a tag stamp of 5 is two frames old and 4 is three.
    frame(0x100000007ull);
    GpuWsDebugInfo d{};
    gpu_ws_get_debug(&d);
    EXPECT_EQ(d.squeeze_active, 1);
    EXPECT_EQ(d.active, 1);
    EXPECT_EQ(d.gate, 1);
    EXPECT_EQ(d.native_43, 0);
    EXPECT_EQ(d.x_margin, 53);
    EXPECT_EQ(d.activation_margin, 58);
    EXPECT_EQ(d.xnum, 3);
    EXPECT_EQ(d.xden, 4);
    EXPECT_EQ(d.mode, 1);
    EXPECT_EQ(d.frame, 0x100000007ull);
    EXPECT_EQ(d.ui_prepass_rank, -1);
    EXPECT_EQ(d.last_tag_stamp, -1000);

    // Without the full 2D setting the gate depends on recent evidence. Tags open it for two frames
    // after the stamp, but they alone do not end native 4:3 presentation, so the margins fall to
    // 0.
    gpu_ws_set_full_2d(0);
    ws_last_tag_stamp = 5;  // two frames ago
    gpu_ws_get_debug(&d);
    EXPECT_EQ(d.gate, 1);
    EXPECT_EQ(d.native_43, 1) << "tags without sustained overhang";
    EXPECT_EQ(d.active, 0);
    EXPECT_EQ(d.x_margin, 0);
    EXPECT_EQ(d.activation_margin, 0);
    ws_last_tag_stamp = 4;
    gpu_ws_get_debug(&d);
    EXPECT_EQ(d.gate, 0);
}
