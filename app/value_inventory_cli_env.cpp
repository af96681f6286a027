// The values of the command line and the environment. Every variable the
// program reads stands here: the start-up checks each one that is set before
// any feature reads it.
#include <cstdint>

#include "app/value_env_readers.h"
#include "app/value_inventory.h"
#include "config/config_helpers.h"
#include "overlays/native_block_cap.h"

// An address of 64 characters: one more than the program keeps.
#define K_LONG_ADDRESS "host-name-of-sixty-four-characters.example.org:7777-and-more-xyz"

namespace {

// An option and its value: `bad` follows the option on the command line.
constexpr ValueEntry k_cli = value_rows(VALUE_SRC_COMMAND_LINE, "", "value_count");
// Makes the row of an option whose value is a path. `use` records what the path must name: --bios,
// --game and --disc ask for VALUE_PATH_FILE, while --memcard-dir passes VALUE_PATH_ANY. The row
// comes back with `bad` and `says` still null, because the options word their refusals
// differently: the line for --bios says the path is ignored, the one for --game that loading
// failed. Each caller therefore adds its own refused().
constexpr ValueEntry cli_path(const char* name, ValuePathUse use) {
    // read_by() must replace the reader here, because k_cli starts its rows with "value_count",
    // which suits the counts such as --net-slot but not a path. The reader is kept as plain text,
    // so the compiler does not notice when the function it names is renamed; the text has to be
    // changed by hand. k_cli has no TOML type, and path() keeps it that way, so the value is
    // described as bare text.
    return k_cli.path(name, use).read_by("runtime_path_exists");
}

// A variable; `says` is the reason the start-up's check gives after its name.
constexpr ValueEntry k_env = value_rows(VALUE_SRC_ENVIRONMENT, "", "value_entry_check");
// Makes a complete row for an on/off variable: the bad value and its reason are the same for every
// switch, so a caller needs to give only the name. Use it only where "yes" is to be refused.
// PSX_DEV_INPUT and PSX_AUDIO_SHADOW take yes, no, true and false as well, and so they are word
// rows with their own lists. A later call in the chain can still replace a part, as
// VANDREL_AUDIO_LEGACY does with its reader.
constexpr ValueEntry env_switch(const char* name) {
    // The second text quotes the first, so the two must be changed together. It leaves out the
    // variable's name, because one text serves all the switches and the name goes before it. The
    // wording has to agree with the line that refuses the value, since `says` is a piece of that
    // line and not a description of it.
    return k_env.on_off(name).read_by("value_switch").refused("yes", "\"yes\" is not a switch (1 for on, 0 for off)");
}
// Makes the row of a count whose two bounds both belong to the range and which is refused outside
// it, not moved to the nearer bound as with env_clamp. PSX_LOAD_SLOT runs from 0 to 11, so 11 is
// taken and its bad value, 12, is the first number too high. Words added with or_words() are taken
// even if they lie outside: PSX_FAST_FORWARD_SPEED runs from 2 to 16 but also takes 0. The bounds
// are 64 bits wide because PSX_RECORD_FRAME goes up to INT64_MAX.
constexpr ValueEntry env_count(const char* name, int64_t lo, int64_t hi) {
    // Leaves `bad` and `says` null for the caller to fill, because the reason spells out the
    // bounds and so differs from row to row. Nothing derives that text from lo and hi: whoever
    // changes the range of PSX_NET_SLOTS from 1 to 8 must also change "from 1 to 8" in its reason,
    // and pick another bad value if 9 comes to lie inside.
    return k_env.count(name, lo, hi).read_by("value_count");
}
// A count its feature clamps into [lo, hi]: a whole number outside is taken as
// the nearer bound, which the start-up's check says in a line.
constexpr ValueEntry env_clamp(const char* name, int64_t lo, int64_t hi) {
    // clamps() is what tells this row from one of env_count: without it the same range would mean
    // that numbers outside are refused. The bad value of such a row therefore cannot be just a
    // number that is too large. With PSX_RB_SELFCHECK_SPAN, from 4 to 120, 200 is taken as 120 and
    // 2 as 4, so the row uses "8x", which is no number. A minus sign is refused too and not raised
    // to the lower bound, as "-60" shows for PSX_RB_SELFCHECK_INTERVAL.
    return k_env.count(name, lo, hi).read_by("value_count_clamped").clamps();
}
// Makes a complete row for a 32-bit number, such as an address or a session id. number() sets the
// range from INT32_MIN to UINT32_MAX, so the row covers both the signed and the unsigned reading
// of 32 bits: -2147483648 and 4294967295 are its two ends. A variable that needs a narrower range
// or must not be negative belongs in env_count instead, as PSX_PRECISE_MARGIN does with 0 to
// UINT32_MAX.
constexpr ValueEntry env_number(const char* name) {
    // The shared bad value is 0x100000000, which is 4294967296 and so exactly one more than 32
    // bits can hold. It is well formed as a hexadecimal number, so it tests the limit and not the
    // spelling. The command line's --net-session-id tests the same limit in decimal.
    // PSX_NET_SESSION_ID adds same_value_as() to the finished row, which ties it to that option
    // and leaves the reader and the refusal as they are.
    return k_env.number(name)
        .read_by("value_number32")
        .refused("0x100000000", "\"0x100000000\" is not a number of at most 32 bits");
}
// A variable of the system's, or one whose every value means something: no
// value of it is bad.
constexpr ValueEntry env_any(const char* name) { return k_env.text(name).read_by("psx_env_get"); }

}  // namespace

// value_inventory() copies these rows until it meets a null name, so the empty row must stay last:
// a row put after it would not be found. The array is const and would be private to its file but
// for the extern declaration in value_inventory.h, so that include is needed for linking. In a
// chain the row maker comes first, since it sets name, kind and range, and the calls after it
// refine the copy. Rows with parsed_by() are judged by that function alone, so their item kind and
// bounds describe the grammar and do not enforce it.
const ValueEntry k_value_inventory_cli_env[] = {
    // The command line.
    cli_path("--bios", VALUE_PATH_FILE).refused("no-such-bios.bin", "vandrel: BIOS path no-such-bios.bin is ignored"),
    cli_path("--game", VALUE_PATH_FILE).refused("no-such-game.toml", "failed to load --game no-such-game.toml"),
    cli_path("--disc", VALUE_PATH_FILE)
        .refused("no-such-disc.cue", "The cue sheet \"no-such-disc.cue\" could not be read."),
    k_cli.count("--debug-port", 1, 65535)
        .read_by("value_count")
        .refused("80x", "--debug-port \"80x\" is not a port from 1 to 65535; the debug server stays off"),
    cli_path("--memcard-dir", VALUE_PATH_ANY)
        .refused("/proc/no-such/cards", "cannot create --memcard-dir \"/proc/no-such/cards\""),
    k_cli.word("--renderer", "software|opengl|vulkan")
        .read_by("value_word")
        .refused("metal", "--renderer \"metal\" is not software, opengl or vulkan; the renderer is left as it was"),
    k_cli.text("--window-title").read_by("parse_launch_command_line"),
    k_cli.count("--net-slot", 0, 7).refused("one", "--net-slot: \"one\" is not a whole number from 0 to 7"),
    k_cli.count("--net-input-player", -1, 8)
        .read_by("value_count")
        .refused("9", "--net-input-player: \"9\" is not a whole number from -1 to 8"),
    k_cli.text("--net-bind", 63)
        .read_by("option_address")
        .refused(K_LONG_ADDRESS, "--net-bind: \"" K_LONG_ADDRESS "\" is longer than 63 characters"),
    k_cli.text("--net-peer", 63)
        .read_by("option_address")
        .refused(K_LONG_ADDRESS, "--net-peer: \"" K_LONG_ADDRESS "\" is longer than 63 characters"),
    k_cli.count("--net-delay", 0, 120)
        .read_by("value_count")
        .refused("2f", "--net-delay: \"2f\" is not a whole number from 0 to 120"),
    k_cli.number("--net-session-id")
        .read_by("value_number32")
        .refused("4294967296", "--net-session-id: \"4294967296\" is not a number of at most 32 bits"),

    // Start-up, presentation and input.
    env_switch("PSX_HEADLESS"),
    env_switch("PSX_EXIT_HALT"),
    k_env.path("PSX_RUN_REPORT", VALUE_PATH_OUTPUT)
        .refused("/proc/no-such/run.json", "\"/proc/no-such/run.json\" lies in no folder that exists"),
    k_env.word("PSX_LANG", VandrelV4::k_language_words)
        .read_by("value_word")
        .refused("xx", "\"xx\" is not en, ja, jp, fr, de, es, it or off"),
    env_switch("PSX_XLATE_CAPTURE"),
    env_switch("PSX_XLATE_ALLOW_NUL"),
    env_switch("PSX_XLATE_LE"),
    env_count("PSX_LOAD_SLOT", 0, 11).refused("12", "\"12\" is not a whole number from 0 to 11"),
    env_switch("PSX_BIOS_HLE"),
    env_switch("PSX_BIOS_HLE_KEEP_INTRO"),
    env_switch("PSX_IDLE_SKIP"),
    env_switch("PSX_LOW_LATENCY_INPUT"),
    env_count("PSX_VSYNC", -1, 1).refused("2", "\"2\" is not a whole number from -1 to 1"),
    env_switch("PSX_SMOOTH_60FPS"),
    env_switch("PSX_FRAME_INTERPOLATION"),
    env_count("PSX_FRAME_INTERPOLATION_FPS", VandrelV4::k_interpolation_fps_min, VandrelV4::k_interpolation_fps_max)
        .or_words("0")
        .same_value_as("video.frame_interpolation_fps")
        .read_by("value_count")
        .refused("60", "\"60\" is not a whole number from 90 to 1000 or 0"),
    env_switch("PSX_FRAME_BLEND"),
    env_switch("PSX_GEOMETRY_CORRECTION"),
    env_switch("PSX_PERSPECTIVE_TEXTURING"),
    env_switch("PSX_PGXP_CPU_MODE"),
    env_switch("PSX_SCANLINES"),
    k_env.decimal("PSX_SCANLINE_STRENGTH", 0, 1)
        .same_value_as("video.scanline_strength")
        .read_by("value_decimal_clamped")
        .clamps()
        .refused("half", "\"half\" is not a decimal number (clamped to 0 to 1)"),
    k_env.word("PSX_SCREEN", "raw|crt|composite|trinitron")
        .read_by("value_word")
        .refused("lcd", "\"lcd\" is not raw, crt, composite or trinitron"),
    env_switch("PSX_WS_FORCE_2D"),
    env_switch("PSX_GL_FORCE_CPU_PRESENT"),
    env_switch("PSX_GL_INTERP_DIAG"),
    env_switch("PSX_GL_PRESENT_PROBE"),
    env_switch("PSX_FPS_TELEMETRY"),
    env_count("PSX_FAST_FORWARD_SPEED", 2, 16)
        .or_words("max|MAX|0")
        .read_by("value_count")
        .refused("17", "\"17\" is not a whole number from 2 to 16 or max, MAX, 0"),
    k_env.word("PSX_DEV_INPUT", "0|1|true|false|yes|no|on|off")
        .read_by("value_word")
        .refused("maybe", "\"maybe\" is not 0, 1, true, false, yes, no, on or off"),
    env_switch("PSX_RUMBLE_TRACE"),
    k_env.word("PSX_AUDIO_SHADOW", "0|1|off|on|no|yes|false|true")
        .read_by("value_word")
        .refused("maybe", "\"maybe\" is not 0, 1, off, on, no, yes, false or true"),

    // The machine and the execution.
    env_switch("PSX_EVENT_STEP_CONSERVATIVE"),
    env_switch("PSX_QZ_SIB_FLAP_LAST"),
    env_switch("PSX_QZ_OT_OPAQUE_LAST"),
    env_switch("PSX_FORCE_INTERP"),
    env_switch("PSX_SHELLWIN_INTERP"),
    env_switch("PSX_KERNEL_BLESS"),
    env_switch("PSX_ICACHE"),
    env_switch("PSX_VREN_CARD_EVCB_PROTECT"),
    env_switch("PSX_EXC_CLEAR_RESUME_LATCH"),
    env_switch("PSX_SAME_THREAD_RESTORE"),
    env_switch("PSX_DEFER_SWITCH"),
    env_switch("PSX_LOAD_DELAY"),
    env_count("PSX_POLL_PROOF", 0, k_value_i32_max)
        .refused("3 cycles", "\"3 cycles\" is not a whole number from 0 to 2147483647"),
    env_switch("PSX_MMIO_WAIT"),
    env_switch("PSX_SPU_SAMPLE_EVENTS"),
    env_clamp("PSX_RECURSION_LIMIT", 32, k_value_i32_max)
        .refused("none", "\"none\" is not a whole number of no sign (clamped to 32 to 2147483647)"),
    env_switch("PSX_DIRTY_ENTRY_POLL"),
    env_clamp("PSX_MIXED_STACK_KB", 64, 1 << 21)
        .refused("700k", "\"700k\" is not a whole number of no sign (clamped to 64 to 2097152)"),
    env_switch("PSX_MIXED_OWNER"),
    env_switch("PSX_FNTRACE_ALL"),
    k_env.list("PSX_FNTRACE_ARM", VALUE_KIND_NUMBER32, 0, 32)
        .or_words("all")
        .parsed_by(value_env_fntrace_arm)
        .read_by("fntrace_arm_list_parse")
        .refused("0x80010000;zz", "item \"zz\" of \"0x80010000;zz\" is not a number of at most 32 bits or all"),
    k_env.list("PSX_XPROBE_WATCH", VALUE_KIND_NUMBER32, 0, 32)
        .parsed_by(value_env_xprobe_watch)
        .read_by("dirty_ram_xprobe_watch_parse")
        .refused("0x8001A954,-0x80046264",
                 "item \"-0x80046264\" of \"0x8001A954,-0x80046264\" is not a number of at most 32 bits"),
    env_count("PSX_XPROBE_FRAME_TRIP", 0, k_value_i32_max)
        .refused("ten", "\"ten\" is not a whole number from 0 to 2147483647"),
    env_count("PSX_XPROBE_STK_KB", 0, k_value_i32_max)
        .refused("-1", "\"-1\" is not a whole number from 0 to 2147483647"),
    env_count("PSX_XPROBE_WARMUP", 0, k_value_i32_max)
        .refused("5s", "\"5s\" is not a whole number from 0 to 2147483647"),
    env_switch("PSX_FAIL_FAST_UNKNOWN_DISPATCH"),
    env_clamp("PSX_FIBER_STACK_KB", 256, 1 << 21)
        .refused("lots", "\"lots\" is not a whole number of no sign (clamped to 256 to 2097152)"),
    env_switch("PSX_HLE_SCHEDULER"),
    env_switch("PSX_PRECISE_SLICE"),
    env_count("PSX_PRECISE_MARGIN", 0, UINT32_MAX)
        .refused("0x100000000", "\"0x100000000\" is not a whole number from 0 to 4294967295"),
    env_switch("PSX_PRECISE_ALWAYS"),
    env_switch("PSX_OLM_CARD_UNSTICK"),
    env_switch("PSX_SIO_PAD_SYNC_RX"),
    env_switch("PSX_POLLHACK_VBLANK"),
    env_switch("PSX_NET_VRAM_DIRTY_VERIFY"),
    env_switch("PSX_POST_LOAD_PROBE"),
    env_switch("PSX_SAVESTATE_CD_BOOST"),
    env_switch("PSX_CD_DMA_TRACE"),
    env_switch("PSX_RB_CD_BISECT"),

    // Netplay.
    env_switch("PSX_NETPLAY"),
    env_count("PSX_NET_SLOT", 0, 7)
        .same_value_as("--net-slot")
        .refused("one", "\"one\" is not a whole number from 0 to 7"),
    env_count("PSX_NET_SLOTS", 1, 8).refused("9", "\"9\" is not a whole number from 1 to 8"),
    env_count("PSX_NET_INPUT_PLAYER", -1, 8)
        .same_value_as("--net-input-player")
        .refused("p1", "\"p1\" is not a whole number from -1 to 8"),
    env_count("PSX_NET_DELAY", 0, 120)
        .same_value_as("--net-delay")
        .refused("-2", "\"-2\" is not a whole number from 0 to 120"),
    env_count("PSX_NET_PREDICTION", 0, 120).refused("4.5", "\"4.5\" is not a whole number from 0 to 120"),
    env_switch("PSX_NET_FORCE_TURN"),
    k_env.word("PSX_NET_TRANSPORT", "ice|ICE|lan|LAN")
        .read_by("value_word")
        .refused("wan", "\"wan\" is not ice, ICE, lan or LAN"),
    k_env.word("PSX_NET_MODE", "rollback|rb|delay|delay-sync")
        .read_by("value_word")
        .refused("lockstep", "\"lockstep\" is not rollback, rb, delay or delay-sync"),
    env_number("PSX_NET_SESSION_ID").same_value_as("--net-session-id"),
    k_env.text("PSX_NET_BIND", 63)
        .same_value_as("--net-bind")
        .read_by("value_entry_check")
        .refused(K_LONG_ADDRESS, "\"" K_LONG_ADDRESS "\" is longer than 63 characters"),
    k_env.text("PSX_NET_PEER", 63)
        .same_value_as("--net-peer")
        .read_by("value_entry_check")
        .refused(K_LONG_ADDRESS, "\"" K_LONG_ADDRESS "\" is longer than 63 characters"),
    k_env.text("PSX_NET_LOBBY_URL").read_by("psx_env_get"),
    env_switch("PSX_NETPLAY_TIMING"),
    env_switch("PSX_RB_SELFCHECK"),
    env_clamp("PSX_RB_SELFCHECK_INTERVAL", 120, 1000000)
        .refused("-60", "\"-60\" is not a whole number of no sign (clamped to 120 to 1000000)"),
    env_clamp("PSX_RB_SELFCHECK_SPAN", 4, 120)
        .refused("8x", "\"8x\" is not a whole number of no sign (clamped to 4 to 120)"),
    env_switch("PSX_RB_SELFCHECK_FAULT"),
    env_clamp("PSX_RB_SELFCHECK_PRIME", 0, 4)
        .refused("5x", "\"5x\" is not a whole number of no sign (clamped to 0 to 4)"),
    env_switch("PSX_RB_SELFCHECK_MASH"),
    env_clamp("PSX_RB_SELFCHECK_MASH_RATE", 1, 100)
        .refused("half", "\"half\" is not a whole number of no sign (clamped to 1 to 100)"),
    env_clamp("PSX_RB_SELFCHECK_MASH_SEED", 1, UINT32_MAX)
        .refused("-1", "\"-1\" is not a whole number of no sign (clamped to 1 to 4294967295)"),
    env_switch("PSX_RB_SPU_DIG_REGS_ONLY"),
    env_switch("PSX_START_BISECT"),
    env_switch("PSX_START_BISECT_NO_CATCHUP"),
    env_switch("PSX_START_BISECT_NO_GC_UPDATE_IN_ADMIT"),
    env_switch("PSX_START_BISECT_NO_REPLAY_PRODUCE"),
    env_switch("PSX_START_BISECT_NO_TIPHOLD_CAPTURE"),
    env_switch("PSX_START_BISECT_SPIN"),
    env_switch("PSX_START_CONSUMER"),

    // Overlays.
    k_env.path("PSX_OVERLAY_CAPTURES").read_by("psx_env_get"),
    k_env.path("PSX_OVERLAY_CAPTURE_ROOT").read_by("psx_env_get"),
    k_env.text("PSX_OVERLAY_AUTOCOMPILE_CMD").read_by("psx_env_get"),
    env_switch("PSX_OVERLAY_AUTOCOMPILE_OFF"),
    k_env.path("PSX_OVERLAY_AUTOCOMPILE_CWD", VALUE_PATH_FOLDER)
        .refused("/proc/no-such", "\"/proc/no-such\" names no folder that exists"),
    k_env.word("PSX_OVERLAY_BACKEND", "gcc|tcc|auto-no-gcc|auto")
        .read_by("value_word")
        .refused("clang", "\"clang\" is not gcc, tcc, auto-no-gcc or auto"),
    env_switch("PSX_OVERLAY_CACHE_INVENTORY"),
    env_switch("PSX_OVERLAY_UNIT_DEFER"),
    env_switch("PSX_OVERLAY_NATIVE_OFF"),
    env_switch("PSX_OVERLAY_IRQ_SUPPRESS"),
    env_clamp("PSX_OVERLAY_IRQ_RATELIMIT", 1, UINT32_MAX)
        .refused("every", "\"every\" is not a whole number of no sign (clamped to 1 to 4294967295)"),
    env_number("PSX_OVERLAY_IRQ_BUDGET"),
    env_switch("PSX_OVERLAY_IRQ_NO_CDROM"),
    env_switch("PSX_OVERLAY_IRQ_DEFER_CDROM"),
    env_switch("PSX_OVERLAY_IRQ_POST_PUMP"),
    env_switch("PSX_OVERLAY_DIFF"),
    env_number("PSX_OVERLAY_DIFF_ADDR"),
    env_switch("PSX_OVERLAY_FP_LOG"),
    env_switch("PSX_OVERLAY_IMAGE_WARM"),
    env_number("PSX_OVERLAY_REGION_FLOOR"),
    k_env.list("PSX_NATIVE_BLOCK", VALUE_KIND_NUMBER32, 0, k_native_block_cap)
        .same_value_as("runtime.overlay_native_block")
        .parsed_by(value_env_native_block)
        .read_by("native_block_list_parse")
        .refused("0x80010000-0x80010100", "\"0x80010000-0x80010100\" has a \"-\", but its items are single values, "
                                          "not ranges (commas or blanks separate them)"),

    // Diagnostics.
    env_switch("PSX_RUNTIME_PERF_DIAG"),
    env_clamp("PSX_RUNTIME_PERF_DIAG_MS", 250, 600000)
        .refused("100ms", "\"100ms\" is not a whole number of no sign (clamped to 250 to 600000)"),
    k_env.list("PSX_BENCH_WINDOW", VALUE_KIND_COUNT, 2, 2)
        .parsed_by(value_env_bench_window)
        .read_by("runtime_perf_parse_window")
        .refused("200:130", "\"200:130\" is not start:end (whole frame numbers, start at least 1, end after start)"),
    k_env.list("PSX_FN_FILTER", VALUE_KIND_NUMBER32, 2, 2)
        .parsed_by(value_env_fn_filter)
        .read_by("value_list_range32")
        .refused("20;10", "\"20;10\" is not lo,hi with lo below hi (the range would hold no byte)"),
    env_switch("PSX_PARITY_TRACE"),
    env_switch("PSX_DEVTRACE"),
    env_number("PSX_PARITY_TCB"),
    env_number("PSX_PARITY_TRIGGER"),
    k_env.list("PSX_PARITY_WATCH", VALUE_KIND_NUMBER32, 1, 6)
        .parsed_by(value_env_parity_watch)
        .read_by("parity_watch_list_parse")
        .refused("1,2,3,4,5,6,7", "\"1,2,3,4,5,6,7\" is not 1 to 6 items (it has 7)"),
    k_env.list("PSX_READ_WATCH", VALUE_KIND_NUMBER32, 2, 2)
        .parsed_by(value_env_read_watch)
        .read_by("read_watch_parse")
        .refused("0x200,0x100", "\"0x200,0x100\" is not lo,hi with lo below hi (the range would hold no byte)"),
    env_count("PSX_RECORD_FRAME", 0, INT64_MAX)
        .refused("-1", "\"-1\" is not a whole number from 0 to 9223372036854775807"),
    env_switch("PSX_DISPLAY_RING"),
    env_switch("PSX_DEBUG_FMV_QUIET"),
    env_count("PSX_QZ_INTRO_PROBE", 0, 5).refused("6", "\"6\" is not a whole number from 0 to 5"),
    k_env.list("PSX_PC_PROBE", VALUE_KIND_NUMBER32, 0, 1 << 16)
        .parsed_by(value_env_pc_probe)
        .read_by("pc_probe_list_read")
        .refused("0x80010000,0x8001001g",
                 "item \"0x8001001g\" of \"0x80010000,0x8001001g\" is not a number of at most 32 bits"),
    // The program's own helpers and diagnostics.
    env_switch("VANDREL_AUDIO_LEGACY").read_by("audio_legacy_mode"),
    k_env.path("VANDREL_AUDIO_TAPS", VALUE_PATH_OUTPUT)
        .read_by("arm_audio_taps")
        .refused("/proc/no-such/taps", "\"/proc/no-such/taps\" lies in no folder that exists"),
    // Its loader names a file it cannot use, and why.
    k_env.path("VANDREL_TEST_SCRIPT").read_by("host_test_script_frame"),
    // The name of a thread that tests hold after its work, so that its stop is left.
    env_any("VANDREL_TEST_HOLD_THREAD"),
    k_env.path("VANDREL_XDELTA3", VALUE_PATH_FILE)
        .read_by("decoder_path")
        .refused("/nonexistent", "\"/nonexistent\" names nothing that exists"),

    // The system's: where programs, the display and the bundle are.
    env_any("PATH"),
    env_any("DISPLAY"),
    env_any("WAYLAND_DISPLAY"),
    k_env.path("APPIMAGE").read_by("exe_dir_from_argv"),
    {},
};
