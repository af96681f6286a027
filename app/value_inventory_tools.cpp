// The options of the headless runner (tools/guestrun): its own command line,
// read with the program's readers of their kinds.
#include <cstdint>

#include "app/value_inventory.h"

namespace {

// An option and its value: `bad` follows the option; `says` is the runner's line.
constexpr ValueEntry k_run = value_rows(VALUE_SRC_GUESTRUN_COMMAND_LINE, "", "guestrun_parse_args");
constexpr ValueEntry run_path(const char* name, ValuePathUse use) { return k_run.path(name, use); }
// A number of VBlanks or cycles: a whole number from 1, of any size a count
// of 64 bits holds.
constexpr ValueEntry run_count(const char* name, const char* says) {
    return k_run.count(name, 1, INT64_MAX).read_by("value_count").refused("010x", says);
}

}  // namespace

const ValueEntry k_value_inventory_guestrun[] = {
    run_path("--bios", VALUE_PATH_FILE),
    run_path("--exe", VALUE_PATH_FILE),
    run_path("--disc", VALUE_PATH_FILE),
    run_path("--summary", VALUE_PATH_OUTPUT),
    run_path("--dump-ram", VALUE_PATH_OUTPUT),
    run_path("--dump-vram", VALUE_PATH_OUTPUT),
    run_path("--dump-audio", VALUE_PATH_OUTPUT),
    run_path("--state-dir", VALUE_PATH_ANY),  // made when a state is saved
    run_path("--overlay-cache", VALUE_PATH_FOLDER),
    run_count("--frames", "guestrun: --frames: \"010x\" is not a whole number from 1 to 9223372036854775807"),
    run_count("--max-cycles", "guestrun: --max-cycles: \"010x\" is not a whole number from 1 to 9223372036854775807"),
    run_count("--save-at", "guestrun: --save-at: \"010x\" is not a whole number from 1 to 9223372036854775807"),
    run_count("--load-at", "guestrun: --load-at: \"010x\" is not a whole number from 1 to 9223372036854775807"),
    run_count("--resume-frame",
              "guestrun: --resume-frame: \"010x\" is not a whole number from 1 to 9223372036854775807"),
    k_run.word("--save-site", "vblank|thread")
        .read_by("value_word")
        .refused("Thread", "guestrun: --save-site: \"Thread\" is not vblank or thread"),
    {},
};
