// Start-button diagnostics: log where the Start button travels through the
// input pipeline, switched on per variable (exactly "1"), read once.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/host_clock.h"
#include "platform/psx_env.h"
#include "state/input_hooks.h"
#include "state/netplay.h"

namespace {

// One environment switch, read on first use: -1 turns into 0 or 1 and stays so for the rest of the
// run.
struct Switch {
    const char* name;
    const char* announce;  // null: silent
    int value;             // -1 until read
};

Switch s_bisect{"PSX_START_BISECT",
                "vandrel: start-bisect ON (PSX_START_BISECT=1 \xE2\x80\x94 every SDL/cap/stage/sio Start sample; hold "
                "Start 1s offline + online; compare streams)\n",
                -1};
Switch s_no_gc_update{"PSX_START_BISECT_NO_GC_UPDATE_IN_ADMIT",
                      "vandrel: start-bisect NO GameControllerUpdate in admit spin\n", -1};
Switch s_no_tiphold{"PSX_START_BISECT_NO_TIPHOLD_CAPTURE", "vandrel: start-bisect NO TipHold capture refresh\n", -1};
Switch s_no_catchup{"PSX_START_BISECT_NO_CATCHUP", "vandrel: start-bisect NO catch-up budget\n", -1};
Switch s_no_replay{"PSX_START_BISECT_NO_REPLAY_PRODUCE", "vandrel: start-bisect NO Replay tip produce\n", -1};
Switch s_spin{"PSX_START_BISECT_SPIN", nullptr, -1};
Switch s_consumer{"PSX_START_CONSUMER",
                  "vandrel: start-consumer ON (PSX_START_CONSUMER=1 \xE2\x80\x94 per-sim Start bit at SIO apply; hold "
                  "Start offline + online; compare game-visible timelines)\n",
                  -1};

// Just the exact text "1" turns a switch on; "0" or "true" give 0. The announcement goes out at
// that first read, so it is printed once.
int switch_on(Switch& s) {
    if (s.value < 0) {
        const char* v = psx_env_get(s.name);
        s.value = v && std::strcmp(v, "1") == 0;
        if (s.value && s.announce) std::fputs(s.announce, stderr);
    }
    return s.value;
}

// Wraps to 0 after about 49.7 days of host clock, so differences need 32-bit unsigned arithmetic.
uint32_t host_ms() { return static_cast<uint32_t>(platform_monotonic_ns() / 1000000u); }

const char* sample_text(int v) { return v < 0 ? "na" : (v ? "1" : "0"); }

uint32_t s_bisect_count = 0;
uint32_t s_consumer_count = 0;
uint32_t s_consumer_frame = 0;
// The last sample per slot, kept to find edges; seen tells a first sample from a real one with
// Start released.
struct ConsumerSlot {
    bool seen;
    uint32_t frame;
    int start;
};
ConsumerSlot s_consumer_slot[2] = {};

}  // namespace

int psx_start_bisect_enabled() { return switch_on(s_bisect); }
int psx_start_bisect_no_gc_update_in_admit() { return switch_on(s_no_gc_update); }
int psx_start_bisect_no_tiphold_capture() { return switch_on(s_no_tiphold); }
int psx_start_bisect_no_catchup() { return switch_on(s_no_catchup); }
int psx_start_bisect_no_replay_produce() { return switch_on(s_no_replay); }
int psx_start_bisect_spin_log() { return switch_on(s_spin); }
int psx_start_consumer_enabled() { return switch_on(s_consumer); }

// Returns 1 when a line was due, 0 when the switch is off. The count n rises just for those lines,
// so it numbers them without gaps.
int psx_start_bisect_log(const char* path_tag, uint32_t frame, int sdl, int cap, int deb, int sio, int latch,
                         int tip_hold, int resim) {
    if (!switch_on(s_bisect)) return 0;
    std::fprintf(stderr,
                 "vandrel: start-bisect n=%u mode=%s path=%s wall_ms=%u sim=%u sdl=%s cap=%s deb=%s sio=%s latch=%d "
                 "tip_hold=%d resim=%d\n",
                 ++s_bisect_count, "offline", path_tag ? path_tag : "?", host_ms(), frame, sample_text(sdl),
                 sample_text(cap), sample_text(deb), sample_text(sio), latch ? 1 : 0, tip_hold ? 1 : 0, resim ? 1 : 0);
    return 1;
}

// The counter moves by one per call while the switch is on, so the first call gives 1 and 0 is
// left to mean switched off.
uint32_t psx_start_consumer_offline_frame() { return switch_on(s_consumer) ? ++s_consumer_frame : 0; }

void psx_start_consumer_note(int slot, uint32_t frame, uint16_t buttons) {
    if (!switch_on(s_consumer) || slot < 0 || slot > 1) return;
    ConsumerSlot& s = s_consumer_slot[slot];
    // The button bits are active low, so a cleared bit 3 means pressed: 0xFFF7 gives start 1,
    // 0xFFFF gives 0.
    int start = (buttons & 0x0008u) == 0;
    const char* edge;
    // A first sample has nothing to compare with and gets "-". A change gets an arrow, down for a
    // press and up for a release, even within one frame.
    if (!s.seen) edge = "-";
    else if (start != s.start) edge = start ? "\xE2\x86\x93" : "\xE2\x86\x91";
    else if (frame == s.frame) edge = nullptr;  // same frame, nothing new
    else edge = "-";
    if (edge)
        std::fprintf(stderr,
                     "vandrel: start-consumer n=%u mode=%s sim=%u slot=%d start=%d edge=%s buttons=%04x wall_ms=%u "
                     "resim=%d\n",
                     ++s_consumer_count, "offline", frame, slot, start, edge, buttons, host_ms(), 0);
    // Stored even when nothing was logged, so the next sample is compared with this one.
    s = ConsumerSlot{true, frame, start};
}
