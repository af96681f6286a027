// The headless runner: boots the console from its reset vector through a BIOS
// image in the start-up order of the program (without a window or audio), with
// a game executable side-loaded before reset when one is given and a disc image
// in the drive when one is given (without an executable the BIOS boots from
// it), runs the guest until it returns or a frame or cycle budget is spent, and
// reports the run as JSON. Each runner executable links one game's and one
// BIOS's generated code.
#pragma once
#include <cstdint>
#include <string>

struct GuestRunOptions {
    std::string bios_path;
    std::string exe_path;      // empty: the BIOS alone
    std::string disc_path;     // empty: an empty drive
    uint64_t frames = 0;       // stop after this many VBlanks; 0 = no limit
    uint64_t max_cycles = 0;   // stop at the first VBlank at or past this cycle; 0 = no limit
    std::string summary_path;  // empty: stdout only
    std::string dump_ram_path;
    std::string dump_vram_path;
    std::string dump_audio_path;  // the sound chip's output as a 16-bit stereo WAV file
    // Save states in slot 0 of this folder: saved at the VBlank save_at,
    // loaded at the VBlank load_at; PSX_LOAD_SLOT loads one at start. After a
    // load the frame count goes on from resume_frame (default save_at), the
    // VBlank after which the state was taken.
    std::string state_dir;
    uint64_t save_at = 0;
    // Where the save at save_at is requested: from the VBlank callback, or at
    // the first interrupt check from that VBlank on at which a BIOS thread
    // other than the boot thread is current (the resume frame then defaults to
    // the VBlank count at which the save landed).
    bool save_in_thread = false;
    uint64_t load_at = 0;
    uint64_t resume_frame = 0;
    // A compiled-overlay cache: the loader starts with it (game id "guestrun",
    // configuration hash 0) and dispatches the overlay libraries it holds.
    std::string overlay_cache;
};

// The identity the runner gives the overlay loader.
#define GUESTRUN_OVERLAY_GAME_ID "guestrun"
enum : uint32_t { GUESTRUN_OVERLAY_CONFIG_HASH = 0 };

enum : int { GUESTRUN_EXIT_OK = 0, GUESTRUN_EXIT_FATAL = 1, GUESTRUN_EXIT_USAGE = 2 };

// Why the run ended, as the summary names it.
enum GuestRunEnd : int {
    GUESTRUN_END_RETURNED = 0,  // the guest's top level returned
    GUESTRUN_END_FRAMES,        // the frame budget was spent
    GUESTRUN_END_MAX_CYCLES,    // the cycle budget was spent
    GUESTRUN_END_LOBBY,         // the guest asked for the lobby
    GUESTRUN_END_FATAL,         // a fatal stop
};
const char* guestrun_end_name(GuestRunEnd end);

// Reads the command line into *out; 0 with a message in *error when it is not
// usable (unknown option, missing or malformed value, no --bios).
int guestrun_parse_args(int argc, char** argv, GuestRunOptions* out, std::string* error);
extern const char* const k_guestrun_usage;

// The summary of the machine as it stands, as one JSON object.
std::string guestrun_summary_json(GuestRunEnd end, uint64_t vblanks);

// The whole program: parse, boot, run, report. Returns the exit status; a
// budget spent inside the guest ends the process from the VBlank callback.
int guestrun_main(int argc, char** argv);
