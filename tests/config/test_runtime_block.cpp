/*
 * Checks how the [runtime], [video], [audio], [controller], [localization] and [tindle_timing]
 * tables of a game.toml become a RuntimeConfig. Text goes through parse, which hands the parsed
 * TOML to parse_runtime_block, and the members are then compared. For bad input, error takes the
 * same path and returns the exception's message, which is compared word for word. The last test
 * goes through load_game_config instead, where a bad value in these tables is listed in refused
 * and does not stop the load.
 */
#include <gtest/gtest.h>

#include "platform/toml_file.h"

#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "config/runtime_block.h"
#include "tests/config/game_toml_fixture.h"

using namespace VandrelV4;
namespace fs = std::filesystem;

namespace {

RuntimeConfig parse(const std::string& text, const fs::path& root = "/proj") {
    return parse_runtime_block(toml_parse_text(text), root);
}

// The runtime error's text; a failure when the block parses or throws another type.
std::string error(const std::string& text) {
    try {
        parse(text);
    } catch (const std::runtime_error& e) {
        // std::stoul throws std::invalid_argument or std::out_of_range, which derive from
        // std::logic_error, so one that escapes unwrapped lands in the handler below and fails the
        // test.
        return e.what();
    } catch (...) {
        ADD_FAILURE() << "not a runtime error: " << text;
        return {};
    }
    ADD_FAILURE() << "parsed without error: " << text;
    return {};
}

// Builds count routes in which entry i has arm_lba i and the single LBA i. No two share an arm and
// first LBA, so the duplicate check stays out of the way and only the number of routes decides the
// outcome.
std::string routes(int count) {
    std::string text = "[runtime]\n";
    for (int i = 0; i < count; ++i)
        text += "[[runtime.warm_cd_routes]]\narm_lba = " + std::to_string(i) + "\nlbas = [" + std::to_string(i) + "]\n";
    return text;
}

TEST(RuntimeBlock, NoTablesGiveEveryDefault) {
    RuntimeConfig r = parse("");
    // The has_ flags tell a key that was not given from one given with its default value:
    // multitap_port is 1 below while has_multitap_port is false. Joined with ||, one true flag
    // fails the whole check without naming itself.
    EXPECT_FALSE(r.has_debug_port || r.has_window_title || r.has_controller || r.has_memcard_dir || r.has_disc_speed ||
                 r.has_instant_max_per_frame || r.has_turbo_loads || r.has_offer_turbo_loads ||
                 r.has_overlay_autocompile_cmd || r.has_overlay_autocompile_cmd_tcc || r.has_overlay_region_floor ||
                 r.has_tindle_timing || r.pad_modes_set || r.has_p1_device || r.has_p2_device || r.has_deadzone ||
                 r.has_multitap_port || r.has_multitap_analog || r.has_anti_deadzone);
    EXPECT_EQ(r.language, "en");
    EXPECT_TRUE(r.languages.empty() && r.warm_cd_routes.empty() && r.overlay_native_block.empty());
    EXPECT_FALSE(r.fast_boot || r.bios_hle_keep_intro || r.overlay_cache || r.overlay_capture_history ||
                 r.turbo_audio_sink || r.idle_skip || r.geometry_correction || r.perspective_texturing ||
                 r.pgxp_cpu_mode || r.offer_vulkan || r.frame_interpolation || r.scanlines || r.auto_skip_fmv ||
                 r.fmv_skip_no_xa || r.spu_hq || r.lock_mode || r.lock_device || r.legacy_pad_config);
    EXPECT_TRUE(r.openbios && r.bios_hle && r.hle_scheduler && r.antialiasing && r.low_latency_input &&
                r.offer_frame_interpolation && r.offer_skip_fmv && r.multitap_analog);
    EXPECT_EQ(r.tindle_mode, "stock");
    EXPECT_EQ(r.supersampling, 1);
    EXPECT_EQ(r.window_width, 0);
    EXPECT_EQ(r.texture_filtering, 0);
    EXPECT_EQ(r.fmv_filter, 0);
    EXPECT_EQ(r.renderer, 1);
    EXPECT_EQ(r.pgxp_tolerance, 0.5);
    EXPECT_EQ(r.vsync, 1);
    EXPECT_EQ(r.frame_interpolation_fps, 0);
    EXPECT_EQ(r.crt_filter, 0);
    EXPECT_EQ(r.scanline_strength, 0.5);
    EXPECT_EQ(r.fmv_skip_no_xa_hold, 4);
    EXPECT_EQ(r.aspect_num, 4);
    EXPECT_EQ(r.aspect_den, 3);
    EXPECT_EQ(r.buffer_ms, 180);
    EXPECT_EQ(r.p1_pad_mode, 1);
    EXPECT_EQ(r.p2_pad_mode, 1);
    EXPECT_EQ(r.multitap_port, 1);
}

// Values such as window_width = 7680 and vsync = "adaptive" differ from the defaults checked
// above, so a key that is not read shows up as a leftover default. Several sit on the edge of
// their range, for example debug_port = 65535, buffer_ms = 30 and fmv_skip_no_xa_hold = 3600,
// which shows that the bounds are inclusive.
TEST(RuntimeBlock, EveryKeyFillsItsMember) {
    RuntimeConfig r = parse(R"(
[runtime]
debug_port = 65535
window_title = "Orvelle"
controller = "DualShock"
memcard_dir = "cards"
disc_speed = "2x"
instant_max_per_frame = 4096
fast_boot = true
openbios = false
bios_hle = false
bios_hle_keep_intro = true
hle_scheduler = false
overlay_cache = true
overlay_capture_history = true
overlay_capture_persist_dir = "captures//persist"
turbo_loads = false
offer_turbo_loads = true
turbo_audio_sink = true
idle_skip = true
overlay_autocompile_cmd = "cc"
overlay_autocompile_cmd_tcc = ""
overlay_backend = "tcc"
overlay_region_floor = "0x80010000"
overlay_native_block = ["80100000", "0x80200000"]
[tindle_timing]
mode = "FAST"
extra_early = 0
extra_late = 60
[video]
supersampling = 4
window_width = 7680
antialiasing = false
texture_filtering = "bilinear"
fmv_filter = "bicubic"
renderer = "software"
offer_vulkan = true
geometry_correction = true
perspective_texturing = true
pgxp_cpu_mode = true
pgxp_tolerance = -3.25
crt_filter = "trinitron"
scanlines = true
scanline_strength = 0.25
auto_skip_fmv = true
offer_skip_fmv = false
fmv_skip_total_table = 0x800A0000
fmv_skip_movie_id = -2
fmv_skip_end_total = 4294967295
fmv_skip_no_xa = true
fmv_skip_no_xa_hold = 3600
low_latency_input = false
vsync = "adaptive"
frame_interpolation = true
frame_interpolation_fps = 90
offer_frame_interpolation = false
aspect_ratio = "21:9"
[audio]
buffer_ms = 30
spu_hq = true
[controller]
p1_device = "keyboard"
p2_device = ""
lock_mode = true
lock_device = true
deadzone = 32767
multitap_port = 2
multitap_analog = false
legacy_pad_config = true
anti_deadzone = 0
)");
    EXPECT_TRUE(r.has_debug_port);
    EXPECT_EQ(r.debug_port, 65535);
    EXPECT_TRUE(r.has_window_title);
    EXPECT_EQ(r.window_title, "Orvelle");
    EXPECT_TRUE(r.has_controller);
    EXPECT_EQ(r.controller, "dualshock");
    EXPECT_TRUE(r.has_memcard_dir);
    EXPECT_EQ(r.memcard_dir, fs::path("/proj/cards"));
    EXPECT_EQ(r.disc_speed, "2x");
    EXPECT_EQ(r.instant_max_per_frame, 4096);
    EXPECT_TRUE(r.fast_boot && r.bios_hle_keep_intro && r.overlay_cache && r.overlay_capture_history);
    EXPECT_FALSE(r.openbios || r.bios_hle || r.hle_scheduler);
    // Kept as written: the doubled slash survives and the root is not put in front, unlike
    // memcard_dir.
    EXPECT_EQ(r.overlay_capture_persist_dir, "captures//persist");
    EXPECT_TRUE(r.has_turbo_loads);
    EXPECT_FALSE(r.turbo_loads);
    EXPECT_TRUE(r.has_offer_turbo_loads && r.offer_turbo_loads);
    EXPECT_TRUE(r.turbo_audio_sink && r.idle_skip);
    EXPECT_TRUE(r.has_overlay_autocompile_cmd);
    EXPECT_EQ(r.overlay_autocompile_cmd, "cc");
    EXPECT_FALSE(r.has_overlay_autocompile_cmd_tcc);  // given, but empty
    EXPECT_EQ(r.overlay_backend, "tcc");
    EXPECT_TRUE(r.has_overlay_region_floor);
    EXPECT_EQ(r.overlay_region_floor, 0x80010000u);
    // Text items are read as hexadecimal with or without the 0x prefix, so "80100000" is
    // 0x80100000 and not a decimal number.
    EXPECT_EQ(r.overlay_native_block, (std::vector<uint32_t>{0x80100000, 0x80200000}));
    EXPECT_TRUE(r.has_tindle_timing);
    EXPECT_EQ(r.tindle_mode, "fast");
    EXPECT_EQ(r.extra_late, 60);
    EXPECT_EQ(r.supersampling, 4);
    EXPECT_EQ(r.window_width, 7680);
    EXPECT_FALSE(r.antialiasing);
    // This word, like those of fmv_filter, renderer and crt_filter, is stored as its place in the
    // list of allowed words, counted from 0: fmv_filter allows nearest, bilinear, sharp and
    // bicubic, so bicubic is 3, and software, the first renderer, is 0.
    EXPECT_EQ(r.texture_filtering, 1);
    EXPECT_EQ(r.fmv_filter, 3);
    EXPECT_EQ(r.renderer, 0);
    EXPECT_TRUE(r.offer_vulkan && r.geometry_correction && r.perspective_texturing && r.pgxp_cpu_mode);
    EXPECT_EQ(r.pgxp_tolerance, -3.25);
    EXPECT_EQ(r.crt_filter, 3);
    EXPECT_TRUE(r.scanlines);
    EXPECT_EQ(r.scanline_strength, 0.25);
    EXPECT_TRUE(r.auto_skip_fmv);
    EXPECT_FALSE(r.offer_skip_fmv);
    // 0x800A0000 is above 2147483647, so it is compared by its 32 bits; the cast gives the same
    // result whether the member is signed or not.
    EXPECT_EQ(static_cast<uint32_t>(r.fmv_skip_total_table), 0x800A0000u);
    EXPECT_EQ(r.fmv_skip_movie_id, -2);
    EXPECT_EQ(r.fmv_skip_end_total, -1);  // the unsigned form of -1
    EXPECT_TRUE(r.fmv_skip_no_xa);
    EXPECT_EQ(r.fmv_skip_no_xa_hold, 3600);
    EXPECT_FALSE(r.low_latency_input);
    EXPECT_EQ(r.vsync, -1);
    EXPECT_TRUE(r.frame_interpolation);
    EXPECT_EQ(r.frame_interpolation_fps, 90);
    EXPECT_FALSE(r.offer_frame_interpolation);
    EXPECT_EQ(r.aspect_num, 21);
    EXPECT_EQ(r.aspect_den, 9);
    EXPECT_EQ(r.buffer_ms, 30);
    EXPECT_TRUE(r.spu_hq);
    // [controller] is present but holds no mode or analog key for a pad. multitap_analog does not
    // count as one, so the pad modes stay marked as not set.
    EXPECT_FALSE(r.pad_modes_set);
    EXPECT_TRUE(r.has_p1_device);
    EXPECT_EQ(r.p1_device, "keyboard");
    // An empty text counts as not given, while a zero does count: anti_deadzone = 0 still sets
    // has_anti_deadzone.
    EXPECT_FALSE(r.has_p2_device);
    EXPECT_TRUE(r.lock_mode && r.lock_device && r.legacy_pad_config);
    EXPECT_TRUE(r.has_deadzone);
    EXPECT_EQ(r.deadzone, 32767);
    EXPECT_TRUE(r.has_multitap_port);
    EXPECT_EQ(r.multitap_port, 2);
    EXPECT_TRUE(r.has_multitap_analog);
    EXPECT_FALSE(r.multitap_analog);
    EXPECT_TRUE(r.has_anti_deadzone);

    // An absolute path is taken as it is; only a relative one is joined to the root.
    EXPECT_EQ(parse("[runtime]\nmemcard_dir = \"/abs/cards\"\n").memcard_dir, fs::path("/abs/cards"));
}

TEST(RuntimeBlock, WordsMapToTheirNumbers) {
    struct Case {
        const char* key;
        const char* word;
        // A pointer to member lets one loop check different fields; .*c.member below reads the
        // chosen one from the RuntimeConfig that parse returns.
        int32_t RuntimeConfig::*member;
        int32_t value;
    } cases[] = {
        {"vsync", "on", &RuntimeConfig::vsync, 1},         {"vsync", "vsync", &RuntimeConfig::vsync, 1},
        {"vsync", "off", &RuntimeConfig::vsync, 0},        {"vsync", "immediate", &RuntimeConfig::vsync, 0},
        {"renderer", "opengl", &RuntimeConfig::renderer, 1}, {"renderer", "vulkan", &RuntimeConfig::renderer, 2},
        {"fmv_filter", "bilinear", &RuntimeConfig::fmv_filter, 1}, {"fmv_filter", "sharp", &RuntimeConfig::fmv_filter, 2},
        {"crt_filter", "crt", &RuntimeConfig::crt_filter, 1}, {"crt_filter", "composite", &RuntimeConfig::crt_filter, 2},
        {"texture_filtering", "nearest", &RuntimeConfig::texture_filtering, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(parse(std::string("[video]\n") + c.key + " = \"" + c.word + "\"\n").*c.member, c.value) << c.word;
}

TEST(RuntimeBlock, LanguagePrecedenceAndOffers) {
    // A language in [runtime] wins over [localization], and within [localization] default wins
    // over language.
    EXPECT_EQ(parse("[localization]\nlanguage = \"ja\"\n[runtime]\nlanguage = \"fr\"\n").language, "fr");
    EXPECT_EQ(parse("[localization]\nlanguage = \"ja\"\ndefault = \"de\"\n").language, "de");
    RuntimeConfig r = parse(R"(
[localization]
languages = [{code = "en"}, {code = "", label = "None"}, {label = "orphan"}, {code = "ja", label = "Japanese"}]
)");
    // Four entries go in and two come out: the one with an empty code and the one with only a
    // label are dropped without an error. An entry with a code but no label takes the code as its
    // label, so the first label is en.
    ASSERT_EQ(r.languages.size(), 2u);
    EXPECT_EQ(r.languages[0].code, "en");
    EXPECT_EQ(r.languages[0].label, "en");
    EXPECT_EQ(r.languages[1].label, "Japanese");
    // A value that is not an array is ignored as a whole, whereas an array holding something other
    // than a table is an error.
    EXPECT_TRUE(parse("[localization]\nlanguages = \"en\"\n").languages.empty());
    EXPECT_EQ(error("[localization]\nlanguages = [\"en\"]\n"),
              "[localization] languages holds \"en\", not a table { code = \"en\", label = \"English\" }");
    // A code is one of the languages the program knows, as the environment's.
    EXPECT_EQ(error("[runtime]\nlanguage = \"xx\"\n"),
              "line 2: [runtime] language = \"xx\" (one of en, ja, jp, fr, de, es, it, off)");
    EXPECT_EQ(error("[localization]\nlanguages = [{code = \"en \"}]\n"),
              "line 2: [localization.languages] code = \"en \" (one of en, ja, jp, fr, de, es, it, off)");
}

TEST(RuntimeBlock, WarmCdRoutes) {
    // The single [runtime.warm_cd_route] table prints a deprecation warning. Capturing stderr
    // allows an exact comparison, which also fails on any further output.
    testing::internal::CaptureStderr();
    RuntimeConfig r = parse(R"(
[runtime.warm_cd_route]
arm_lba = 100
lbas = [200]
[[runtime.warm_cd_routes]]
arm_lba = 100
lbas = [201, 202]
instant_max_per_frame = 1
[[runtime.warm_cd_routes]]
arm_lba = 2147483647
lbas = [0, 2147483647]
)");
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "vandrel: warning: [runtime.warm_cd_route] is deprecated; use [[runtime.warm_cd_routes]]\n");
    ASSERT_EQ(r.warm_cd_routes.size(), 3u);  // the single table first; same arm, other first LBA kept
    EXPECT_EQ(r.warm_cd_routes[0].lbas, std::vector<int32_t>{200});
    // This route gives no instant_max_per_frame, so it gets 32; the 1 of the next route is the
    // lowest value allowed.
    EXPECT_EQ(r.warm_cd_routes[0].instant_max_per_frame, 32);
    EXPECT_EQ(r.warm_cd_routes[1].lbas, (std::vector<int32_t>{201, 202}));
    EXPECT_EQ(r.warm_cd_routes[1].instant_max_per_frame, 1);
    EXPECT_EQ(r.warm_cd_routes[2].arm_lba, 2147483647);
    EXPECT_EQ(parse(routes(16)).warm_cd_routes.size(), 16u);

    // Holds 65 items, 0 to 64, one more than a route may have.
    std::string lbas65 = "[runtime]\nwarm_cd_routes = [{arm_lba = 1, lbas = [";
    for (int i = 0; i < 65; ++i) lbas65 += std::to_string(i) + ",";
    lbas65 += "]}]\n";
    // Entries are counted from 0 in these messages but items inside lbas from 1, so 0x8000_0000,
    // the second item, is reported as lbas item 2.
    const std::string e0 = "[[runtime.warm_cd_routes]] entry 0";
    struct Case {
        std::string text;
        std::string message;
    } cases[] = {
        {"[runtime]\nwarm_cd_routes = []\n", "[[runtime.warm_cd_routes]] must contain 1..16 routes"},
        {routes(17), "[[runtime.warm_cd_routes]] must contain 1..16 routes"},
        {"[runtime]\nwarm_cd_routes = 3\n", "[[runtime.warm_cd_routes]] must contain 1..16 routes"},
        {"[runtime]\nwarm_cd_routes = [{arm_lba = 1, lbas = [1]}, 5]\n",
         "[[runtime.warm_cd_routes]] entries must be tables"},
        {"[runtime]\nwarm_cd_routes = [{arm_lba = 1}]\n", e0 + " arm_lba and lbas are required"},
        {"[runtime.warm_cd_route]\nlbas = [1]\n", "[runtime.warm_cd_route] arm_lba and lbas are required"},
        {"[runtime]\nwarm_cd_routes = [{arm_lba = -1, lbas = [1]}]\n",
         "line 2: [runtime.warm_cd_routes] arm_lba = -1 (a whole number from 0 to 2147483647)"},
        {"[runtime]\nwarm_cd_routes = [{arm_lba = 1, lbas = []}]\n", e0 + " lbas must contain 1..64 entries"},
        {lbas65, e0 + " lbas must contain 1..64 entries"},
        {"[runtime]\nwarm_cd_routes = [{arm_lba = 1, lbas = [5, 0x8000_0000]}]\n",
         "line 2: [runtime.warm_cd_routes] lbas item 2 = 0x8000_0000 (a whole number from 0 to 2147483647)"},
        {"[runtime]\nwarm_cd_routes = [{arm_lba = 1, lbas = [5], instant_max_per_frame = 0}]\n",
         "line 2: [runtime.warm_cd_routes] instant_max_per_frame = 0 (a whole number from 1 to 4096)"},
        {"[runtime]\nwarm_cd_routes = [{arm_lba = 1, lbas = [5]}, {arm_lba = 1, lbas = [5, 6]}]\n",
         "[[runtime.warm_cd_routes]] entry 1 duplicates route arm 1 / first LBA 5"},
    };
    // One case uses the deprecated table again; its warning is captured and dropped to keep it out
    // of the test output.
    testing::internal::CaptureStderr();
    // A duplicate means the same arm_lba and the same first LBA, whatever follows: [5] and [5, 6]
    // under arm 1 clash, while 200 and 201 under arm 100 are both kept above.
    for (const Case& c : cases) EXPECT_EQ(error(c.text), c.message) << c.text;
    testing::internal::GetCapturedStderr();
}

TEST(RuntimeBlock, PersistDirectoryStaysInsideTheProject) {
    // Only a component that is exactly .. is refused as leaving the project, so ..b and ..x pass.
    // The single quotes make a TOML literal string, which has no escapes: the last text reaches
    // the parser with two backslashes and both are kept.
    for (const char* ok : {"", "a//b", "a/..b/c", "..x", "cap\\\\dir"})
        EXPECT_EQ(parse(std::string("[runtime]\noverlay_capture_persist_dir = '") + ok + "'\n").overlay_capture_persist_dir,
                  ok);
    struct Case {
        const char* value;
        const char* message;
    } cases[] = {
        {"'a/../b'", "runtime.overlay_capture_persist_dir must stay inside the project"},
        {"'a\\..\\b'", "runtime.overlay_capture_persist_dir must stay inside the project"},
        {"'..'", "runtime.overlay_capture_persist_dir must stay inside the project"},
        {"'/abs'", "runtime.overlay_capture_persist_dir must be project-relative"},
        {"'\\share'", "runtime.overlay_capture_persist_dir must be project-relative"},
        {"'C:dir'", "runtime.overlay_capture_persist_dir must be project-relative"},
        {"\"a\\u0000b\"", "runtime.overlay_capture_persist_dir must not contain a NUL byte"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(error(std::string("[runtime]\noverlay_capture_persist_dir = ") + c.value + "\n"), c.message) << c.value;
}

TEST(RuntimeBlock, RangesAndWords) {
    const std::string floor = "line 2: [runtime] overlay_region_floor = ";
    // The range check masks the segment bits, but the stored value keeps them: 0xA01FFFFF masks to
    // 0x1FFFFF, the highest address allowed, and stays 0xA01FFFFF. 0xFFFF and 0x200000 lie one
    // step outside either end.
    const std::string floor_rule = " (an address from 0x10000 to 0x1FFFFF once its segment bits are masked, so a KSEG0 "
                                   "or KSEG1 prefix is allowed)";
    struct Case {
        std::string text;
        // Messages repeat the value as spelled in the file, so 0x1_0000 keeps its hexadecimal form
        // and underscore instead of turning into 65536.
        std::string message;
    } cases[] = {
        {"[runtime]\ndebug_port = -1\n", "line 2: [runtime] debug_port = -1 (a whole number from 0 to 65535)"},
        {"[runtime]\ndebug_port = 0x1_0000\n", "line 2: [runtime] debug_port = 0x1_0000 (a whole number from 0 to 65535)"},
        {"[runtime]\ncontroller = \"Pad\"\n", "line 2: [runtime] controller = \"Pad\" (one of digital, dualshock; any letter case)"},
        {"[runtime]\ninstant_max_per_frame = 0\n",
         "line 2: [runtime] instant_max_per_frame = 0 (a whole number from 1 to 4096)"},
        {"[runtime]\noverlay_region_floor = 0x200000\n", floor + "0x200000" + floor_rule},
        {"[runtime]\noverlay_region_floor = 0xFFFF\n", floor + "0xFFFF" + floor_rule},
        {"[runtime]\noverlay_region_floor = \"FFFF\"\n", floor + "\"FFFF\"" + floor_rule},
        {"[runtime]\noverlay_region_floor = 4294967296\n", floor + "4294967296" + floor_rule},
        {"[runtime]\noverlay_region_floor = -1\n", floor + "-1" + floor_rule},
        {"[runtime]\noverlay_region_floor = \"zz\"\n",
         "config field 'runtime.overlay_region_floor': expected hex string, got 'zz' (stoul)"},
        {"[runtime]\noverlay_native_block = [\"g\"]\n",
         "config field 'runtime.overlay_native_block': expected hex string, got 'g' (stoul)"},
        {"[video]\nfmv_skip_end_total = 4294967297\n",
         "line 2: [video] fmv_skip_end_total = 4294967297 (a whole number of 32 bits, from -2147483648 to 4294967295)"},
        {"[tindle_timing]\nextra_early = 61\n", "line 2: [tindle_timing] extra_early = 61 (a whole number from 0 to 60)"},
        {"[tindle_timing]\nextra_late = -1\n", "line 2: [tindle_timing] extra_late = -1 (a whole number from 0 to 60)"},
        {"[video]\nsupersampling = 5\n", "line 2: [video] supersampling = 5 (a whole number from 1 to 4)"},
        {"[video]\nwindow_width = 639\n", "line 2: [video] window_width = 639 (a whole number from 640 to 7680)"},
        {"[video]\nwindow_width = 7_681\n", "line 2: [video] window_width = 7_681 (a whole number from 640 to 7680)"},
        {"[video]\ntexture_filtering = \"Nearest\"\n", "line 2: [video] texture_filtering = \"Nearest\" (one of nearest, bilinear)"},
        {"[video]\nfmv_filter = \"lanczos\"\n",
         "line 2: [video] fmv_filter = \"lanczos\" (one of nearest, bilinear, sharp, bicubic)"},
        {"[video]\nrenderer = \"d3d\"\n", "line 2: [video] renderer = \"d3d\" (one of software, opengl, vulkan)"},
        {"[video]\ncrt_filter = \"lcd\"\n", "line 2: [video] crt_filter = \"lcd\" (one of raw, crt, composite, trinitron)"},
        {"[video]\nfmv_skip_no_xa_hold = 3\n", "line 2: [video] fmv_skip_no_xa_hold = 3 (a whole number from 4 to 3600)"},
        {"[video]\nfmv_skip_no_xa_hold = 3601\n",
         "line 2: [video] fmv_skip_no_xa_hold = 3601 (a whole number from 4 to 3600)"},
        // The whole value is checked: 2^32 + 4 must not pass as 4.
        {"[video]\nfmv_skip_no_xa_hold = 4294967300\n",
         "line 2: [video] fmv_skip_no_xa_hold = 4294967300 (a whole number from 4 to 3600)"},
        {"[video]\nvsync = \"On\"\n", "line 2: [video] vsync = \"On\" (one of on, vsync, off, immediate, adaptive)"},
        {"[video]\nframe_interpolation_fps = 60\n",
         "line 2: [video] frame_interpolation_fps = 60 (0 or a whole number from 90 to 1000)"},
        {"[video]\nframe_interpolation_fps = 1001\n",
         "line 2: [video] frame_interpolation_fps = 1001 (0 or a whole number from 90 to 1000)"},
        {"[video]\nframe_interpolation_fps = -1\n",
         "line 2: [video] frame_interpolation_fps = -1 (0 or a whole number from 90 to 1000)"},
        {"[video]\nframe_interpolation_fps = 4294967386\n",
         "line 2: [video] frame_interpolation_fps = 4294967386 (0 or a whole number from 90 to 1000)"},
        {"[video]\nframe_interpolation_fps = 4294967296\n",
         "line 2: [video] frame_interpolation_fps = 4294967296 (0 or a whole number from 90 to 1000)"},
        {"[video]\naspect_ratio = \"5:4\"\n",
         "line 2: [video] aspect_ratio = \"5:4\" (\"W:H\", each 1 to 99, no narrower than 4:3 and no wider than 32:9, "
         "such as \"16:9\")"},
        {"[audio]\nbuffer_ms = 501\n", "line 2: [audio] buffer_ms = 501 (a whole number from 30 to 500)"},
        {"[controller]\ndeadzone = 32768\n", "line 2: [controller] deadzone = 32768 (a whole number from 0 to 32767)"},
        {"[controller]\nmultitap_port = 0\n", "line 2: [controller] multitap_port = 0 (a whole number from 1 to 2)"},
        {"[controller]\nanti_deadzone = -5\n", "line 2: [controller] anti_deadzone = -5 (a whole number from 0 to 32767)"},
        {"[controller]\ndefault_mode = \"Hybrid\"\n",
         "line 2: [controller] default_mode = \"Hybrid\" (analog or digital; \"hybrid\" is a game-owned mod policy, not "
         "a game.toml value)"},
    };
    // Some of the numbers probe for narrowing to 32 bits: for frame_interpolation_fps, 4294967386
    // would become 90 and 4294967296 would become 0, both allowed values, so the range has to be
    // checked before the conversion.
    for (const Case& c : cases) EXPECT_EQ(error(c.text), c.message) << c.text;

    // Unlike the keys in the cases above, scanline_strength is brought into range instead of
    // refused: 1.7 becomes 1.0 and -0.5 becomes 0.0.
    RuntimeConfig r = parse("[runtime]\noverlay_region_floor = 0x10000\n[video]\nscanline_strength = 1.7\n"
                            "frame_interpolation_fps = 0\n");
    EXPECT_EQ(r.overlay_region_floor, 0x10000u);
    EXPECT_EQ(r.scanline_strength, 1.0);
    EXPECT_EQ(parse("[video]\nscanline_strength = -0.5\n").scanline_strength, 0.0);
    EXPECT_EQ(parse("[runtime]\noverlay_region_floor = \"A01FFFFF\"\n").overlay_region_floor, 0xA01FFFFFu);
}

// A value of another type is named with its key.
TEST(RuntimeBlock, WrongTypesAreNamedWithTheirKeys) {
    // Values are not converted between types: "80" is not taken as a port, and 2.0 is not taken as
    // a whole number. For overlay_region_floor a wrong type gets other wording than a bad range,
    // since the key accepts both a number and a hexadecimal text.
    const struct {
        const char* text;
        const char* message;
    } cases[] = {
        {"[video]\nscanline_strength = \"1\"\n",
         "line 2: [video] scanline_strength = \"1\" (a decimal number from 0 to 1; one outside is taken as the nearer "
         "bound)"},
        {"[video]\npgxp_tolerance = true\n", "line 2: [video] pgxp_tolerance = true (a decimal number such as 0.5)"},
        {"[runtime]\nfast_boot = \"yes\"\n", "line 2: [runtime] fast_boot = \"yes\" (true or false)"},
        {"[runtime]\ndebug_port = \"80\"\n", "line 2: [runtime] debug_port = \"80\" (a whole number from 0 to 65535)"},
        {"[video]\nsupersampling = 2.0\n", "line 2: [video] supersampling = 2.0 (a whole number from 1 to 4)"},
        {"[runtime]\noverlay_region_floor = 1.5\n",
         "line 2: [runtime] overlay_region_floor = 1.5 (a whole number or its hexadecimal text: an address from 0x10000 "
         "to 0x1FFFFF once its segment bits are masked, so a KSEG0 or KSEG1 prefix is allowed)"},
        {"[controller]\np1_mode = 2\n", "line 2: [controller] p1_mode = 2 (a text in quotes)"},
        {"runtime = 5\n", "line 1: runtime = 5 (a table)"},
        {"[runtime]\nwarm_cd_routes = [{arm_lba = 1, lbas = [\"1\"]}]\n",
         "line 2: [runtime.warm_cd_routes] lbas item 1 = \"1\" (a whole number from 0 to 2147483647)"},
    };
    for (const auto& c : cases) EXPECT_EQ(error(c.text), c.message) << c.text;
}

TEST(RuntimeBlock, PadModesLaterKeysWin) {
    // The order of reading decides, not the order in the text: default_analog, p1_analog,
    // default_mode, then p1_mode. 1 is analog and 2 is digital. In the third case p1_analog sets
    // p1 to 1 and default_mode then sets both pads to 2; in the fourth p1_mode puts p1 back to 1.
    struct Case {
        const char* table;
        int32_t p1, p2;
    } cases[] = {
        {"default_analog = false\n", 2, 2},
        {"default_analog = false\np1_analog = true\n", 1, 2},
        {"default_mode = \"digital\"\np1_analog = true\n", 2, 2},  // the mode key is read later
        {"default_mode = \"digital\"\np1_mode = \"ANALOG\"\n", 1, 2},
        {"default_mode = \"turbo\"\n", 1, 1},
        {"p2_analog = false\np2_mode = \"digital\"\np1_mode = \"x\"\n", 1, 2},
    };
    for (const Case& c : cases) {
        RuntimeConfig r = parse(std::string("[controller]\n") + c.table);
        // Words other than analog, digital and the refused hybrid raise no error: turbo and x
        // leave the pad at 1, and the flag is still set because a mode key was present.
        EXPECT_TRUE(r.pad_modes_set) << c.table;
        EXPECT_EQ(r.p1_pad_mode, c.p1) << c.table;
        EXPECT_EQ(r.p2_pad_mode, c.p2) << c.table;
    }
}

TEST(RuntimeBlock, TindleTimingTable) {
    RuntimeConfig r = parse("[tindle_timing]\n");
    EXPECT_TRUE(r.has_tindle_timing);
    EXPECT_EQ(r.tindle_mode, "stock");
    // Unlike the words of [video], mode is not checked against a list; it is only turned to lower
    // case.
    EXPECT_EQ(parse("[tindle_timing]\nmode = \"AnyWord\"\n").tindle_mode, "anyword");
}

TEST(RuntimeBlock, LoaderReadsItLastAgainstTheProjectRoot) {
    GameToml t;
    fs::create_directory(t.dir().file("cfg"));
    std::string file = t.dir().file("cfg/game.toml");
    write_file(file, k_minimal_game + "[runtime]\nmemcard_dir = \"cards\"\nidle_skip = true\n");
    GameConfig c = load_game_config(file);
    EXPECT_TRUE(c.runtime.idle_skip);
    // The file lies in cfg, yet cards is expected beside cfg, so the root is the folder above and
    // not the one that holds game.toml.
    EXPECT_EQ(c.runtime.memcard_dir, fs::path(t.dir().path()) / "cards");

    // A bad value of the block is not taken and the load goes on, as in
    // settings.toml; a widescreen fault beside it stops the load.
    const GameConfig r = t.load("[runtime]\ndebug_port = -1\n[controller]\np1_mode = \"hybrid\"\n");
    EXPECT_FALSE(r.runtime.has_debug_port);
    ASSERT_EQ(r.refused.size(), 2u);
    EXPECT_EQ(r.refused[0], "line 13: [runtime] debug_port = -1 (a whole number from 0 to 65535)");
    EXPECT_EQ(r.refused[1], "line 15: [controller] p1_mode = \"hybrid\" (analog or digital; \"hybrid\" is a game-owned "
                            "mod policy, not a game.toml value)");
    // Only the fault that stops the load is expected here, so the bad debug_port is absent from
    // the list although it stands in the same text.
    EXPECT_EQ(t.mistakes(k_minimal_game + "[runtime]\ndebug_port = -1\n[widescreen]\nnw_textured_edge_scale = 1\n"),
              std::vector<std::string>{
                  "line 15: [widescreen] nw_textured_edge_scale = 1 (0 or a whole number from 100 to 400)"});
}

}  // namespace
