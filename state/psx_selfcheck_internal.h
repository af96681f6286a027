// Pieces of the rollback self-check that stand on their own: settings, the
// per-frame record and its comparison, the register line, the mash generator.
#pragma once
#include <cstddef>
#include <cstdint>

#include "state/netplay.h"
#include "state/netplay_state_digest.h"

struct CPUState;

enum : uint32_t { SC_MAX_SPAN = 120, SC_PARTS_TEXT = 128 };

struct SelfCheckSettings {
    int enabled;
    uint32_t interval;   // frames from one window's end to the next window
    uint32_t span;       // frames recorded and replayed
    int fault;           // corrupt the reference after replay #1
    uint32_t prime;      // uncounted replays first
    int mash;            // random pad input outside replays
    uint32_t mash_rate;  // percent
    uint32_t mash_seed;
};

struct SelfCheckFrameRecord {
    PsxNetPad pads[8];
    CoreDigestParts core;
    uint32_t av, aux, cd, spad, dma;
    SioDigestParts sio;
};

// Reads the PSX_RB_SELFCHECK* variables.
void sc_read_settings(SelfCheckSettings* out);
// Fills every digest of rec (not the pads) from the machine; cpu's pc word is taken as 0.
void sc_frame_digests(const CPUState* cpu, SelfCheckFrameRecord* rec);
// Names of the parts that differ ("cpu,clk,..."), "" when none; returns their count.
int sc_diff_parts(const SelfCheckFrameRecord& a, const SelfCheckFrameRecord& b, char* text, size_t size);
// Adds to the list all (of size bytes) the parts of the list parts it does not hold yet, in their order.
void sc_merge_parts(char* all, size_t size, const char* parts);
// Formats the differing registers ("r%d=%08x/%08x", at most twelve); returns the count.
int sc_format_gpr_diff(const uint32_t saved[32], const uint32_t now[32], char* text, size_t size);
void sc_dump_gpr_diff(const uint32_t saved[32], const CPUState* cpu, const char* label);

struct SelfCheckMash {
    uint32_t rate;
    uint32_t rng;
    uint16_t word;  // 0xFFFF: nothing pressed
    int hold_left;
    uint32_t edges;
};
// Advances the generator by one frame and returns the word for it.
uint16_t sc_mash_next_frame(SelfCheckMash* m);
