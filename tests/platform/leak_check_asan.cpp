// The leak check of AddressSanitizer builds: a block of ours that nothing holds
// any more fails the run with the check's own status (not the fatal halt's 1),
// also when it was allocated in a call back from another library: no library's
// frames on the stack excuse a leak.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>

namespace {

void* volatile s_block = nullptr;

__attribute__((noinline)) void leak_a_block() {
    s_block = std::malloc(48);
    s_block = nullptr;
}
__attribute__((noinline)) void hold_a_block() { s_block = std::malloc(48); }

// Runs callback from the stand-in library, then ends the process as a run does.
[[noreturn]] void through_the_standin(void (*callback)(), int status) {
    void* library = dlopen(LEAK_STANDIN, RTLD_NOW);
    if (!library) std::_Exit(90);
    auto call = reinterpret_cast<void (*)(void (*)())>(dlsym(library, "leak_standin_call"));
    if (!call) std::_Exit(91);
    call(callback);
    std::exit(status);
}

TEST(LeakCheckDeathTest, ABlockOfOursLostInACallbackFromAnotherLibraryFailsWithItsOwnStatus) {
    EXPECT_EXIT(through_the_standin(leak_a_block, 0), ::testing::ExitedWithCode(23),
                "LeakSanitizer: detected memory leaks");
    // As after a fatal halt: the leak's status, not the halt's.
    EXPECT_EXIT(through_the_standin(leak_a_block, 1), ::testing::ExitedWithCode(23),
                "LeakSanitizer: detected memory leaks");
    EXPECT_EXIT(through_the_standin(hold_a_block, 1), ::testing::ExitedWithCode(1), "");
}

}  // namespace
