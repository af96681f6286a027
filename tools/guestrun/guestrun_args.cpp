// The runner's command line.
#include <cstdint>
#include <cstring>

#include "platform/value_text.h"
#include "tools/guestrun/guestrun.h"

const char* const k_guestrun_usage =
    "usage: guestrun --bios ROM [--exe EXE] [--disc IMAGE] [--frames N] [--max-cycles N] [--summary FILE] "
    "[--dump-ram FILE] [--dump-vram FILE] [--dump-audio FILE] [--state-dir DIR] [--save-at N] "
    "[--save-site vblank|thread] [--load-at N] [--resume-frame N] [--overlay-cache DIR]\n";

// A count of VBlanks or cycles, read as the program reads its counts.
static bool parse_count(const char* text, const char* option, uint64_t* out, std::string* error) {
    int64_t v = 0;
    // The lower bound is 1 because 0 stands for "not set" in the options; leaving the option out
    // is how to get it. The upper bound keeps the cast to unsigned lossless.
    if (!value_count(text, option, 1, INT64_MAX, &v, error)) return false;
    *out = static_cast<uint64_t>(v);
    return true;
}

int guestrun_parse_args(int argc, char** argv, GuestRunOptions* out, std::string* error) {
    // Filled locally and copied out at the end, so a failed parse leaves *out untouched.
    GuestRunOptions o;
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        // One of these three is set by the option matched below, and it decides how the value is
        // read.
        std::string* text = nullptr;
        uint64_t* count = nullptr;
        bool* site = nullptr;
        if (!std::strcmp(a, "--bios")) text = &o.bios_path;
        else if (!std::strcmp(a, "--exe")) text = &o.exe_path;
        else if (!std::strcmp(a, "--disc")) text = &o.disc_path;
        else if (!std::strcmp(a, "--summary")) text = &o.summary_path;
        else if (!std::strcmp(a, "--dump-ram")) text = &o.dump_ram_path;
        else if (!std::strcmp(a, "--dump-vram")) text = &o.dump_vram_path;
        else if (!std::strcmp(a, "--dump-audio")) text = &o.dump_audio_path;
        else if (!std::strcmp(a, "--frames")) count = &o.frames;
        else if (!std::strcmp(a, "--max-cycles")) count = &o.max_cycles;
        else if (!std::strcmp(a, "--state-dir")) text = &o.state_dir;
        else if (!std::strcmp(a, "--save-at")) count = &o.save_at;
        else if (!std::strcmp(a, "--load-at")) count = &o.load_at;
        else if (!std::strcmp(a, "--resume-frame")) count = &o.resume_frame;
        else if (!std::strcmp(a, "--save-site")) site = &o.save_in_thread;
        else if (!std::strcmp(a, "--overlay-cache")) text = &o.overlay_cache;
        else {
            *error = "unknown argument " + value_quote(a);
            return 0;
        }
        if (i + 1 >= argc) {
            *error = std::string(a) + " needs a value";
            return 0;
        }
        // Takes the next argument as it is, even when it begins with dashes. A repeated option
        // overwrites the earlier value.
        const char* v = argv[++i];
        if (site) {
            int index = 0;
            if (!value_word(v, a, "vblank|thread", &index, error)) return 0;
            *site = index == 1;
        } else if (text) {
            // An empty path would look the same as an option not given.
            if (!*v) {
                *error = std::string(a) + " needs a non-empty value";
                return 0;
            }
            *text = v;
        } else if (!parse_count(v, a, count, error)) {
            return 0;
        }
    }
    // Tested after the loop because the options may come in any order.
    if (o.bios_path.empty()) {
        *error = "--bios is required";
        return 0;
    }
    *out = o;
    return 1;
}
