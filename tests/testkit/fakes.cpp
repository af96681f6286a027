/*
 * Collects the reset functions that fakes register during static initialisation; fakes_reset()
 * runs them in that order, then empties the spy log.
 */
#include "tests/testkit/fakes.h"

#include "tests/testkit/fakes_internal.h"
#include "tests/testkit/spy.h"

// A function-local static, so the list exists before the first registration, whichever file is
// initialised first.
static std::vector<void (*)()>& resetters() {
    static std::vector<void (*)()> s_resetters;
    return s_resetters;
}

FakeResetRegistration::FakeResetRegistration(void (*reset)()) { resetters().push_back(reset); }

void fakes_reset() {
    for (void (*reset)() : resetters()) reset();
    spy_clear();
}
