// The guest R3000A context. Generated code and compiled overlay libraries read
// this record by fixed position: no member may be added, removed, reordered or
// widened.
#pragma once
#include <cstddef>
#include <cstdint>

typedef uint32_t (*PsxMemRead)(uint32_t addr);
typedef void (*PsxMemWrite)(uint32_t addr, uint32_t value);

struct CPUState {
    uint32_t gpr[32];        // r0..r31
    uint32_t pc;             // entry selector / resume address / next target
    uint32_t hi;
    uint32_t lo;
    uint32_t cop0[32];       // 12 SR, 13 Cause, 14 EPC
    uint32_t gte_data[32];   // canonical stored form
    uint32_t gte_ctrl[32];   // canonical stored form
    PsxMemRead mem_read_word;
    PsxMemWrite mem_write_word;
    PsxMemRead mem_read_half;
    PsxMemWrite mem_write_half;
    PsxMemRead mem_read_byte;
    PsxMemWrite mem_write_byte;
    uint64_t muldiv_ready_cycle;
    uint64_t gte_ready_cycle;
    uint8_t ld_stall[33];    // [32] stands for "no register"
    uint8_t ld_timed_reg;
    uint8_t ld_last_reg;
    uint8_t ld_pending_reg;  // 32 = none
    uint32_t ld_pending_lat;
};

enum : uint32_t {
    PSX_COP0_SR = 12,
    PSX_COP0_CAUSE = 13,
    PSX_COP0_EPC = 14,
    PSX_RESET_VECTOR = 0xBFC00000u,
    PSX_RESET_SR = 0x00400000u,
    PSX_LD_NO_REG = 32,
};

static_assert(offsetof(CPUState, gpr) == 0);
static_assert(offsetof(CPUState, pc) == 128);
static_assert(offsetof(CPUState, hi) == 132);
static_assert(offsetof(CPUState, lo) == 136);
static_assert(offsetof(CPUState, cop0) == 140);
static_assert(offsetof(CPUState, gte_data) == 268);
static_assert(offsetof(CPUState, gte_ctrl) == 396);
static_assert(offsetof(CPUState, mem_read_word) == 528);
static_assert(offsetof(CPUState, mem_write_word) == 536);
static_assert(offsetof(CPUState, mem_read_half) == 544);
static_assert(offsetof(CPUState, mem_write_half) == 552);
static_assert(offsetof(CPUState, mem_read_byte) == 560);
static_assert(offsetof(CPUState, mem_write_byte) == 568);
static_assert(offsetof(CPUState, muldiv_ready_cycle) == 576);
static_assert(offsetof(CPUState, gte_ready_cycle) == 584);
static_assert(offsetof(CPUState, ld_stall) == 592);
static_assert(offsetof(CPUState, ld_timed_reg) == 625);
static_assert(offsetof(CPUState, ld_last_reg) == 626);
static_assert(offsetof(CPUState, ld_pending_reg) == 627);
static_assert(offsetof(CPUState, ld_pending_lat) == 628);
static_assert(sizeof(CPUState) == 632);

// The CPU section of a machine snapshot: the first 131 words, little-endian.
enum : size_t { PSX_CPU_SNAPSHOT_WORDS = 131, PSX_CPU_SNAPSHOT_BYTES = 524 };

// Zeroes the record and gives it the reset state: pc at the reset vector, SR with
// BEV set, no pending load, and the memory bus's access functions as callbacks.
void cpu_state_init(CPUState* ctx);

// Writes the CPU section (524 bytes) into out; returns the byte count. A null
// out only measures.
size_t cpu_state_snapshot_write(const CPUState* ctx, uint8_t* out);

// Reads the CPU section back into the architectural members. Returns 1, or 0
// without touching ctx when len is not 524 or data is null.
int cpu_state_snapshot_read(CPUState* ctx, const uint8_t* data, size_t len);
