// Fake text translation hook.
#include "tests/testkit/fakes.h"
#include "tests/testkit/fakes_internal.h"
#include "tests/testkit/spy.h"
#include "xlate/text_xlate_hooks.h"

FakeXlate& fake_xlate() {
    static FakeXlate s_fake;
    return s_fake;
}

static const FakeResetRegistration s_reset([] { fake_xlate() = FakeXlate{}; });

void text_xlate_on_dispatch(CPUState* ctx, uint32_t address) {
    spy_record("text_xlate_on_dispatch", fake_ptr(ctx), address);
    if (fake_xlate().on_dispatch) fake_xlate().on_dispatch(ctx, address);
}
