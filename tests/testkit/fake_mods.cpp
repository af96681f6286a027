// Fake mod runtime hooks.
#include "mods/mod_runtime_hooks.h"
#include "tests/testkit/fakes.h"
#include "tests/testkit/fakes_internal.h"
#include "tests/testkit/spy.h"

// Logs each mod hook and, where a test has set a callback in the shared FakeMods object, passes
// the call on to it.
FakeMods& fake_mods() {
    static FakeMods s_fake;
    return s_fake;
}

static const FakeResetRegistration s_reset([] { fake_mods() = FakeMods{}; });

void mod_runtime_on_dispatch(uint32_t address) { spy_record("mod_runtime_on_dispatch", address); }
void psx_mod_function_entry(CPUState* ctx, uint32_t address) {
    spy_record("psx_mod_function_entry", fake_ptr(ctx), address);
    if (fake_mods().on_function_entry) fake_mods().on_function_entry(ctx, address);
}
void mod_runtime_on_vblank() { spy_record("mod_runtime_on_vblank"); }
int mod_runtime_patch_disc_sector(uint32_t lba, int raw, uint8_t* buf, int len) {
    spy_record("mod_runtime_patch_disc_sector", lba, uint64_t(raw), fake_ptr(buf), uint64_t(len));
    // The callback gets the caller's own buffer and can patch it in place. The return value stays
    // 0 even then.
    if (fake_mods().on_patch_disc_sector) fake_mods().on_patch_disc_sector(lba, raw, buf, len);
    return 0;
}
