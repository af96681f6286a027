// Controls of the link-time fakes of neighbouring subsystems (fake_<name>.cpp).
// A test links vandrel_fake_<name> in place of the real library and scripts the
// answers here; fakes_reset() restores every default (the test main calls it
// before each test). Defaults are neutral: reads 0, next-event distances
// FAKE_NO_EVENT, predicates 0, no widescreen margin (the widescreen value
// functions then give the plain, unwidened results).
//
// Every call is appended to the spy log (spy.h) with its arguments, except these
// pure queries, asked so often that a log would be noise:
//   gpu_read_gpustat, gpu_ws_present_native_43, gpu_ws_precise_nclip_enabled,
//   psx_ws_is_*_site, psx_ws_is_cull_w_imm, psx_ws_auto_cull_on,
//   psx_ws_x_margin, psx_ws_activation_margin, psx_ws_backdrop_preload,
//   cdrom_cycles_to_irq, sio_cycles_to_irq,
//   cdrom_dma_ready, mdec_dma_write_ready, mdec_dma_read_ready, spu_ctrl_read,
//   sio_get_seq, sio_card_protocol_active, sio_hold_present_for_card, cdrom_get_setloc_lba,
//   psx_selfcheck_enabled, psx_netplay_active, overlay_loader_is_candidate,
//   overlay_fp_enabled, parity_trace_is_armed, psx_fatal_reason,
//   crash_trace_dispatch_seq_get, crash_trace_dispatch_ring_get.
// The site functions that write a result (psx_ws_angle_site,
// psx_ws_cull_keep_site, psx_ws_aspect_cone_site) are logged only on a match.
#pragma once
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "disc/cdrom.h"

struct CPUState;

constexpr uint32_t FAKE_NO_EVENT = 0xFFFFFFFFu;

// Thrown by the fake psx_fatal_halt, so that a unit test can EXPECT_THROW.
struct FakeFatalHalt {
    std::string message;
};

// Kinds of configured widescreen sites (lists of pc & 0x1FFFFFFF).
enum FakeWsSite : int {
    FAKE_WS_ANGLE,
    FAKE_WS_CULL_BIAS,
    FAKE_WS_CULL_SLTI,
    FAKE_WS_CULL_SLTI_LOWER,
    FAKE_WS_CULL_NEGSUB,
    FAKE_WS_CULL_VXRANGE,
    FAKE_WS_CULL_DEPTH,
    FAKE_WS_CULL_RANGE,
    FAKE_WS_CULL_PLANE_NX,
    FAKE_WS_CULL_XCLIP_LOAD,
    FAKE_WS_BACKDROP,
    FAKE_WS_SIGNED_X_BOUND,
    FAKE_WS_CULL_KEEP,
    FAKE_WS_ASPECT_CONE,
    FAKE_WS_SITE_KINDS
};

struct FakeGpu {
    uint32_t gpustat = 0;
    uint32_t gpuread = 0;
    std::vector<uint32_t> gp0;   // every GP0 word written, in order
    std::vector<uint32_t> gp1;   // every GP1 word written, in order
    uint32_t gp0_ot_rank = 0xFFFF;  // kept as the GPU keeps it (0xFFFF = none)
    int vblank_raises_irq = 1;   // gpu_vblank_tick raises line 0, as the GPU does
    int present_native_43 = 0;
    int precise_nclip = 0;
    int32_t gp0_word_count = 1;  // gp0_command_word_count's answer
    std::vector<uint16_t> vram = std::vector<uint16_t>(1024 * 512);  // gpu_get_vram

    // Widescreen: margin 0 means widescreen off.
    int32_t ws_x_margin = 0;
    int32_t ws_activation_margin = 0;
    int32_t ws_ratio_num = 1;    // X ratio for depth bound / plane nx scaling
    int32_t ws_ratio_den = 1;
    int32_t ws_angle_bias = 0;   // added to the immediate a matching angle site writes
    uint32_t ws_keep_result = 0; // result a keep site writes while the margin is positive
    uint32_t ws_aspect_cone_result = 0;
    int32_t ws_backdrop_margin = 0;
    int ws_backdrop_hooks = 0;   // backdrop value hooks on
    int ws_backdrop_preload = 0;
    int ws_auto_cull_on = 0;
    int ws_func_has_screen_cull = 0;
    int ws_cull_bltz_at = 0;
    std::vector<uint32_t> ws_sites[FAKE_WS_SITE_KINDS];
    std::vector<uint16_t> ws_cull_w_imms;
};
FakeGpu& fake_gpu();

// Scripted next-event distances count down on advance; when one elapses the
// fake raises its interrupt line through psx_irq_raise and has no event again.
struct FakeDisc {
    uint32_t cdrom_read_value = 0;
    uint32_t cdrom_cycles_to_irq = FAKE_NO_EVENT;
    std::deque<uint32_t> dma_words;  // cdrom_dma_ready while non-empty; cdrom_dma_read pops
    uint32_t dma_sector_word_count = 0;
    int32_t setloc_lba = -1;
    int vsync_query_hle = 0;
    int load_in_progress = 0;  // cdrom_load_in_progress()
    CdromDebugSnapshot snapshot{};
};
FakeDisc& fake_disc();

struct FakeDevices {
    uint32_t sio_read_value = 0;
    uint32_t sio_cycles_to_irq = FAKE_NO_EVENT;
    int sio_hold_imask_bit7 = 0;   // number of asks still answered nonzero
    int32_t sio_seq = 0;
    int sio_card_protocol_active = 0;
    int sio_hold_present = 0;        // sio_hold_present_for_card answer
    int card_data_writes_result = 0;
    uint32_t spu_read_value = 0;
    uint32_t spu_ctrl = 0;
    std::vector<uint32_t> spu_dma_in;   // words given to spu_dma_write
    std::deque<uint32_t> spu_dma_out;   // words spu_dma_read pops (0 when empty)
    uint32_t mdec_read_value = 0;
    int mdec_write_ready = 0;
    uint32_t mdec_words_take = 0;       // most words one mdec_dma_write_words takes
    std::vector<uint32_t> mdec_in;      // words taken by mdec_dma_write_word(s)
    std::deque<uint32_t> mdec_out;      // mdec_dma_read_ready while non-empty
    int mdec_recently_active = 0;       // mdec_recently_active's answer
};
FakeDevices& fake_devices();

struct GpuRendererBackend;

struct FakeVideo {
    void (*on_present)() = nullptr;  // run by sdl_vblank_present_body
    const GpuRendererBackend* gl_backend = nullptr;  // gl_backend_get's answer
    int volume = 100;                                // host_volume_get's answer
    int netplay_start_held = 0;                      // netplay_sdl_start_held answer
};
FakeVideo& fake_video();

struct FakeState {
    int selfcheck_enabled = 0;
    int netplay_active = 0;
    int rb_recover = 0;              // psx_netplay_rb_recover_null_pc answer
    uint32_t rb_recover_pc = 0;      // stored through pc_out when it answers nonzero
    uint32_t rb_sticky_pc = 0;       // psx_netplay_rb_sticky_bb_pc answer
    int cd_bisect_active = 0;        // psx_netplay_cd_bisect_active answer
    int start_consumer_enabled = 0;
    int start_bisect_enabled = 0;
    uint32_t start_consumer_frame = 0;  // psx_start_consumer_offline_frame answer
};
FakeState& fake_state();

struct FakeOverlays {
    std::vector<uint32_t> native_entries;  // pc & 0x1FFFFFFF run natively
    int native_on = 1;                     // overlay_loader_call_native allowed
    uint32_t native_continuation = 0;      // pc word left by a native run
    int thread_switch_bail = 0;
    int fp_enabled = 0;
    uint32_t fp_crc = 0;
    int load_frozen = 0;                   // overlay_loader_set_load_freeze
    struct CodeProvider* provider = nullptr;  // code_provider_active()
    int registered_count = 0;                 // overlay_loader_registered_count()
};
FakeOverlays& fake_overlays();

struct FakeMods {
    void (*on_function_entry)(CPUState* ctx, uint32_t address) = nullptr;
    // Runs inside mod_runtime_patch_disc_sector, to rewrite the sector as a mod would.
    void (*on_patch_disc_sector)(uint32_t lba, int raw, uint8_t* buf, int len) = nullptr;
};
FakeMods& fake_mods();

struct FakeXlate {
    void (*on_dispatch)(CPUState* ctx, uint32_t address) = nullptr;
};
FakeXlate& fake_xlate();

struct FakeDiag {
    int parity_armed = 0;
    std::vector<std::string> fatal_messages;  // every psx_fatal_halt message
    std::string fatal_reason;                 // the first one
    int fatal_set = 0;
    std::string last_dump_reason;
    uint64_t dispatch_seq = 0;
};
FakeDiag& fake_diag();

// Restores every control above, the fakes' globals and the spy log.
void fakes_reset();
