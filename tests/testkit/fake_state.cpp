// Fake machine-state check points.
#include "state/input_hooks.h"
#include "state/state_hooks.h"
#include "tests/testkit/fakes.h"
#include "tests/testkit/fakes_internal.h"
#include "tests/testkit/spy.h"

// The object is built on first use, so static initialisers in other files can reach it in any
// order. Tests write their script through the returned reference.
FakeState& fake_state() {
    static FakeState s_fake;
    return s_fake;
}

// Assigns a fresh value over the whole struct, so a field added to FakeState with a default
// initialiser is restored without a change here.
static const FakeResetRegistration s_reset([] { fake_state() = FakeState{}; });

// The machine reaches this fake only through the core's slots: the anchor keeps
// it in every test that lists it, and each reset wires it again.
extern "C" const int vandrel_fake_state_anchor = 1;
// Static initialisation only registers the function; the install itself runs inside fakes_reset().
// Being declared after s_reset, it also runs after it, since resets run in registration order.
static const FakeResetRegistration s_wire([] { state_hooks_install(); });

void boot_state_trigger_capture(CPUState* ctx) { spy_record("boot_state_trigger_capture", fake_ptr(ctx)); }
int psx_netplay_rb_recover_null_pc(CPUState* ctx, uint32_t* pc_out) {
    spy_record("psx_netplay_rb_recover_null_pc", fake_ptr(ctx));
    // The call is logged either way, but with rb_recover at 0 the caller's *pc_out is left
    // untouched. With rb_recover = 1 and rb_recover_pc = 0x80010000, that address is stored and 1
    // is returned.
    if (!fake_state().rb_recover) return 0;
    *pc_out = fake_state().rb_recover_pc;
    return fake_state().rb_recover;
}
void psx_selfcheck_poll(CPUState* ctx, uint32_t pc) { spy_record("psx_selfcheck_poll", fake_ptr(ctx), pc); }
int psx_selfcheck_enabled() { return fake_state().selfcheck_enabled; }
int psx_netplay_active() { return fake_state().netplay_active; }
uint32_t psx_netplay_rb_sticky_bb_pc() { return fake_state().rb_sticky_pc; }
void psx_netplay_poll_snap(CPUState* ctx, uint32_t pc) { spy_record("psx_netplay_poll_snap", fake_ptr(ctx), pc); }
void psx_rewind_poll(CPUState* ctx, uint32_t pc) { spy_record("psx_rewind_poll", fake_ptr(ctx), pc); }
int psx_netplay_cd_bisect_active() { return fake_state().cd_bisect_active; }
// This answer and the next are fixed at 0, with no field in FakeState to script them.
uint32_t psx_netplay_sim_tick() { return 0; }
int psx_netplay_is_resimulating() { return 0; }

// Pad-sampling reports, logged with their arguments.
void psx_selfcheck_note_pad(int slot, uint16_t buttons, uint8_t lx, uint8_t ly, uint8_t rx, uint8_t ry, int analog) {
    // The four stick bytes share one logged word: lx 0x80, ly 0x7F, rx 0x01, ry 0xFF give
    // 0x807F01FF. Widening before the shift keeps an lx of 0x80 or more from reaching an int's
    // sign bit.
    spy_record("psx_selfcheck_note_pad", static_cast<uint64_t>(slot), buttons,
               (uint64_t{lx} << 24) | (uint64_t{ly} << 16) | (uint64_t{rx} << 8) | ry, static_cast<uint64_t>(analog));
}
int psx_start_consumer_enabled() { return fake_state().start_consumer_enabled; }
uint32_t psx_start_consumer_offline_frame() { return fake_state().start_consumer_frame; }
void psx_start_consumer_note(int slot, uint32_t frame, uint16_t buttons) {
    spy_record("psx_start_consumer_note", static_cast<uint64_t>(slot), frame, buttons);
}
int psx_start_bisect_enabled() { return fake_state().start_bisect_enabled; }
int psx_start_bisect_log(const char*, uint32_t frame, int sdl, int cap, int deb, int sio, int, int, int) {
    // The string and the last three ints are not logged. A negative int is sign-extended by the
    // cast, so -1 must be expected as 0xFFFFFFFFFFFFFFFF.
    spy_record("psx_start_bisect_log", frame, static_cast<uint64_t>(sdl), static_cast<uint64_t>(cap),
               static_cast<uint64_t>(deb), static_cast<uint64_t>(sio));
    return fake_state().start_bisect_enabled;
}
