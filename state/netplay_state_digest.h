// State digests: CRC-32s over parts of the machine, taken from the same bytes
// a snapshot holds, so that two runs can be compared frame by frame and a
// difference names the part that diverged. Reads only; main thread only (the
// scratch buffers are shared).
#pragma once
#include <cstdint>

struct CPUState;

struct CoreDigestParts {
    uint32_t cpu;     // r0..r31, pc, HI, LO, SR, Cause, EPC, GTE data and control
    uint32_t clk;     // clock, i_stat, i_mask, cycles since VBlank, icache tags
    uint32_t timers;  // root counters in snapshot order
    uint32_t ram;     // 2 MiB RAM
    uint32_t dirty;   // dirty-page bitmap
    uint32_t total;   // the five above
};

// Serial port blob cut at its section ends: registers, pads, card, pacing, rest.
struct SioDigestParts {
    uint32_t part[5];
};

void netplay_core_digest_parts(const CPUState* cpu, CoreDigestParts* out);
uint32_t netplay_core_digest(const CPUState* cpu);
uint32_t netplay_av_digest();
uint32_t netplay_cdrom_digest();
uint32_t netplay_spu_regs_digest();
uint32_t netplay_spu_digest();
uint32_t netplay_mdec_digest();
uint32_t netplay_aux_digest();
uint32_t netplay_spad_digest();
uint32_t netplay_dma_digest();
uint32_t netplay_sio_digest();
void netplay_sio_digest_parts(SioDigestParts* out);
uint32_t netplay_baseline_ext_digest();
uint32_t netplay_master_digest(const CPUState* cpu);
