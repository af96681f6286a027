// Fake native overlay loader: a scripted list of addresses that run natively;
// everything else is recorded only.
#include <initializer_list>

#include "core/cpu_state.h"
#include "overlays/overlay_loader.h"
#include "tests/testkit/fakes.h"
#include "tests/testkit/fakes_internal.h"
#include "tests/testkit/spy.h"

// Imitates native overlay execution without running any code. A dispatch or native call looks the
// address up in a scripted list, and on a match moves the guest pc to a scripted continuation and
// reports success; otherwise it returns 0 with the CPU state unchanged. Other calls are logged or
// answered from the fake_overlays() object, which this reset does not clear. The reset does clear
// the call depth and pending-cycle pointer, and reinstalls the hook table.
static const FakeResetRegistration s_reset([] {
    g_call_unit_depth = 0;
    g_overlay_flush_pending_cycles = nullptr;
    overlay_loader_hooks_install();  // the real table, filled with this fake's functions
});

// The machine reaches the loader only through the core's slots.
extern "C" const int vandrel_fake_overlay_loader_anchor = 1;

static int is_native(uint32_t address) {
    for (uint32_t entry : fake_overlays().native_entries) {
        // Only the incoming address is masked, so entries must be scripted without segment bits:
        // 0x80020000 matches an entry of 0x00020000.
        if (entry == (address & 0x1FFFFFFF)) return 1;
    }
    return 0;
}

static int run_native(CPUState* ctx, uint32_t address) {
    if (!is_native(address)) return 0;
    // The pc is the sole CPU state changed. A test that expects native code to alter registers or
    // memory has to arrange that itself.
    ctx->pc = fake_overlays().native_continuation;
    return 1;
}

void overlay_loader_shadow_scheduler_escape_fixup() { spy_record("overlay_loader_shadow_scheduler_escape_fixup"); }
void overlay_loader_shadow_escape_fixup(uint64_t epoch) { spy_record("overlay_loader_shadow_escape_fixup", epoch); }
int overlay_loader_shadow_native_thread_switch_bail() {
    spy_record("overlay_loader_shadow_native_thread_switch_bail");
    return fake_overlays().thread_switch_bail;
}
int overlay_loader_dispatch(CPUState* ctx, uint32_t address) {
    spy_record("overlay_loader_dispatch", fake_ptr(ctx), address);
    // Does not consult native_on, so a listed entry is taken here even when
    // overlay_loader_call_native refuses it.
    return run_native(ctx, address);
}
int overlay_loader_call_native(CPUState* ctx, uint32_t address) {
    spy_record("overlay_loader_call_native", fake_ptr(ctx), address);
    // The call is logged before native_on is checked, so a refused attempt still shows in the spy
    // log.
    return fake_overlays().native_on ? run_native(ctx, address) : 0;
}
// Clears the low two bits to reach the word address, so 0x20006 is looked up as 0x20004. Entries
// are not rounded, so an unaligned one cannot match here.
int overlay_loader_is_candidate(uint32_t physical) { return is_native(physical & ~3u); }
void overlay_loader_note_code_write() { spy_record("overlay_loader_note_code_write"); }
void overlay_loader_active_write_check(uint32_t address, uint32_t width) {
    spy_record("overlay_loader_active_write_check", address, width);
}
void overlay_loader_resync_validation_after_restore() {
    spy_record("overlay_loader_resync_validation_after_restore");
}

int overlay_fp_enabled() { return fake_overlays().fp_enabled; }
void overlay_regs_snap(OverlayRegsSnap* snap, const CPUState* ctx) {
    spy_record("overlay_regs_snap", fake_ptr(snap), fake_ptr(ctx));
    // Copies real register values rather than scripted ones, so the snapshot keeps the state from
    // before later changes to ctx. Both pointers must be valid, as neither is checked.
    for (int i = 0; i < 32; ++i) snap->gpr[i] = ctx->gpr[i];
    snap->hi = ctx->hi;
    snap->lo = ctx->lo;
}
uint32_t overlay_fp_log(uint32_t address, const OverlayRegsSnap* in, const CPUState* ctx, uint32_t flags) {
    spy_record("overlay_fp_log", address, fake_ptr(in), fake_ptr(ctx), flags);
    // Neither the snapshot nor the registers are examined; the result is the scripted value
    // whatever they hold.
    return fake_overlays().fp_crc;
}

int overlay_loader_registered_count() { return fake_overlays().registered_count; }


void overlay_loader_set_load_freeze(int on) {
    spy_record("overlay_loader_set_load_freeze", static_cast<uint64_t>(on));
    // Reduces the argument to a truth value for overlay_loader_load_frozen, while the spy entry
    // keeps the raw number: 5 is logged as 5 but stored as true.
    fake_overlays().load_frozen = on != 0;
}
int overlay_loader_load_frozen() { return fake_overlays().load_frozen; }
void overlay_loader_clear_lazy_miss() { spy_record("overlay_loader_clear_lazy_miss"); }

// The loader's counters the host frame's diagnostics read: nothing loaded or
// dispatched. Weak, so that a test with the real loader gets the real ones.
__attribute__((weak)) void overlay_loader_get_counters(uint32_t* loaded, uint64_t* invalidations,
                                                       uint64_t* no_manifest, uint64_t* native, uint64_t* interpreted,
                                                       uint64_t* stale_blocked, uint32_t* selfmod_pc,
                                                       uint32_t* selfmod_addr, uint32_t* selfmod_size,
                                                       uint32_t* loaded_again, uint64_t* revalidations) {
    // The outputs are split into two loops by width, because one initializer list needs a single
    // pointer type. Null pointers are skipped, so a caller may ask for just some of the counters.
    for (uint32_t* p : {loaded, selfmod_pc, selfmod_addr, selfmod_size, loaded_again})
        if (p) *p = 0;
    for (uint64_t* p : {invalidations, no_manifest, native, interpreted, stale_blocked, revalidations})
        if (p) *p = 0;
}
__attribute__((weak)) void overlay_loader_get_load_timing(uint64_t* total_us, uint64_t* max_us, uint64_t* last_us) {
    for (uint64_t* p : {total_us, max_us, last_us})
        if (p) *p = 0;
}
__attribute__((weak)) void overlay_loader_get_ci_skip_diag(uint64_t* unit, uint64_t* suppressed, uint64_t* none,
                                                           uint64_t* sr, uint64_t* delivery, uint64_t* entered) {
    for (uint64_t* p : {unit, suppressed, none, sr, delivery, entered})
        if (p) *p = 0;
}
__attribute__((weak)) void overlay_loader_get_shadow_summary(uint64_t* calls, uint64_t* divergences,
                                                             uint32_t* detail_entry) {
    for (uint64_t* p : {calls, divergences})
        if (p) *p = 0;
    // Handled apart from the loop because it is a 32-bit output among 64-bit ones.
    if (detail_entry) *detail_entry = 0;
}
__attribute__((weak)) void overlay_loader_take_hot_native(uint32_t* entry, uint32_t* count) {
    // Entry 0 with count 0 reports no hot native code, and repeated calls give the same answer.
    if (entry) *entry = 0;
    if (count) *count = 0;
}
