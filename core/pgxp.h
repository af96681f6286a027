// Precision shadows: beside every place a projected screen word can live
// (RAM and scratchpad words, general registers, HI/LO, GTE data registers)
// a record of the vertex's precise 16.16 position and depth, trusted only
// while the place still holds the value recorded with it.
#pragma once
#include <cstdint>

struct CPUState;

struct PgxpShadowRecord {
    int32_t x;
    int32_t y;
    uint16_t depth;
    uint16_t flags;   // PGXP_X_VALID | PGXP_Y_VALID | PGXP_DEPTH_VALID
    uint32_t value;
    uint32_t generation;
};
static_assert(sizeof(PgxpShadowRecord) == 20);

enum : uint16_t { PGXP_X_VALID = 1, PGXP_Y_VALID = 2, PGXP_DEPTH_VALID = 4 };

struct PgxpStats {
    uint64_t queries;
    uint64_t shadow_hits;
    uint64_t grid_hits;
    uint64_t misses;
    uint64_t mismatches;
    uint64_t int_mismatches;
    uint64_t tolerance_rejects;
    uint64_t depth_hits;
    uint64_t sxy_pushes;
    uint64_t gte_stores;
};

// Enabled and not suppressed; gates every hook.
extern int g_pgxp_active;

void pgxp_set_enabled(int on);
int pgxp_enabled();
int pgxp_set_cpu_mode(int on);
int pgxp_cpu_mode();
void pgxp_set_tolerance(float t);
float pgxp_tolerance();
void pgxp_invalidate_all();
void pgxp_suppress_begin();
void pgxp_suppress_end();
void pgxp_get_stats(PgxpStats* out);

// Hooks of the interpreter and overlay code, after the instruction executed.
void psx_pgxp_load(CPUState* cpu, uint32_t insn, uint32_t addr, uint32_t value);
void psx_pgxp_store(CPUState* cpu, uint32_t insn, uint32_t addr, uint32_t value);
void psx_pgxp_alu(CPUState* cpu, uint32_t insn, uint32_t result, uint32_t a, uint32_t b);
void psx_pgxp_muldiv(CPUState* cpu, uint32_t insn, uint32_t hi, uint32_t lo);
void psx_pgxp_cop2(CPUState* cpu, uint32_t insn, uint32_t value, uint32_t addr);

// GTE side.
void pgxp_gte_push_sxy(int32_t x, int32_t y, uint16_t depth, uint32_t packed);
void pgxp_gte_reg_written(uint32_t r, uint32_t v);
void pgxp_store_gte_reg(uint32_t addr, uint32_t r);
int pgxp_get_gte_sxy(int i, int32_t* x, int32_t* y);
int pgxp_get_gte_sxy_checked(int i, uint32_t value, int check, int32_t* x, int32_t* y);

// GPU side. addr is where the vertex word was read (0xFFFFFFFF: not from memory).
// 2: from the word's shadow, 1: from the geometry-correction grid, 0: none
// (x, y = ix << 16, iy << 16 and depth 0).
int pgxp_get_precise_vertex(uint32_t addr, uint32_t word, int32_t ix, int32_t iy, int32_t* x, int32_t* y,
                            uint16_t* depth);
int pgxp_load_precise_word(uint32_t addr, uint32_t value, int32_t* x, int32_t* y, uint16_t* depth);

// Test accessors.
void pgxp_test_seed_gte_sxy(int i, uint32_t value, int32_t x, int32_t y, uint16_t depth, int current);
int pgxp_test_get_gte_sxy(int i, uint32_t* value, int32_t* x, int32_t* y, uint16_t* depth, int* valid);
uint32_t pgxp_test_generation();
void pgxp_test_set_generation(uint32_t g);
int pgxp_test_suppress_depth();
int pgxp_test_active();
