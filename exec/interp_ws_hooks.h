// Widescreen hooks of interpreted code: at the guest instruction sites the
// widescreen configuration lists, and where the automatic detectors find a
// screen-edge cull test or a backdrop position computation, the widescreen
// services answer in place of the instruction's standard result. With
// widescreen off the services leave every result as the guest computes it.
#pragma once
#include <cstdint>

struct CPUState;

enum : uint32_t {
    PSX_WS_CACHE_SIZE = 8192u,
    PSX_WS_SCAN_BYTES = 512u,          // scan window reach on each side
    PSX_WS_CULL_WINDOW_WORDS = 257u,
    PSX_WS_BACKDROP_WINDOW_WORDS = 258u,
    PSX_WS_BACKDROP_MAX_SITES = 32u,
};

// Before decoding: the automatic backdrop hook for ADDU, OR, ADDI and ADDIU.
// 1 when it applied; the destination register is then written and the
// instruction is complete.
int interp_ws_backdrop_hook(CPUState* ctx, uint32_t pc, uint32_t word);

// SLT, SLTU, SLTI, SLTIU, ADDI, ADDIU, LUI, SUB and SUBU: 1 when a hook decides
// the result (*out, for the instruction's destination register), 0 to keep the
// standard result.
int interp_ws_alu(CPUState* ctx, uint32_t pc, uint32_t word, uint32_t* out);
// LW: the value to write to rt given the loaded word.
uint32_t interp_ws_lw(uint32_t pc, uint32_t loaded);
// SH: the halfword to store given rt's value.
uint32_t interp_ws_sh(uint32_t pc, uint32_t value);
// BLTZ: whether the branch is taken.
int interp_ws_bltz_taken(CPUState* ctx, uint32_t pc, uint32_t word);

// 1 when the function around pc holds a screen-width and a screen-height cull test (cached).
int ws_cull_site(uint32_t pc);
// Forgets every cached verdict (the widescreen configuration went back to its start).
void interp_ws_hooks_reset();

// The backdrop detector over a window of words starting at guest address
// window_start: the kind (0 none, 1, 2) of site_address, with its value.
uint32_t psx_ws_backdrop_kind_at(const uint32_t* words, uint32_t word_count, uint32_t window_start,
                                 uint32_t site_address, uint16_t* value_out);
