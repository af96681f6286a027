// The start-up's working state and its phases, shared by the files of the
// start-up sequence. Each phase returns false after printing why it stopped.
#pragma once
#include <filesystem>

#include "app/launch_values.h"

struct CPUState;
struct PsxBiosBackend;

struct Startup {
    int argc = 0;
    char** argv = nullptr;
    const char* argv0 = "";
    LaunchOptions opts;
    LaunchValues v;
    std::filesystem::path bios;     // the BIOS image in use
    std::filesystem::path disc;     // the resolved disc (empty: none)
    std::filesystem::path mounted;  // the image given to the drive (a mod's derived disc, or disc)
};

// Command line, configuration files, environment, mods, overlay set-up,
// language and the command line's own overrides.
bool startup_configure(Startup* s);
// The BIOS and the disc.
bool startup_resolve(Startup* s);
// Clocks and per-run state, then the BIOS accepted and loaded into the bus.
// loaded: the back-end of an image the caller already put into the ROM and
// checked (memory_load_bios), so the file is not read again; null: the file is
// checked as it is loaded.
bool startup_load_bios(const std::filesystem::path& bios, const PsxBiosBackend* loaded = nullptr);
// Renderer, GPU, devices, pads, sound, drive with the image (or none), disc
// set-up, memory cards and the one-time exit handlers.
bool startup_init_machine(Startup* s);
// The host front end, the VBlank callback and a netplay request.
bool startup_start_host(Startup* s, void (*vblank_callback)());
// The CPU context at the reset vector, the BIOS shortcuts, hotkeys, save-state
// configuration, the bindings of the context and the diagnostics switches.
void startup_prepare_guest(Startup* s, CPUState* ctx);
// Where the start-up takes a stop asked for by a signal: the ordered end, which
// does not return. Returns true otherwise, so that it chains between phases.
bool startup_stop_point();
// After the run loop returned: exit trace, optional halt, final lines.
void startup_report_run_end(const CPUState& ctx);
