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

void text_xlate_vram_upload(int x, int y, int w, int h) {
    spy_record("text_xlate_vram_upload", static_cast<uint64_t>(x), static_cast<uint64_t>(y), static_cast<uint64_t>(w),
               static_cast<uint64_t>(h));
}
