// Fake code provider: the one the tests script, or none. It also owns the
// scripted state of the overlay fakes.
#include "overlays/code_provider.h"
#include "tests/testkit/fakes.h"
#include "tests/testkit/fakes_internal.h"

FakeOverlays& fake_overlays() {
    static FakeOverlays s_fake;
    return s_fake;
}

static const FakeResetRegistration s_reset([] { fake_overlays() = FakeOverlays{}; });

const CodeProvider* code_provider_active() { return fake_overlays().provider; }
void code_provider_init(const char*, int) {}
