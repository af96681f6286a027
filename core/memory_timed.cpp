#include "core/memory_timed.h"

#include <cstdlib>
#include <cstring>

#include "core/dma.h"
#include "core/frame_counters.h"
#include "core/memory.h"
#include "core/psx_inline.h"
#include "platform/psx_env.h"

int g_psx_load_delay = -1;
static int s_mmio_wait = -1;
int32_t g_psx_poll_proof = -1;

int psx_load_delay_enabled() {
    if (g_psx_load_delay >= 0) return g_psx_load_delay;
    const int on = psx_env_flag(&g_psx_load_delay, "PSX_LOAD_DELAY", PSX_ENV_DEFAULT_ON);
    psx_load_unusual_update();
    return on;
}

// PSX_POLL_PROOF: extra cycles on every RAM load that comes here, a whole
// number; 0 or less (or unset, or no number) is off.
static uint32_t poll_proof_cycles() {
    if (g_psx_poll_proof < 0) {
        int64_t n = 0;
        psx_env_parse_i64("PSX_POLL_PROOF", &n);
        g_psx_poll_proof = n > 0 ? (n > 0x7FFFFFFF ? 0x7FFFFFFF : (int32_t)n) : 0;
    }
    return (uint32_t)g_psx_poll_proof;
}

static bool is_scratchpad(uint32_t addr) {
    uint32_t p = addr & 0x1FFFFFFFu;
    return p >= 0x1F800000u && p <= 0x1F8003FFu;
}

static bool is_ram(uint32_t addr) { return (addr & 0x1F800000u) == 0; }

struct WaitRow {
    uint32_t lo, hi;
    uint8_t word, half, byte;
};

// I/O ports with their own wait states, first match wins; any other I/O address
// costs 2. LWC2 always costs the word column less one.
static constexpr WaitRow k_io_wait[] = {
    {0x1F801C00u, 0x1F801FFFu, 38, 18, 18},  // SPU
    {0x1F801800u, 0x1F80180Fu, 26, 14, 8},   // CD-ROM
    {0x1F801810u, 0x1F801817u, 3, 3, 3},     // GPU
    {0x1F801820u, 0x1F801827u, 3, 3, 3},     // MDEC
    {0x1F801000u, 0x1F801023u, 3, 3, 3},     // memory control
    {0x1F801040u, 0x1F80105Fu, 3, 3, 3},     // serial port
    {0x1F801070u, 0x1F801077u, 3, 3, 3},     // interrupt registers
    {0x1F801080u, 0x1F80113Fu, 3, 3, 3},     // DMA and timers
};

// The row of k_io_wait for every word of the I/O area, 0 for none; every row
// starts and ends on a word boundary. Built by the compiler, so a device poll
// finds its wait states with one index.
enum : uint32_t { IO_WAIT_BASE = 0x1F801000u, IO_WAIT_WORDS = 0x2000u / 4 };
struct IoWaitIndex {
    uint8_t row[IO_WAIT_WORDS];
};
static constexpr IoWaitIndex k_io_wait_index = [] {
    IoWaitIndex t{};
    for (uint32_t i = 0; i < IO_WAIT_WORDS; ++i) {
        const uint32_t p = IO_WAIT_BASE + 4 * i;
        for (uint32_t r = 0; r < sizeof k_io_wait / sizeof k_io_wait[0]; ++r) {
            if (p >= k_io_wait[r].lo && p <= k_io_wait[r].hi) {
                t.row[i] = static_cast<uint8_t>(r + 1);
                break;
            }
        }
    }
    return t;
}();

uint32_t psx_load_wait_states(uint32_t addr, PsxLoadKind kind) {
    if (is_scratchpad(addr)) return 0;
    uint32_t word = 2, half = 2, byte = 2;
    uint32_t p = addr & 0x1FFFFFFFu;
    if (is_ram(addr)) {
        word = half = byte = 5;
    } else if (p - IO_WAIT_BASE < 4 * IO_WAIT_WORDS &&
               psx_env_flag(&s_mmio_wait, "PSX_MMIO_WAIT", PSX_ENV_DEFAULT_ON)) {
        if (const uint32_t i = k_io_wait_index.row[(p - IO_WAIT_BASE) / 4]) {
            const WaitRow& r = k_io_wait[i - 1];
            word = r.word, half = r.half, byte = r.byte;
        }
    }
    switch (kind) {
    case PSX_LOAD_WORD: return word;
    case PSX_LOAD_HALF: return half;
    case PSX_LOAD_BYTE: return byte;
    case PSX_LOAD_LWC2: return word - 1;
    }
    return word;
}

// Charges the wait states of a non-scratchpad load (2 more when no load was
// pending as it issued) and the RAM poll-proof cycles. The load marks where its
// wait began until its read is done (end_load_wait), so an I/O read need not
// ask the devices again after a service these cycles ran.
static void charge_wait(CPUState* ctx, uint32_t addr, PsxLoadKind kind) {
    uint32_t base = psx_load_wait_states(addr, kind);
    ctx->ld_pending_lat = base;
    g_psx_load_wait_mark = g_psx_services_run;
    psx_advance_cycles(ctx->ld_last_reg == PSX_LD_NO_REG ? base + 2 : base);
}

static inline uint32_t end_load_wait(uint32_t v) {
    g_psx_load_wait_mark = PSX_NO_LOAD_WAIT;
    return v;
}

static void charge_poll_proof(uint32_t addr) {
    if (!is_ram(addr)) return;
    uint32_t n = poll_proof_cycles();
    if (n && !g_ls_replay_active) psx_advance_cycles(n);
}

static void timed_load_timing(CPUState* ctx, uint32_t addr, uint32_t dest, uint32_t read_mask, PsxLoadKind kind) {
    psx_cyc_issue(ctx);
    psx_cyc_end_shadows(ctx, read_mask & ~1u);
    psx_cyc_load_commit(ctx, dest);
    if (is_scratchpad(addr)) {
        ctx->ld_pending_lat = 0;
        ctx->ld_pending_reg = (uint8_t)dest;
        return;
    }
    charge_wait(ctx, addr, kind);
    ctx->ld_pending_reg = (uint8_t)dest;
    charge_poll_proof(addr);
}

// RAM may be read straight from the array when nothing watches the access.
static bool ram_direct_ok(uint32_t addr) {
    return !g_ls_mode && !g_ls_replay_active && g_dma_exec_depth <= 0 && addr <= 0xBFFFFFFFu && !g_ds_recording &&
           !g_ram_read_watch_active && is_ram(addr);
}

uint32_t psx_cyc_load_word_slow(CPUState* ctx, uint32_t addr, uint32_t dest, uint32_t read_mask) {
    if (psx_cyc_load_delay_on()) timed_load_timing(ctx, addr, dest, read_mask, PSX_LOAD_WORD);
    return end_load_wait(psx_read_word(addr));
}

uint32_t psx_cyc_load_half_slow(CPUState* ctx, uint32_t addr, uint32_t dest, uint32_t read_mask) {
    if (psx_cyc_load_delay_on()) timed_load_timing(ctx, addr, dest, read_mask, PSX_LOAD_HALF);
    return end_load_wait(psx_read_half(addr) & 0xFFFFu);
}

uint32_t psx_cyc_load_byte(CPUState* ctx, uint32_t addr, uint32_t dest, uint32_t read_mask) {
    if (psx_cyc_load_delay_on()) timed_load_timing(ctx, addr, dest, read_mask, PSX_LOAD_BYTE);
    if (ram_direct_ok(addr)) return end_load_wait(g_psx_ram[addr & PSX_RAM_OFFSET_MASK]);
    return end_load_wait(psx_read_byte(addr) & 0xFFu);
}

uint32_t psx_cyc_load_word_other(CPUState* ctx, uint32_t addr, uint32_t dest, uint32_t read_mask) {
    return psx_cyc_load_word_by<psx_cyc_charge>(ctx, addr, dest, read_mask);
}

uint32_t psx_cyc_load_half_other(CPUState* ctx, uint32_t addr, uint32_t dest, uint32_t read_mask) {
    return psx_cyc_load_half_by<psx_cyc_charge>(ctx, addr, dest, read_mask);
}

void psx_cyc_ram_load_timing_general(CPUState* ctx, uint32_t dest, uint32_t read_mask) {
    psx_cyc_ram_load_timing_by<psx_cyc_charge>(ctx, dest, read_mask);
}

void psx_cyc_load_word_timing_only(CPUState* ctx, uint32_t addr, uint32_t dest, uint32_t read_mask) {
    if (psx_cyc_load_delay_on()) timed_load_timing(ctx, addr, dest, read_mask, PSX_LOAD_WORD);
    end_load_wait(0);
}

uint32_t psx_cyc_lwc2_read(CPUState* ctx, uint32_t addr) {
    // No issue cycle and no commit: a load pending from the previous
    // instruction is dropped.
    ctx->ld_stall[ctx->ld_timed_reg] = 0;
    ctx->ld_timed_reg = 0;
    if (is_scratchpad(addr)) {
        ctx->ld_pending_lat = 0;
    } else {
        charge_wait(ctx, addr, PSX_LOAD_LWC2);
        charge_poll_proof(addr);
    }
    ctx->ld_pending_reg = PSX_LD_NO_REG;
    uint32_t off = addr & PSX_RAM_OFFSET_MASK;
    if (ram_direct_ok(addr) && off <= PSX_RAM_SIZE - 4) {
        uint32_t w;
        std::memcpy(&w, g_psx_ram + off, 4);
        return end_load_wait(w);
    }
    return end_load_wait(psx_read_word(addr));
}
