// The controls of the serial-port, SPU, MDEC and host-audio fakes.
#include "tests/testkit/fakes.h"
#include "tests/testkit/fakes_internal.h"

FakeDevices& fake_devices() {
    static FakeDevices s_fake;
    return s_fake;
}

static const FakeResetRegistration s_reset([] { fake_devices() = FakeDevices{}; });
