// Fake GPU: scripted port reads, recorded GP0/GP1 words, widescreen answers
// that are plain comparisons unless a margin is scripted.
#include <cstdlib>

#include "core/interrupts.h"
#include "exec/interp_ws_services.h"
#include "gpu/gpu.h"
#include "gpu/gpu_ws_sites.h"
#include "tests/testkit/fakes.h"
#include "tests/testkit/fakes_internal.h"
#include "tests/testkit/spy.h"

// Supplies GPU port reads, keeps written command words, and answers the widescreen questions the
// interpreter asks. The widescreen part works in two steps: a site query compares the pc with
// scripted lists, and a value function then computes the comparison or bound using the scripted
// margin. Linked-list calls maintain a rank in the same FakeGpu object, which a test can read
// back. Plain queries mostly leave no spy entry, while writes and value computations do.
FakeGpu& fake_gpu() {
    static FakeGpu s_fake;
    return s_fake;
}

static const FakeResetRegistration s_reset([] {
    fake_gpu() = FakeGpu{};
    g_ws_interp_hooks = 1;  // the fake's sites are asked; margin 0 keeps results standard
    // The backdrop variables are globals outside FakeGpu, so they need clearing separately. A
    // leftover g_ws_bd_from_interp would show up in the next test's first psx_ws_backdrop_value
    // entry.
    g_ws_bd_from_interp = 0;
    g_ws_backdrop_lo = 0;
    g_ws_backdrop_hi = 0;
});

// The core reaches this fake only through its device port: the anchor keeps it
// in every test that lists it, and each reset installs the port again.
extern "C" const int vandrel_fake_gpu_anchor = 1;
static const FakeResetRegistration s_port([] {
    gpu_port_install();
    gpu_ws_services_install();
});

uint32_t gpu_read_gpustat() { return fake_gpu().gpustat; }
uint32_t gpu_read_gpuread() {
    spy_record("gpu_read_gpuread");
    return fake_gpu().gpuread;
}
void gpu_write_gp0(uint32_t word) {
    spy_record("gpu_write_gp0", word);
    fake_gpu().gp0.push_back(word);
}
void gpu_write_gp1(uint32_t word) {
    spy_record("gpu_write_gp1", word);
    fake_gpu().gp1.push_back(word);
}
void gpu_set_gp0_source(uint32_t address) { spy_record("gpu_set_gp0_source", address); }
void gpu_init() { spy_record("gpu_init"); }
void gpu_reset_state(int clear_vram) { spy_record("gpu_reset_state", static_cast<uint64_t>(clear_vram)); }
int32_t gp0_command_word_count(uint8_t command) {
    spy_record("gp0_command_word_count", command);
    return fake_gpu().gp0_word_count;
}
uint16_t* gpu_get_vram() { return fake_gpu().vram.data(); }
uint16_t* gpu_get_vram_ptr() { return fake_gpu().vram.data(); }
// Converts 16-bit elements to bytes: 1,000 pixels give 2,000.
uint32_t gpu_get_vram_bytes() { return static_cast<uint32_t>(fake_gpu().vram.size() * 2); }

void gpu_vblank_tick() {
    spy_record("gpu_vblank_tick");
    // The interrupt is opt-in, so a test can count ticks without also having to deal with a
    // pending vblank.
    if (fake_gpu().vblank_raises_irq) psx_irq_raise(PSX_IRQ_VBLANK, 0);
}
void gpu_vblank_flush_present() { spy_record("gpu_vblank_flush_present"); }
void gpu_vblank_clear_deferred_present() { spy_record("gpu_vblank_clear_deferred_present"); }

void gpu_ws_begin_linked_list() {
    spy_record("gpu_ws_begin_linked_list");
    // 0xFFFF marks a walk with no rank yet; gpu_set_gp0_linked_list_node turns it into 0 at the
    // first empty node.
    fake_gpu().gp0_ot_rank = 0xFFFF;
}
void gpu_ws_end_linked_list() {
    spy_record("gpu_ws_end_linked_list");
    fake_gpu().gp0_ot_rank = 0xFFFF;
}
void gpu_ws_restore_linked_list_rank(uint32_t rank) {
    spy_record("gpu_ws_restore_linked_list_rank", rank);
    // Ranks are kept to 16 bits, so 0x12345 is stored as 0x2345, and 0xFFFF restores the state of
    // having no rank.
    fake_gpu().gp0_ot_rank = rank & 0xFFFF;
}
void gpu_set_gp0_linked_list_node(uint32_t node, uint32_t count) {
    spy_record("gpu_set_gp0_linked_list_node", node, count);
    uint32_t& rank = fake_gpu().gp0_ot_rank;
    // Nodes without words advance the rank; nodes with words keep it. After a begin, counts 0, 0,
    // 5, 0 give ranks 0, 1, 1, 2. From 0xFFFE the rank steps to 0xFFFF, which reads as not
    // started, so the next empty node gives 0.
    if (count == 0) rank = rank == 0xFFFF ? 0 : (rank + 1) & 0xFFFF;
}
void gpu_ws_prepass_linked_list(uint32_t head) { spy_record("gpu_ws_prepass_linked_list", head); }

void psx_ws_note_gte_project(int vertices) { spy_record("psx_ws_note_gte_project", static_cast<uint64_t>(vertices)); }
int gpu_ws_present_native_43() { return fake_gpu().present_native_43; }
int gpu_ws_precise_nclip_enabled() { return fake_gpu().precise_nclip; }
void gpu_pgxp_rederive_enable() { spy_record("gpu_pgxp_rederive_enable"); }

// --- widescreen sites ---
static int ws_site(FakeWsSite kind, uint32_t pc) {
    for (uint32_t site : fake_gpu().ws_sites[kind]) {
        // The mask removes the segment bits from the pc alone, so 0x80012340 and 0xA0012340 both
        // match a scripted 0x00012340. Script sites in that masked form, because an entry of
        // 0x80012340 would not match.
        if (site == (pc & 0x1FFFFFFF)) return 1;
    }
    return 0;
}
static int32_t margin() { return fake_gpu().ws_x_margin; }
// Sign-extends the immediate as MIPS does for slti: 0xFFF0 becomes -16.
static int32_t simm(uint16_t imm) { return static_cast<int16_t>(imm); }
// a * num / den rounded half away from zero (den > 0).
static int32_t scale_round(int32_t a, int64_t num, int64_t den) {
    int64_t p = static_cast<int64_t>(a) * num;
    // Rounds the magnitude and puts the sign back afterwards, since integer division truncates
    // toward zero. For 5 * 1 / 2 this is (10 + 2) / 4 = 3, and -5 gives -3. The product is 64-bit
    // so that scaling a large bound does not overflow.
    int64_t q = (std::llabs(p) * 2 + den) / (den * 2);
    return static_cast<int32_t>(p < 0 ? -q : q);
}

// Away from a site it returns 0, leaves out unwritten and logs nothing. At a site, out receives
// the sign-extended low half of word, with ws_angle_bias added when the margin is positive.
int psx_ws_angle_site(uint32_t pc, uint32_t word, int32_t* out) {
    if (!ws_site(FAKE_WS_ANGLE, pc)) return 0;
    spy_record("psx_ws_angle_site", pc, word);
    *out = simm(static_cast<uint16_t>(word)) + (margin() > 0 ? fake_gpu().ws_angle_bias : 0);
    return 1;
}
int psx_ws_is_cull_bias_site(uint32_t pc) { return ws_site(FAKE_WS_CULL_BIAS, pc); }
int psx_ws_is_cull_slti_site(uint32_t pc) { return ws_site(FAKE_WS_CULL_SLTI, pc); }
int psx_ws_is_cull_slti_lower_site(uint32_t pc) { return ws_site(FAKE_WS_CULL_SLTI_LOWER, pc); }
int psx_ws_is_cull_negsub_site(uint32_t pc) { return ws_site(FAKE_WS_CULL_NEGSUB, pc); }
int psx_ws_is_cull_vxrange_site(uint32_t pc) { return ws_site(FAKE_WS_CULL_VXRANGE, pc); }
int psx_ws_is_cull_depth_site(uint32_t pc) { return ws_site(FAKE_WS_CULL_DEPTH, pc); }
int psx_ws_is_cull_range_site(uint32_t pc) { return ws_site(FAKE_WS_CULL_RANGE, pc); }
int psx_ws_is_cull_plane_nx_site(uint32_t pc) { return ws_site(FAKE_WS_CULL_PLANE_NX, pc); }
int psx_ws_is_cull_xclip_load_site(uint32_t pc) { return ws_site(FAKE_WS_CULL_XCLIP_LOAD, pc); }
int psx_ws_is_backdrop_site(uint32_t pc) { return ws_site(FAKE_WS_BACKDROP, pc); }
int psx_ws_is_signed_x_bound_site(uint32_t pc, uint32_t) { return ws_site(FAKE_WS_SIGNED_X_BOUND, pc); }
int psx_ws_is_cull_w_imm(uint16_t imm) {
    for (uint16_t w : fake_gpu().ws_cull_w_imms) {
        // Matches on the immediate alone, so a listed width applies at whatever pc it occurs.
        if (w == imm) return 1;
    }
    return 0;
}
int psx_ws_auto_cull_on() { return fake_gpu().ws_auto_cull_on; }
int psx_ws_func_has_screen_cull(const uint32_t* words, uint32_t count) {
    spy_record("psx_ws_func_has_screen_cull", fake_ptr(words), count);
    return fake_gpu().ws_func_has_screen_cull;
}
int psx_ws_cull_bltz_at(const uint32_t* words, uint32_t count, uint32_t index) {
    spy_record("psx_ws_cull_bltz_at", fake_ptr(words), count, index);
    return fake_gpu().ws_cull_bltz_at;
}
int psx_ws_cull_keep_site(uint32_t pc, uint32_t word, uint32_t guest_result, uint32_t* out) {
    // The caller must keep its own result on a 0 return, since out is then not written. At a site
    // with no positive margin, out is the guest result unchanged.
    if (!ws_site(FAKE_WS_CULL_KEEP, pc)) return 0;
    spy_record("psx_ws_cull_keep_site", pc, word, guest_result);
    *out = margin() > 0 ? fake_gpu().ws_keep_result : guest_result;
    return 1;
}
// Unlike psx_ws_cull_keep_site, the scripted result replaces the guest's at a matching site even
// with margin 0.
int psx_ws_aspect_cone_site(CPUState* ctx, uint32_t pc, uint32_t word, uint32_t guest_result, uint32_t* out) {
    if (!ws_site(FAKE_WS_ASPECT_CONE, pc)) return 0;
    spy_record("psx_ws_aspect_cone_site", fake_ptr(ctx), pc, word, guest_result);
    *out = fake_gpu().ws_aspect_cone_result;
    return 1;
}
int32_t psx_ws_activation_margin() { return fake_gpu().ws_activation_margin; }
int32_t psx_ws_x_margin() { return margin(); }

// --- widescreen values: with margin 0 these are the guest's own comparisons ---
uint32_t psx_ws_cull_slti(int32_t value, uint16_t imm) {
    spy_record("psx_ws_cull_slti", static_cast<uint32_t>(value), imm);
    // Widens the upper limit. With immediate 320 and margin 53, 372 passes and 373 does not. The
    // sum is 64-bit so a large margin cannot wrap it.
    return static_cast<int64_t>(value) < static_cast<int64_t>(simm(imm)) + margin();
}
uint32_t psx_ws_cull_slti_lower(int32_t value, uint16_t imm) {
    spy_record("psx_ws_cull_slti_lower", static_cast<uint32_t>(value), imm);
    // Moves the lower limit outward instead: with immediate 0 and margin 53, -54 compares as less
    // and -53 does not.
    return static_cast<int64_t>(value) < static_cast<int64_t>(simm(imm)) - margin();
}
uint32_t psx_ws_cull_bltz(int32_t value) {
    spy_record("psx_ws_cull_bltz", static_cast<uint32_t>(value));
    return static_cast<int64_t>(value) < -static_cast<int64_t>(margin());
}
uint32_t psx_ws_cull_sltiu(uint32_t value, uint16_t imm) {
    spy_record("psx_ws_cull_sltiu", value, imm);
    uint32_t m = static_cast<uint32_t>(margin());
    // One unsigned comparison tests both edges. The low half of value is read as signed and
    // shifted by the margin, so immediate 320 with margin 53 accepts -53 (0 < 426) through 372
    // (425 < 426). At -54 the sum wraps to 0xFFFFFFFF and fails.
    return static_cast<uint32_t>(static_cast<int16_t>(value)) + m < static_cast<uint32_t>(simm(imm)) + 2 * m;
}
uint32_t psx_ws_cull_vxrange(uint32_t value, uint16_t imm) {
    spy_record("psx_ws_cull_vxrange", value, imm);
    uint32_t m = static_cast<uint32_t>(margin());
    // Here the low half is zero-extended, unlike in psx_ws_cull_sltiu, so 0xFFFF counts as 65535.
    // Immediate 320 with margin 53 accepts 0 through 372.
    return (value & 0xFFFF) + m < 2 * m + static_cast<uint32_t>(simm(imm));
}
int32_t psx_ws_depth_bound(int32_t bound) {
    spy_record("psx_ws_depth_bound", static_cast<uint32_t>(bound));
    const FakeGpu& g = fake_gpu();
    // Scales by the scripted ratio relative to 4:3. A ratio of 16 to 9 gives 48/36, so a bound of
    // 300 becomes 400.
    return margin() > 0 ? scale_round(bound, 3LL * g.ws_ratio_num, 4LL * g.ws_ratio_den) : bound;
}
int32_t psx_ws_plane_nx(int32_t value) {
    spy_record("psx_ws_plane_nx", static_cast<uint32_t>(value));
    const FakeGpu& g = fake_gpu();
    // Uses the reciprocal of the factor in psx_ws_depth_bound: at 16 to 9, 400 becomes 300.
    return margin() > 0 ? scale_round(value, 4LL * g.ws_ratio_den, 3LL * g.ws_ratio_num) : value;
}
int32_t psx_ws_xclip_bound(int32_t value) {
    spy_record("psx_ws_xclip_bound", static_cast<uint32_t>(value));
    // The largest int32_t puts the clip bound beyond reach, so the size of a positive margin does
    // not matter.
    return margin() > 0 ? 0x7FFFFFFF : value;
}
int32_t psx_ws_player_x_bound(int32_t value) {
    spy_record("psx_ws_player_x_bound", static_cast<uint32_t>(value));
    // Scales in proportion to a 320-wide screen with the margin on both sides: 160 with margin 53
    // is 160 * 426 / 320 = 213. Fractions are truncated toward zero.
    return static_cast<int32_t>(static_cast<int64_t>(value) * (320 + 2 * margin()) / 320);
}
// The fake leaves backdrop X unwidened.
int32_t psx_ws_backdrop_x(int32_t x) {
    // The log keeps just the low 16 bits, so -1 is recorded as 65535 although x itself is returned
    // whole.
    spy_record("psx_ws_backdrop_x", static_cast<uint16_t>(x));
    return x;
}
int psx_ws_backdrop_preload() { return fake_gpu().ws_backdrop_preload; }
uint32_t psx_ws_backdrop_value(uint32_t value, int right_side, uint32_t site_value) {
    spy_record("psx_ws_backdrop_value", value, static_cast<uint64_t>(right_side), site_value,
               static_cast<uint64_t>(g_ws_bd_from_interp));
    // The flag covers a single call. It is cleared after being logged and before the early return,
    // so it is used up even when the backdrop hooks are off.
    g_ws_bd_from_interp = 0;
    int32_t m = fake_gpu().ws_backdrop_margin;
    if (!fake_gpu().ws_backdrop_hooks || m == 0) return value;
    // A negative margin selects fixed extremes, 0 on the left and 0x7FFF on the right. A positive
    // one shifts the value: 100 with margin 20 gives 80 on the left and 120 on the right.
    if (m < 0) return right_side ? 0x7FFF : 0;
    return right_side ? value + static_cast<uint32_t>(m) : value - static_cast<uint32_t>(m);
}
void psx_ws_backdrop_ring_note(uint32_t pc, uint32_t kind, uint32_t site_value, uint32_t operand, uint32_t result,
                               uint16_t, uint16_t, uint8_t, uint32_t, uint32_t) {
    // The five unnamed parameters are left out of the entry, so a test cannot check them.
    spy_record("psx_ws_backdrop_ring_note", pc, kind, site_value, operand, result);
}

// The widescreen hooks only compiled overlay code calls: the guest's values.
int32_t psx_ws_cull_keep_result(int32_t guest, int) { return guest; }
int32_t psx_ws_aspect_cone_result(uint32_t, int32_t guest, uint32_t, int32_t, int32_t, int32_t) { return guest; }
int32_t psx_ws_angle_widen(uint32_t angle) { return static_cast<int32_t>(angle); }
void psx_ws_sprite_tag(CPUState*) {}
