// The end of a run: the exit trace, the ordered shut-down, and the players'
// pads as the start-up configures them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "app/exit_trace.h"
#include "app/host_setup.h"
#include "app/shutdown.h"
#include "core/cpu_state.h"
#include "devices/memcard.h"
#include "devices/sio.h"
#include "exec/fntrace.h"
#include "host/audio/sdl_audio.h"
#include "host/input/player_input.h"
#include "tests/testkit/temp_dir.h"

namespace {

// The search resumes one character after each hit, so overlapping occurrences would count
// separately; the JSON keys counted in this test cannot overlap themselves.
size_t count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// A context whose word reads answer the address itself.
CPUState traced_context(uint32_t sp) {
    CPUState ctx;
    cpu_state_init(&ctx);
    ctx.pc = 0;
    ctx.gpr[29] = sp;
    ctx.gpr[31] = 0x80010010;
    // Since every value equals its address, a stack entry read from the wrong place shows in the
    // compared text.
    ctx.mem_read_word = [](uint32_t addr) { return addr; };
    return ctx;
}

// The tail holds the newest entries in order, starting at the oldest one kept: after 200 pushes
// that is entry 200 - 128 = 72, while five pushes are all kept from 0.
TEST(ExitTrace, TailOfAtMost128EntriesAnd40StackWords) {
    struct Case {
        uint64_t seq;
        size_t tail;
        uint64_t first;
    } cases[] = {{0, 0, 0}, {5, 5, 0}, {200, 128, 72}};
    for (const Case& c : cases) {
        // The ring is global, so clearing it restarts the sequence and makes fntrace_seq equal
        // this case's number of pushes.
        trace_ring_clear(g_fntrace_ring);
        for (uint64_t s = 0; s < c.seq; ++s) {
            FntraceEntry& e = trace_ring_push(g_fntrace_ring);
            // Resetting the slot makes the fields not set below print as zero, which the check on
            // a1 relies on.
            e = FntraceEntry{};
            // The frame repeats the push number, so the check on the first tail entry also proves
            // that its seq belongs to its contents.
            e.frame = uint32_t(s);
            e.target = 0x80010000u + uint32_t(s);
        }
        // The stack pointer is deliberately not word-aligned: 0x801FFF02 - 64 = 0x801FFEC2,
        // rounded down to 0x801FFEC0.
        const std::string json = exit_trace_json(traced_context(0x801FFF02));
        EXPECT_EQ(count(json, "{\"seq\":"), c.tail) << c.seq;
        EXPECT_EQ(count(json, "{\"addr\":"), 40u);
        EXPECT_EQ(json.rfind("{\n  \"final_pc\": \"0x00000000\",\n  \"final_ra\": \"0x80010010\",\n  \"final_sp\": "
                             "\"0x801FFF02\",\n  \"fntrace_seq\": " + std::to_string(c.seq) + ",\n  \"tail\": [\n",
                             0),
                  0u);
        if (c.tail) {
            EXPECT_NE(json.find("    {\"seq\":" + std::to_string(c.first) + ",\"frame\":" + std::to_string(c.first)),
                      std::string::npos);
            EXPECT_NE(json.find("\"a1\":\"0x00000000\"}\n  ],\n  \"stack\": [\n"), std::string::npos);
        } else {
            // An empty ring still yields a well-formed, empty array.
            EXPECT_NE(json.find("\"tail\": [\n  ],\n"), std::string::npos);
        }
        // (sp - 64) rounded down to a word, forty words on, the last without a comma.
        EXPECT_NE(json.find("    {\"addr\":\"0x801FFEC0\",\"val\":\"0x801FFEC0\"},\n"), std::string::npos);
        // The fortieth word lies 39 * 4 = 0x9C bytes past the first, at 0x801FFF5C.
        EXPECT_NE(json.find("    {\"addr\":\"0x801FFF5C\",\"val\":\"0x801FFF5C\"}\n  ]\n}\n"), std::string::npos);
    }
}

TEST(OrderedShutdown, FlushesCardsAndReleasesNothingHeadless) {
    TempDir dir;
    // With null paths, the cards are files in the folder given to memcard_init_slots; slot index 1
    // is card2.mcd.
    const MemcardSlotSpec specs[2] = {{nullptr, 1}, {nullptr, 1}};
    testing::internal::CaptureStdout();
    memcard_init_slots(dir.path().c_str(), specs);
    testing::internal::GetCapturedStdout();
    uint8_t sector[MEMCARD_SECTOR_BYTES];
    std::memset(sector, 0xA5, sizeof sector);
    ASSERT_EQ(memcard_write_sector(1, 7, sector), 0);
    // A successful write stays in memory at first: the file must still hold the old bytes here, so
    // the later match can only come from the shut-down's flush.
    EXPECT_NE(read_file(dir.file("card2.mcd")).substr(7 * MEMCARD_SECTOR_BYTES, 4), "\xA5\xA5\xA5\xA5");
    shutdown_runtime();
    EXPECT_EQ(read_file(dir.file("card2.mcd")).substr(7 * MEMCARD_SECTOR_BYTES, 4), "\xA5\xA5\xA5\xA5");
    EXPECT_EQ(sdl_audio_device, 0u);
    EXPECT_EQ(g_players[0].controller, nullptr);
    shutdown_runtime();  // a second call finds nothing left to do
}

TEST(PlayerSetup, DeviceTextsChooseKindAndPads) {
    LaunchValues v;
    // Surrounding spaces are trimmed and the inner one kept; a text that is no known keyword
    // becomes the controller's guid.
    v.device = {"  My Pad  ", "none"};
    v.pad_mode = {2, 1};
    v.slot_deadzone = {1000, 2000};
    setup_players_and_pads(v, false);
    EXPECT_EQ(g_players[0].kind, PLAYER_CONTROLLER);
    EXPECT_STREQ(g_players[0].guid, "My Pad");
    EXPECT_EQ(g_players[0].deadzone, 1000);
    EXPECT_EQ(sio_get_pad_connected(0), 1);
    EXPECT_EQ(sio_get_pad_analog(0), 0);  // mode 2 is digital
    EXPECT_EQ(g_players[1].kind, PLAYER_NONE);
    EXPECT_EQ(sio_get_pad_connected(1), 0);  // slot 1 set to none never connects

    // This second setup runs over the state left by the first, so slot 1 must go from unconnected
    // to connected. "GamePad" asks for a controller without naming one, hence its empty guid.
    v.device = {"Keyboard", "GamePad"};
    v.pad_mode = {1, 1};
    setup_players_and_pads(v, false);
    EXPECT_EQ(g_players[0].kind, PLAYER_KEYBOARD);
    EXPECT_EQ(sio_get_pad_analog(0), 0);  // the keyboard is a digital pad
    EXPECT_EQ(g_players[1].kind, PLAYER_CONTROLLER);
    EXPECT_STREQ(g_players[1].guid, "");
    EXPECT_EQ(sio_get_pad_connected(1), 1);
    EXPECT_EQ(sio_get_pad_analog(1), 1);
}

}  // namespace
