// The recursion guard of modified-RAM dispatch stops the real program: exit
// status 1 with the guard's message.
#include "exec/psx_dispatch.h"
#include "tests/exec/interp_fixture.h"

namespace {

TEST(DirtyRamGuardDeath, RunawayNestingHalts) {
    TempDir tmp(true);
    EXPECT_EXIT(
        {
            std::string bios(PSX_BIOS_SIZE, '\0');
            write_file(tmp.file("bios.bin"), bios);
            memory_init(tmp.file("bios.bin").c_str());
            CPUState ctx;
            cpu_state_init(&ctx);
            g_psx_dispatch_depth = 257;
            dirty_ram_dispatch(&ctx, k_game, 0);
        },
        ::testing::ExitedWithCode(1), "dispatch recursion guard tripped");
}

}  // namespace
