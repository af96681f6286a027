// The values of the command line and the environment. Every PSX_ variable the
// program reads stands here: the start-up checks each one that is set before
// any feature reads it.
#include <cstdint>

#include "app/value_env_readers.h"
#include "app/value_inventory.h"
#include "config/config_helpers.h"

namespace {

constexpr int64_t k_i32_max = INT32_MAX;

}  // namespace

// An address of 64 characters: one more than the program keeps.
#define K_LONG_ADDRESS "host-name-of-sixty-four-characters.example.org:7777-and-more-xyz"
namespace {

}  // namespace

// An option and its value: `bad` follows the option on the command line.
#define CLI(name, kind, lo, hi, words, reader, bad, says) \
    {VALUE_SRC_COMMAND_LINE, "", name, kind, lo, hi, words, reader, bad, says, VALUE_KIND_NUMBER32, VALUE_PATH_ANY}
#define CLI_PATH(name, use, bad, says) \
    {VALUE_SRC_COMMAND_LINE, "", name, VALUE_KIND_PATH, 0, 0, nullptr, "runtime_path_exists", bad, says, \
     VALUE_KIND_NUMBER32, use}
// A variable of one kind; `says` is the reason the start-up's check gives.
#define ENV(name, kind, lo, hi, words, reader, bad, says) \
    {VALUE_SRC_ENVIRONMENT, "", name, kind, lo, hi, words, reader, bad, name ": " says, VALUE_KIND_NUMBER32, VALUE_PATH_ANY}
// A variable that takes any text (a path of any name, a command): no value
// of it is bad.
#define ENV_FREE(name, kind, hi) \
    {VALUE_SRC_ENVIRONMENT, "", name, kind, 0, hi, nullptr, "(any text)", nullptr, nullptr, VALUE_KIND_NUMBER32, \
     VALUE_PATH_ANY}
#define ENV_SWITCH(name) \
    ENV(name, VALUE_KIND_SWITCH, 0, 1, nullptr, "value_switch", "yes", "\"yes\" is not a switch (1 for on, 0 for off)")
#define ENV_COUNT(name, lo, hi, bad, says) ENV(name, VALUE_KIND_COUNT, lo, hi, nullptr, "value_count", bad, says)
// A count its feature clamps into [lo, hi]: a whole number outside is taken
// as the nearer bound, which the start-up's check says in a line.
#define ENV_CLAMP(name, lo, hi, bad, says) \
    {VALUE_SRC_ENVIRONMENT, "", name, VALUE_KIND_COUNT, lo, hi, nullptr, "value_count_clamped", bad, name ": " says, \
     VALUE_KIND_NUMBER32, VALUE_PATH_ANY, nullptr, true}
#define ENV_NUMBER(name) \
    ENV(name, VALUE_KIND_NUMBER32, 0, 0, nullptr, "value_number32", "0x100000000", \
        "\"0x100000000\" is not a number of at most 32 bits")
// A list, read at start-up by `parse`, the reader its feature reads it with
// (`reader` names that one); `item`, `words`, lo and hi say what it holds.
#define ENV_LIST(name, item, words, lo, hi, parse, reader, bad, says) \
    {VALUE_SRC_ENVIRONMENT, "", name, VALUE_KIND_LIST, lo, hi, words, reader, bad, name ": " says, item, \
     VALUE_PATH_ANY, parse}
#define ENV_PATH(name, use, bad, says) \
    {VALUE_SRC_ENVIRONMENT, "", name, VALUE_KIND_PATH, 0, 0, nullptr, "value_entry_check", bad, name ": " says, \
     VALUE_KIND_NUMBER32, use}

const ValueEntry k_value_inventory_cli_env[] = {
    // The command line.
    CLI_PATH("--bios", VALUE_PATH_FILE, "no-such-bios.bin", "vandrel: BIOS path no-such-bios.bin is ignored"),
    CLI_PATH("--game", VALUE_PATH_FILE, "no-such-game.toml", "failed to load --game no-such-game.toml"),
    CLI_PATH("--disc", VALUE_PATH_FILE, "no-such-disc.cue", "The cue sheet \"no-such-disc.cue\" could not be read."),
    CLI("--debug-port", VALUE_KIND_COUNT, 1, 65535, nullptr, "value_count", "80x",
        "--debug-port 80x is not a port from 1 to 65535; the debug server stays off"),
    CLI_PATH("--memcard-dir", VALUE_PATH_ANY, "/proc/no-such/cards", "cannot create --memcard-dir /proc/no-such/cards"),
    CLI("--renderer", VALUE_KIND_WORD, 0, 0, "software|opengl|vulkan", "value_word", "metal",
        "--renderer metal is not software, opengl or vulkan; the renderer is left as it was"),
    CLI("--window-title", VALUE_KIND_TEXT, 0, 0, nullptr, "(any text)", nullptr, nullptr),
    CLI("--net-slot", VALUE_KIND_COUNT, 0, 7, nullptr, "value_count", "one",
        "--net-slot: \"one\" is not a whole number from 0 to 7"),
    CLI("--net-input-player", VALUE_KIND_COUNT, -1, 8, nullptr, "value_count", "9",
        "--net-input-player: \"9\" is not a whole number from -1 to 8"),
    CLI("--net-bind", VALUE_KIND_TEXT, 0, 63, nullptr, "option_address", K_LONG_ADDRESS,
        "--net-bind: \"" K_LONG_ADDRESS "\" is longer than 63 characters"),
    CLI("--net-peer", VALUE_KIND_TEXT, 0, 63, nullptr, "option_address", K_LONG_ADDRESS,
        "--net-peer: \"" K_LONG_ADDRESS "\" is longer than 63 characters"),
    CLI("--net-delay", VALUE_KIND_COUNT, 0, 120, nullptr, "value_count", "2f",
        "--net-delay: \"2f\" is not a whole number from 0 to 120"),
    CLI("--net-session-id", VALUE_KIND_NUMBER32, 0, 0, nullptr, "value_number32", "4294967296",
        "--net-session-id: \"4294967296\" is not a number of at most 32 bits"),

    // Start-up, presentation and input.
    ENV_SWITCH("PSX_HEADLESS"),
    ENV_SWITCH("PSX_EXIT_HALT"),
    ENV_PATH("PSX_RUN_REPORT", VALUE_PATH_OUTPUT, "/proc/no-such/run.json", "\"/proc/no-such/run.json\" lies in no folder that exists"),
    ENV("PSX_LANG", VALUE_KIND_WORD, 0, 0, VandrelV4::k_language_words, "value_word", "xx",
        "\"xx\" is not en, ja, jp, fr, de, es, it or off"),
    ENV_SWITCH("PSX_XLATE_CAPTURE"),
    ENV_SWITCH("PSX_XLATE_ALLOW_NUL"),
    ENV_SWITCH("PSX_XLATE_LE"),
    ENV_COUNT("PSX_LOAD_SLOT", 0, 11, "12", "\"12\" is not a whole number from 0 to 11"),
    ENV_SWITCH("PSX_BIOS_HLE"),
    ENV_SWITCH("PSX_BIOS_HLE_KEEP_INTRO"),
    ENV_SWITCH("PSX_IDLE_SKIP"),
    ENV_SWITCH("PSX_LOW_LATENCY_INPUT"),
    ENV_COUNT("PSX_VSYNC", -1, 1, "2", "\"2\" is not a whole number from -1 to 1"),
    ENV_SWITCH("PSX_SMOOTH_60FPS"),
    ENV_SWITCH("PSX_FRAME_INTERPOLATION"),
    ENV("PSX_FRAME_INTERPOLATION_FPS", VALUE_KIND_COUNT, 90, 1000, "0", "value_count", "60",
        "\"60\" is not a whole number from 90 to 1000 or 0"),
    ENV_SWITCH("PSX_FRAME_BLEND"),
    ENV_SWITCH("PSX_GEOMETRY_CORRECTION"),
    ENV_SWITCH("PSX_PERSPECTIVE_TEXTURING"),
    ENV_SWITCH("PSX_PGXP_CPU_MODE"),
    ENV_SWITCH("PSX_SCANLINES"),
    ENV("PSX_SCANLINE_STRENGTH", VALUE_KIND_DECIMAL, 0, 1, nullptr, "value_decimal", "1.5",
        "\"1.5\" is not a decimal number from 0 to 1"),
    ENV("PSX_SCREEN", VALUE_KIND_WORD, 0, 0, "raw|crt|composite|trinitron", "value_word", "lcd",
        "\"lcd\" is not raw, crt, composite or trinitron"),
    ENV_SWITCH("PSX_WS_FORCE_2D"),
    ENV_SWITCH("PSX_GL_FORCE_CPU_PRESENT"),
    ENV_SWITCH("PSX_GL_INTERP_DIAG"),
    ENV_SWITCH("PSX_GL_PRESENT_PROBE"),
    ENV_SWITCH("PSX_FPS_TELEMETRY"),
    ENV("PSX_FAST_FORWARD_SPEED", VALUE_KIND_COUNT, 2, 16, "max|MAX|0", "value_count", "17",
        "\"17\" is not a whole number from 2 to 16 or max, MAX, 0"),
    ENV("PSX_DEV_INPUT", VALUE_KIND_WORD, 0, 0, "0|1|true|false|yes|no|on|off", "value_word", "maybe",
        "\"maybe\" is not 0, 1, true, false, yes, no, on or off"),
    ENV_SWITCH("PSX_RUMBLE_TRACE"),
    ENV("PSX_AUDIO_SHADOW", VALUE_KIND_WORD, 0, 0, "0|1|off|on|no|yes|false|true", "value_word", "maybe",
        "\"maybe\" is not 0, 1, off, on, no, yes, false or true"),

    // The machine and the execution.
    ENV_SWITCH("PSX_EVENT_STEP_CONSERVATIVE"),
    ENV_SWITCH("PSX_QZ_SIB_FLAP_LAST"),
    ENV_SWITCH("PSX_QZ_OT_OPAQUE_LAST"),
    ENV_SWITCH("PSX_FORCE_INTERP"),
    ENV_SWITCH("PSX_SHELLWIN_INTERP"),
    ENV_SWITCH("PSX_KERNEL_BLESS"),
    ENV_SWITCH("PSX_ICACHE"),
    ENV_SWITCH("PSX_VREN_CARD_EVCB_PROTECT"),
    ENV_SWITCH("PSX_EXC_CLEAR_RESUME_LATCH"),
    ENV_SWITCH("PSX_SAME_THREAD_RESTORE"),
    ENV_SWITCH("PSX_DEFER_SWITCH"),
    ENV_SWITCH("PSX_LOAD_DELAY"),
    ENV_COUNT("PSX_POLL_PROOF", 0, k_i32_max, "3 cycles", "\"3 cycles\" is not a whole number from 0 to 2147483647"),
    ENV_SWITCH("PSX_MMIO_WAIT"),
    ENV_SWITCH("PSX_SPU_SAMPLE_EVENTS"),
    ENV_CLAMP("PSX_RECURSION_LIMIT", 32, k_i32_max, "none",
              "\"none\" is not a whole number of no sign (clamped to 32 to 2147483647)"),
    ENV_SWITCH("PSX_DIRTY_ENTRY_POLL"),
    ENV_CLAMP("PSX_MIXED_STACK_KB", 64, 1 << 21, "700k", "\"700k\" is not a whole number of no sign (clamped to 64 to 2097152)"),
    ENV_SWITCH("PSX_MIXED_OWNER"),
    ENV_SWITCH("PSX_FNTRACE_ALL"),
    ENV_LIST("PSX_FNTRACE_ARM", VALUE_KIND_NUMBER32, "all", 0, 32, value_env_fntrace_arm, "fntrace_arm_list_parse",
             "0x80010000;zz", "item \"zz\" of \"0x80010000;zz\" is not a number of at most 32 bits or all"),
    ENV_LIST("PSX_XPROBE_WATCH", VALUE_KIND_NUMBER32, nullptr, 0, 32, value_env_xprobe_watch,
             "dirty_ram_xprobe_watch_parse", "0x8001A954,-0x80046264",
             "item \"-0x80046264\" of \"0x8001A954,-0x80046264\" is not a number of at most 32 bits"),
    ENV_COUNT("PSX_XPROBE_FRAME_TRIP", 0, k_i32_max, "ten", "\"ten\" is not a whole number from 0 to 2147483647"),
    ENV_COUNT("PSX_XPROBE_STK_KB", 0, k_i32_max, "-1", "\"-1\" is not a whole number from 0 to 2147483647"),
    ENV_COUNT("PSX_XPROBE_WARMUP", 0, k_i32_max, "5s", "\"5s\" is not a whole number from 0 to 2147483647"),
    ENV_SWITCH("PSX_FAIL_FAST_UNKNOWN_DISPATCH"),
    ENV_CLAMP("PSX_FIBER_STACK_KB", 256, 1 << 21, "lots", "\"lots\" is not a whole number of no sign (clamped to 256 to 2097152)"),
    ENV_SWITCH("PSX_HLE_SCHEDULER"),
    ENV_SWITCH("PSX_PRECISE_SLICE"),
    ENV_COUNT("PSX_PRECISE_MARGIN", 0, UINT32_MAX, "0x100000000", "\"0x100000000\" is not a whole number from 0 to 4294967295"),
    ENV_SWITCH("PSX_PRECISE_ALWAYS"),
    ENV_SWITCH("PSX_OLM_CARD_UNSTICK"),
    ENV_SWITCH("PSX_SIO_PAD_SYNC_RX"),
    ENV_SWITCH("PSX_POLLHACK_VBLANK"),
    ENV_SWITCH("PSX_NET_VRAM_DIRTY_VERIFY"),
    ENV_SWITCH("PSX_POST_LOAD_PROBE"),
    ENV_SWITCH("PSX_SAVESTATE_CD_BOOST"),
    ENV_SWITCH("PSX_CD_DMA_TRACE"),
    ENV_SWITCH("PSX_RB_CD_BISECT"),

    // Netplay.
    ENV_SWITCH("PSX_NETPLAY"),
    ENV_COUNT("PSX_NET_SLOT", 0, 7, "one", "\"one\" is not a whole number from 0 to 7"),
    ENV_COUNT("PSX_NET_SLOTS", 1, 8, "9", "\"9\" is not a whole number from 1 to 8"),
    ENV_COUNT("PSX_NET_INPUT_PLAYER", -1, 8, "p1", "\"p1\" is not a whole number from -1 to 8"),
    ENV_COUNT("PSX_NET_DELAY", 0, 120, "-2", "\"-2\" is not a whole number from 0 to 120"),
    ENV_COUNT("PSX_NET_PREDICTION", 0, 120, "4.5", "\"4.5\" is not a whole number from 0 to 120"),
    ENV_SWITCH("PSX_NET_FORCE_TURN"),
    ENV("PSX_NET_TRANSPORT", VALUE_KIND_WORD, 0, 0, "ice|ICE|lan|LAN", "value_word", "wan",
        "\"wan\" is not ice, ICE, lan or LAN"),
    ENV("PSX_NET_MODE", VALUE_KIND_WORD, 0, 0, "rollback|rb|delay|delay-sync", "value_word", "lockstep",
        "\"lockstep\" is not rollback, rb, delay or delay-sync"),
    ENV_NUMBER("PSX_NET_SESSION_ID"),
    ENV("PSX_NET_BIND", VALUE_KIND_TEXT, 0, 63, nullptr, "value_entry_check", K_LONG_ADDRESS, "\"" K_LONG_ADDRESS "\" is longer than 63 characters"),
    ENV("PSX_NET_PEER", VALUE_KIND_TEXT, 0, 63, nullptr, "value_entry_check", K_LONG_ADDRESS, "\"" K_LONG_ADDRESS "\" is longer than 63 characters"),
    ENV_FREE("PSX_NET_LOBBY_URL", VALUE_KIND_TEXT, 0),
    ENV_SWITCH("PSX_NETPLAY_TIMING"),
    ENV_SWITCH("PSX_RB_SELFCHECK"),
    ENV_CLAMP("PSX_RB_SELFCHECK_INTERVAL", 120, 1000000, "-60", "\"-60\" is not a whole number of no sign (clamped to 120 to 1000000)"),
    ENV_CLAMP("PSX_RB_SELFCHECK_SPAN", 4, 120, "8x", "\"8x\" is not a whole number of no sign (clamped to 4 to 120)"),
    ENV_SWITCH("PSX_RB_SELFCHECK_FAULT"),
    ENV_CLAMP("PSX_RB_SELFCHECK_PRIME", 0, 4, "5x", "\"5x\" is not a whole number of no sign (clamped to 0 to 4)"),
    ENV_SWITCH("PSX_RB_SELFCHECK_MASH"),
    ENV_CLAMP("PSX_RB_SELFCHECK_MASH_RATE", 1, 100, "half", "\"half\" is not a whole number of no sign (clamped to 1 to 100)"),
    ENV_CLAMP("PSX_RB_SELFCHECK_MASH_SEED", 1, UINT32_MAX, "-1", "\"-1\" is not a whole number of no sign (clamped to 1 to 4294967295)"),
    ENV_SWITCH("PSX_RB_SPU_DIG_REGS_ONLY"),
    ENV_SWITCH("PSX_START_BISECT"),
    ENV_SWITCH("PSX_START_BISECT_NO_CATCHUP"),
    ENV_SWITCH("PSX_START_BISECT_NO_GC_UPDATE_IN_ADMIT"),
    ENV_SWITCH("PSX_START_BISECT_NO_REPLAY_PRODUCE"),
    ENV_SWITCH("PSX_START_BISECT_NO_TIPHOLD_CAPTURE"),
    ENV_SWITCH("PSX_START_BISECT_SPIN"),
    ENV_SWITCH("PSX_START_CONSUMER"),

    // Overlays.
    ENV_FREE("PSX_OVERLAY_CAPTURES", VALUE_KIND_PATH, 0),
    ENV_FREE("PSX_OVERLAY_CAPTURE_ROOT", VALUE_KIND_PATH, 0),
    ENV_FREE("PSX_OVERLAY_AUTOCOMPILE_CMD", VALUE_KIND_TEXT, 0),
    ENV_SWITCH("PSX_OVERLAY_AUTOCOMPILE_OFF"),
    ENV_PATH("PSX_OVERLAY_AUTOCOMPILE_CWD", VALUE_PATH_FOLDER, "/proc/no-such", "\"/proc/no-such\" names no folder that exists"),
    ENV("PSX_OVERLAY_BACKEND", VALUE_KIND_WORD, 0, 0, "gcc|tcc|auto-no-gcc|auto", "value_word", "clang",
        "\"clang\" is not gcc, tcc, auto-no-gcc or auto"),
    ENV_SWITCH("PSX_OVERLAY_CACHE_INVENTORY"),
    ENV_SWITCH("PSX_OVERLAY_UNIT_DEFER"),
    ENV_SWITCH("PSX_OVERLAY_NATIVE_OFF"),
    ENV_SWITCH("PSX_OVERLAY_IRQ_SUPPRESS"),
    ENV_CLAMP("PSX_OVERLAY_IRQ_RATELIMIT", 1, UINT32_MAX, "every",
              "\"every\" is not a whole number of no sign (clamped to 1 to 4294967295)"),
    ENV_NUMBER("PSX_OVERLAY_IRQ_BUDGET"),
    ENV_SWITCH("PSX_OVERLAY_IRQ_NO_CDROM"),
    ENV_SWITCH("PSX_OVERLAY_IRQ_DEFER_CDROM"),
    ENV_SWITCH("PSX_OVERLAY_IRQ_POST_PUMP"),
    ENV_SWITCH("PSX_OVERLAY_DIFF"),
    ENV_NUMBER("PSX_OVERLAY_DIFF_ADDR"),
    ENV_SWITCH("PSX_OVERLAY_FP_LOG"),
    ENV_SWITCH("PSX_OVERLAY_IMAGE_WARM"),
    ENV_NUMBER("PSX_OVERLAY_REGION_FLOOR"),
    ENV_LIST("PSX_NATIVE_BLOCK", VALUE_KIND_NUMBER32, nullptr, 0, 64, value_env_native_block,
             "native_block_list_parse", "0x80010000-",
             "\"0x80010000-\" has a \"-\" that does not stand between two items"),

    // Diagnostics.
    ENV_SWITCH("PSX_RUNTIME_PERF_DIAG"),
    ENV_CLAMP("PSX_RUNTIME_PERF_DIAG_MS", 250, 600000, "100ms", "\"100ms\" is not a whole number of no sign (clamped to 250 to 600000)"),
    ENV_LIST("PSX_BENCH_WINDOW", VALUE_KIND_COUNT, nullptr, 2, 2, value_env_bench_window, "runtime_perf_parse_window",
             "200:130", "\"200:130\" is not start:end (whole frame numbers, start at least 1, end after start)"),
    ENV_LIST("PSX_FN_FILTER", VALUE_KIND_NUMBER32, nullptr, 2, 2, value_env_fn_filter, "value_list_range32",
             "20;10", "\"20;10\" is not lo,hi with lo below hi (the range would hold no byte)"),
    ENV_SWITCH("PSX_PARITY_TRACE"),
    ENV_SWITCH("PSX_DEVTRACE"),
    ENV_NUMBER("PSX_PARITY_TCB"),
    ENV_NUMBER("PSX_PARITY_TRIGGER"),
    ENV_LIST("PSX_PARITY_WATCH", VALUE_KIND_NUMBER32, nullptr, 1, 6, value_env_parity_watch, "parity_watch_list_parse",
             "1,2,3,4,5,6,7", "\"1,2,3,4,5,6,7\" is not 1 to 6 items (it has 7)"),
    ENV_LIST("PSX_READ_WATCH", VALUE_KIND_NUMBER32, nullptr, 2, 2, value_env_read_watch, "read_watch_parse",
             "0x200,0x100", "\"0x200,0x100\" is not lo,hi with lo below hi (the range would hold no byte)"),
    ENV_COUNT("PSX_RECORD_FRAME", 0, INT64_MAX, "-1", "\"-1\" is not a whole number from 0 to 9223372036854775807"),
    ENV_SWITCH("PSX_DISPLAY_RING"),
    ENV_SWITCH("PSX_DEBUG_FMV_QUIET"),
    ENV_COUNT("PSX_QZ_INTRO_PROBE", 0, 5, "6", "\"6\" is not a whole number from 0 to 5"),
    ENV_LIST("PSX_PC_PROBE", VALUE_KIND_NUMBER32, nullptr, 0, 1 << 16, value_env_pc_probe, "pc_probe_list_read",
             "0x80010000,0x8001001g", "item \"0x8001001g\" of \"0x80010000,0x8001001g\" is not a number of at most 32 bits"),
    {},
};
