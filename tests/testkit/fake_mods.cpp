// Fake mod runtime hooks.
#include "mods/mod_runtime_hooks.h"
#include "tests/testkit/fakes.h"
#include "tests/testkit/fakes_internal.h"
#include "tests/testkit/spy.h"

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
