#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "core/cpu_state.h"
#include "core/dirty_ram.h"
#include "core/memory.h"
#include "exec/dirty_ram_interp.h"
#include "exec/exec_mod_hooks.h"
#include "exec/fntrace.h"
#include "exec/psx_dispatch.h"
#include "mods/mod_runtime_hooks.h"
#include "tests/testkit/fakes.h"
#include "tests/testkit/spy.h"
#include "tests/testkit/temp_dir.h"

namespace {

class Fntrace : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(write_file(m_dir.file("bios.bin"), std::string(PSX_BIOS_SIZE, '\0')));
        memory_init(m_dir.file("bios.bin").c_str());
        fakes_reset();
        exec_set_mod_hooks({mod_runtime_on_dispatch, psx_mod_function_entry});
        cpu_state_init(&ctx);
        fntrace_arm_clear();
        fntrace_clear();
        g_insn_log_frozen = 0;
        spy_clear();
    }
    void dispatch(uint32_t address) { fntrace_record(&ctx, address); }
    TempDir m_dir;
    CPUState ctx{};
};

TEST_F(Fntrace, TheGameStartsAtItsEntryByPhysicalAddressOnce) {
    for (uint32_t seen : {0x00010000u, 0xA0010000u, 0x80010000u}) {
        SCOPED_TRACE(seen);
        fntrace_set_game_range(0x80010000u);
        psx_write_word(0x80000004u, 0xFFFFFFFFu);  // boot scratch in low RAM
        spy_clear();
        dispatch(0x80020000u);
        EXPECT_EQ(fntrace_is_game_started(), 0);
        dispatch(seen);
        EXPECT_EQ(fntrace_is_game_started(), 1);
        EXPECT_EQ(psx_read_word(0x80000004u), 0u);
        dispatch(seen);
        fntrace_mark_game_started(&ctx);
        EXPECT_EQ(spy_count("cdrom_notify_game_started"), 1u);
        EXPECT_EQ(spy_count("boot_state_trigger_capture"), 1u);
    }
}

// A state load after the game started: with the executable's image and game
// code the start is found again at the first dispatch of unchanged game code
// (a state saved while the BIOS loads the game reaches it at the entry);
// without them the flag stays and the entry's next dispatch is a start again.
TEST_F(Fntrace, AfterARestoreTheStartIsTakenAgain) {
    static uint8_t s_image[0x2000];  // zeroes, as RAM holds after memory_init
    static const PsxGameCodeRange k_ranges[] = {{0x80011000u, 16}};
    static const PsxGameDispatchEntry k_rows[] = {{0x80011000u, 0, 0, 1, nullptr}};
    static const PsxGameTable k_table = {k_rows, 1, k_ranges, 1, 0x10000u, 0x957FFu};
    for (const bool image_and_code : {true, false}) {
        SCOPED_TRACE(image_and_code);
        if (image_and_code) {
            dirty_ram_register_text_image(0x10000, s_image, sizeof s_image);
            psx_game_table_use(&k_table);
        } else {
            dirty_ram_forget_text_image();
            psx_game_table_use(nullptr);
        }
        fntrace_set_game_range(0x80010000u);
        fntrace_game_start_after_restore();  // a load before the start leaves the detection as it was
        spy_clear();
        dispatch(0x80010000u);
        ASSERT_EQ(fntrace_is_game_started(), 1);
        ASSERT_EQ(spy_count("cdrom_notify_game_started"), 1u);
        spy_clear();
        psx_write_word(0x80000004u, 0xFFFFFFFFu);

        fntrace_game_start_after_restore();
        EXPECT_EQ(fntrace_is_game_started(), image_and_code ? 0 : 1);
        dispatch(0x80011000u);  // unchanged game code
        EXPECT_EQ(fntrace_is_game_started(), 1);
        EXPECT_EQ(spy_count("cdrom_notify_game_started"), image_and_code ? 1u : 0u);
        dispatch(0x80010000u);  // the entry
        dispatch(0x80010000u);
        EXPECT_EQ(spy_count("cdrom_notify_game_started"), 1u) << "one start per restore";
        EXPECT_EQ(psx_read_word(0x80000004u), 0u);
    }
    dirty_ram_forget_text_image();
    psx_game_table_use(psx_game_table_linked());
}

TEST_F(Fntrace, WithoutAnEntryTheGameNeverStarts) {
    fntrace_set_game_range(0);
    dispatch(0x80010000u);
    dispatch(0);
    EXPECT_EQ(fntrace_is_game_started(), 0);
}

TEST_F(Fntrace, NeighbourHooksRunInOrderAndTheTailWraps) {
    const uint64_t base = trace_ring_total(g_disp_tail);
    ctx.gpr[31] = 0x80001111u;
    ctx.gpr[29] = 0x801FFF00u;
    dispatch(0x80012345u);
    EXPECT_EQ(spy_names({"mod_runtime_on_dispatch", "text_xlate_on_dispatch"}),
              (std::vector<std::string>{"mod_runtime_on_dispatch", "text_xlate_on_dispatch"}));
    const DispTailEntry& first = *trace_ring_at(g_disp_tail, base);
    EXPECT_EQ(first.target, 0x80012345u);
    EXPECT_EQ(first.ra, 0x80001111u);
    EXPECT_EQ(first.sp, 0x801FFF00u);
    for (int i = 0; i < 128; ++i) dispatch(0x80020000u + 4 * i);
    EXPECT_EQ(trace_ring_total(g_disp_tail), base + 129);
    EXPECT_EQ(trace_ring_at(g_disp_tail, base), nullptr);  // overwritten by the 128 after it
    EXPECT_EQ(&trace_ring_slots(g_disp_tail)[base & 127], trace_ring_at(g_disp_tail, base + 128));
    EXPECT_EQ(trace_ring_at(g_disp_tail, base + 128)->target, 0x80020000u + 4 * 127);
}

TEST_F(Fntrace, ArmedTargetsCompareAllThirtyTwoBits) {
    fntrace_arm(0x80012345u);
    dispatch(0x00012345u);
    EXPECT_EQ(trace_ring_total(g_fntrace_ring), 0u);
    EXPECT_FALSE(trace_ring_is_armed(g_fntrace_ring));  // nothing recorded: no memory taken
    ctx.gpr[4] = 0xA0, ctx.gpr[19] = 0x533;
    dispatch(0x80012345u);
    ASSERT_EQ(trace_ring_total(g_fntrace_ring), 1u);
    EXPECT_EQ(trace_ring_at(g_fntrace_ring, 0)->target, 0x80012345u);
    EXPECT_EQ(trace_ring_at(g_fntrace_ring, 0)->a0, 0xA0u);
    EXPECT_EQ(trace_ring_at(g_fntrace_ring, 0)->s3, 0x533u);
}

TEST_F(Fntrace, ArmingKeepsAtMost32DistinctTargets) {
    for (uint32_t i = 1; i <= 33; ++i) fntrace_arm(0x80000000u + 4 * i);
    fntrace_arm(0x80000004u);
    EXPECT_EQ(fntrace_arm_count(), 32u);
    EXPECT_EQ(fntrace_arm_get(31), 0x80000000u + 4 * 32);
    EXPECT_EQ(fntrace_arm_get(32), 0u);
}

TEST_F(Fntrace, ArmingFromTheEnvironment) {
    // Lists of n distinct targets from 0x80020000 on, for the count of 32.
    const auto targets = [](int n) {
        std::string list;
        for (int i = 0; i < n; ++i) list += std::to_string(0x80020000u + 4u * static_cast<uint32_t>(i)) + ",";
        return list;
    };
    const std::string thirty_two = targets(32), thirty_three = targets(33), twenty = targets(20);
    const std::string again = thirty_two + "0x80020000";
    const std::string cleared = thirty_three.substr(thirty_three.find(',') + 1) + "0;" + twenty;
    const std::string past_the_cap = thirty_three + "zz";
    struct Case {
        const char* value;
        uint32_t count;
        int all;  // a dispatch of an unarmed address is recorded
    } cases[] = {
        // At most 32 distinct targets at once; a longer list arms nothing
        // (with a line), however far its bad item stands.
        {thirty_two.c_str(), 32, 0},
        {again.c_str(), 32, 0},
        {cleared.c_str(), 20, 0},  // 32, then 0 disarms them
        {thirty_three.c_str(), 0, 0},
        {past_the_cap.c_str(), 0, 0},
        {"0x80012345,all;0", 0, 0},
        {"0x80012345, ALL", 1, 1},
        // An item that is neither arms nothing of the list, with a line.
        {"junk 16 allx 0x20", 0, 0},
        {"0x180012345 16", 0, 0},  // past 32 bits: not cut to 0x80012345
        {"16:0x20", 2, 0},         // the one list grammar: ':' separates items too
        {"16-0x20 - 0x30", 0, 0},  // a '-' joins the ends of a range, and the targets are no ranges
        {"16,-0x20", 0, 0},        // a '-' before an item is no separator: no number has a sign
        {"010", 1, 0},
        {"all", 0, 1},
        {"4294967295", 0, 1},
        {"", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        fntrace_arm_clear();
        fntrace_clear();
        setenv("VANDREL_TEST_FNTRACE_ARM", c.value, 1);
        fntrace_arm_from_env("VANDREL_TEST_FNTRACE_ARM");
        EXPECT_EQ(fntrace_arm_count(), c.count);
        dispatch(0x80077770u);
        EXPECT_EQ(trace_ring_total(g_fntrace_ring), uint64_t(c.all));
    }
    unsetenv("VANDREL_TEST_FNTRACE_ARM");
}

TEST_F(Fntrace, ANullJumpIsRecordedAndFreezesTheTrace) {
    fntrace_arm(0xFFFFFFFFu);
    dispatch(0x80010000u);
    dispatch(0x00000000u);
    EXPECT_EQ(g_insn_log_frozen, 1);
    EXPECT_EQ(trace_ring_total(g_fntrace_ring), 2u);
    dispatch(0x80010000u);
    EXPECT_EQ(trace_ring_total(g_fntrace_ring), 2u);
    g_insn_log_frozen = 0;
    dispatch(0x80010000u);
    EXPECT_EQ(trace_ring_total(g_fntrace_ring), 3u);
}

}  // namespace
