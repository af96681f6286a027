// The rollback self-check: its settings, the frame comparison, the register
// line, the mash generator, and the window's way from opening to abort.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

#include "core/cpu_state.h"
#include "state/psx_selfcheck.h"
#include "state/psx_selfcheck_internal.h"
#include "tests/testkit/fakes.h"

namespace {

// The settings come from the process environment, so a variable left over from the shell or from
// an earlier test would upset the expected defaults. A test that counts on defaults must call this
// first; a name that is not set does no harm to unsetenv.
void clear_selfcheck_env() {
    for (const char* v : {"PSX_RB_SELFCHECK", "PSX_RB_SELFCHECK_INTERVAL", "PSX_RB_SELFCHECK_SPAN",
                          "PSX_RB_SELFCHECK_FAULT", "PSX_RB_SELFCHECK_PRIME", "PSX_RB_SELFCHECK_MASH",
                          "PSX_RB_SELFCHECK_MASH_RATE", "PSX_RB_SELFCHECK_MASH_SEED"})
        unsetenv(v);
}

TEST(SelfCheckSettings, DefaultsAndClamps) {
    clear_selfcheck_env();
    SelfCheckSettings s;
    sc_read_settings(&s);
    EXPECT_EQ(s.enabled, 0);
    EXPECT_EQ(s.interval, 600u);
    EXPECT_EQ(s.span, 32u);
    EXPECT_EQ(s.prime, 1u);
    EXPECT_EQ(s.mash_rate, 75u);
    EXPECT_EQ(s.mash_seed, 12648430u);

    // The pointer to member lets a row say which setting its variable feeds, so one loop checks
    // them all. It fits only the uint32_t settings, which is why the enabled flag is checked
    // apart.
    struct Case {
        const char* var;
        const char* value;
        uint32_t SelfCheckSettings::*field;
        uint32_t expected;
    };
    // Out-of-range numbers move to the nearest limit instead of falling back to the default: span
    // 500 becomes 120, not 32, and span 1 becomes 4. Zero is a valid prime and stays 0, while a
    // rate or seed of zero is raised to 1.
    const Case cases[] = {
        {"PSX_RB_SELFCHECK_SPAN", "500", &SelfCheckSettings::span, 120},
        {"PSX_RB_SELFCHECK_SPAN", "1", &SelfCheckSettings::span, 4},
        {"PSX_RB_SELFCHECK_INTERVAL", "5", &SelfCheckSettings::interval, 120},
        {"PSX_RB_SELFCHECK_INTERVAL", "2000000", &SelfCheckSettings::interval, 1000000},
        {"PSX_RB_SELFCHECK_PRIME", "9", &SelfCheckSettings::prime, 4},
        {"PSX_RB_SELFCHECK_PRIME", "0", &SelfCheckSettings::prime, 0},
        {"PSX_RB_SELFCHECK_MASH_RATE", "0", &SelfCheckSettings::mash_rate, 1},
        {"PSX_RB_SELFCHECK_MASH_RATE", "300", &SelfCheckSettings::mash_rate, 100},
        {"PSX_RB_SELFCHECK_MASH_SEED", "0", &SelfCheckSettings::mash_seed, 1},
        // Past 64 bits a number is above the range, never wrapped to a small one.
        {"PSX_RB_SELFCHECK_SPAN", "0x10000000000000008", &SelfCheckSettings::span, 120},
        {"PSX_RB_SELFCHECK_INTERVAL", "18446744073709551616", &SelfCheckSettings::interval, 1000000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.var) + "=" + c.value);
        setenv(c.var, c.value, 1);
        sc_read_settings(&s);
        EXPECT_EQ(s.*c.field, c.expected);
        // Unset after its row, so that the next row runs with one variable changed and the rest at
        // their defaults.
        unsetenv(c.var);
    }
    // An empty value counts as off, and so does a leading zero with text after it.
    for (const char* off : {"0", "", "0yes"}) {
        setenv("PSX_RB_SELFCHECK", off, 1);
        sc_read_settings(&s);
        EXPECT_EQ(s.enabled, 0) << off;
    }
    setenv("PSX_RB_SELFCHECK", "1", 1);
    sc_read_settings(&s);
    EXPECT_EQ(s.enabled, 1);
}

TEST(SelfCheckSettings, OffLeavesEveryAccessorAtZero) {
    clear_selfcheck_env();
    CPUState cpu{};
    psx_selfcheck_init(&cpu, 1, 2);
    psx_selfcheck_finish_frame(0);
    uint16_t word = 0x1234;
    // The OR is zero only if each accessor returns zero, so one comparison covers the whole group.
    // The mash override must also leave the caller's word alone when it declines, hence the marker
    // value 0x1234 checked below.
    EXPECT_EQ(psx_selfcheck_enabled() | psx_selfcheck_defer_present() | psx_selfcheck_resim_active() |
                  psx_selfcheck_input_locked() | psx_selfcheck_replay_input() | psx_selfcheck_mash_override(&word),
              0);
    EXPECT_EQ(word, 0x1234);
}

TEST(SelfCheckCompare, PartNamesInOrder) {
    SelfCheckFrameRecord a{}, b{};
    char text[SC_PARTS_TEXT];
    EXPECT_EQ(sc_diff_parts(a, b, text, sizeof text), 0);
    EXPECT_STREQ(text, "");
    b.core.cpu = 1;
    b.core.timers = 1;
    b.core.total = 1;  // the total and the fifth serial-port part are not compared
    b.sio.part[4] = 1;
    b.dma = 1;
    b.sio.part[3] = 1;
    // The four are cpu, tim, dma and sioT, the last being the name of serial-port part 3.
    EXPECT_EQ(sc_diff_parts(a, b, text, sizeof text), 4);
    EXPECT_STREQ(text, "cpu,tim,dma,sioT");
}

// The parts of every drifting frame gather into one list, each name once, a
// name that is the start of another ("sio" of "sioT") not taken for it.
TEST(SelfCheckCompare, DriftPartsOfAllFramesGatherOnce) {
    // Must begin as an empty string, since each merge reads what is already there. The list is
    // carried from step to step, so the rows depend on their order: "cpu,tim" after "tim,cd" adds
    // only cpu, and at the end.
    char all[SC_PARTS_TEXT] = "";
    const struct {
        const char* parts;
        const char* all;
    } steps[] = {{"tim", "tim"}, {"tim,cd", "tim,cd"}, {"cpu,tim", "tim,cd,cpu"}, {"", "tim,cd,cpu"},
                 {"sioT,cd", "tim,cd,cpu,sioT"}, {"sioP", "tim,cd,cpu,sioT,sioP"}};
    for (const auto& s : steps) {
        sc_merge_parts(all, sizeof all, s.parts);
        EXPECT_STREQ(all, s.all) << "after " << s.parts;
    }
}

TEST(SelfCheckCompare, RegisterLineListsTwelveAtMost) {
    uint32_t saved[32] = {}, now[32] = {};
    char text[320];
    EXPECT_EQ(sc_format_gpr_diff(saved, now, text, sizeof text), 0);
    EXPECT_STREQ(text, "(none)");
    // Registers 1 to 13 now differ and r0 stays equal. The return value counts all 13 although the
    // text stops after twelve, which take 254 characters here and so fit the buffer.
    for (int r = 1; r <= 13; ++r) now[r] = static_cast<uint32_t>(r);
    EXPECT_EQ(sc_format_gpr_diff(saved, now, text, sizeof text), 13);
    std::string line = text;
    // With start position 0, rfind can match only at the beginning, so a result of 0 means "starts
    // with".
    EXPECT_EQ(line.rfind("r1=00000000/00000001 r2=", 0), 0u);
    EXPECT_NE(line.find("r12=00000000/0000000c"), std::string::npos);
    EXPECT_EQ(line.find("r13="), std::string::npos);

    CPUState cpu{};
    std::memcpy(cpu.gpr, now, sizeof now);
    testing::internal::CaptureStderr();
    sc_dump_gpr_diff(saved, &cpu, "win#1 idx=2");
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.rfind("vandrel: selfcheck win#1 idx=2 gpr_diff n=13 r1=", 0), 0u);
    // The twelfth value, 0x0c, is followed by dots, which tell the reader of the log that the list
    // was cut.
    EXPECT_NE(err.find("/0000000c ...\n"), std::string::npos);
}

// Periods: the word is held for its hold count plus the frame that drew it.
TEST(SelfCheckMashGen, PeriodsAndButtons) {
    // Twelve one-bit masks that together make 0xFFF0. Bit 0x0008 is missing because it is counted
    // on its own below.
    const std::set<uint16_t> singles = {0x0010, 0x0040, 0x0080, 0x0020, 0x1000, 0x2000,
                                        0x4000, 0x8000, 0x0400, 0x0800, 0x0100, 0x0200};
    SelfCheckMash m{100, 12648430u, 0xFFFF, 0, 0};
    int starts = 0, periods = 0;
    for (int i = 0; i < 400; ++i) {
        uint16_t w = sc_mash_next_frame(&m);
        // A pressed button is a zero bit in the pad word, so 0xFFEF inverts to 0x0010. The cast
        // drops the high bits that integer promotion sets.
        uint16_t pressed = static_cast<uint16_t>(~w);
        ASSERT_NE(pressed, 0) << "rate 100 always presses";
        // Read straight after the drawing frame, this is the number of further frames that repeat
        // the word: a hold of 3 makes four equal frames. The loop below uses it up exactly, so
        // each outer pass begins with a fresh draw.
        int hold = m.hold_left;
        ASSERT_GE(hold, 1);
        ASSERT_LE(hold, 3);
        for (int k = 0; k < hold; ++k) ASSERT_EQ(sc_mash_next_frame(&m), w);
        ++periods;
        if (pressed & 0x0008) ++starts;
        uint16_t buttons = pressed & static_cast<uint16_t>(~0x0008);
        int count = 0;
        for (uint16_t b : singles) count += (buttons & b) ? 1 : 0;
        // No bit below 0x0008 may be pressed either. With the count check after it, this means
        // that 0x0008 comes only together with one to three of the twelve.
        ASSERT_EQ(buttons & ~0xFFF0, 0);
        ASSERT_GE(count, 1);
        ASSERT_LE(count, 3);
    }
    EXPECT_GT(starts, 0);
    // With 400 periods the limit is 100, so 0x0008 may appear in 99 of them at most.
    EXPECT_LT(starts, periods / 4);

    // At the lowest rate most draws should leave the pad released, as the word 0xFFFF.
    SelfCheckMash released{1, 7u, 0xFFFF, 0, 0};
    int seen_released = 0;
    for (int i = 0; i < 200; ++i) {
        uint16_t w = sc_mash_next_frame(&released);
        if (w != 0xFFFF) continue;
        ++seen_released;
        // A released period is shorter than a pressed one can be: the drawing frame and at most
        // two more.
        EXPECT_LE(released.hold_left, 2);
        while (released.hold_left > 0) ASSERT_EQ(sc_mash_next_frame(&released), 0xFFFF);
    }
    EXPECT_GT(seen_released, 100);
}

}  // namespace
