/*
 * Decides whether a generated kernel function may run, by comparing its body in RAM with the ROM
 * copy and keeping the verdict in one byte per table row. A query finds the row by its entry
 * address and compares only when the verdict is unknown; the answer then stands until a store
 * inside the body or a reload touching the window clears it. The first query works out the window
 * and the on/off state, so before it the store and range notes return at once, with no verdict to
 * forget.
 */
#include "core/kernel_bless.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/bios_image.h"
#include "core/memory.h"
#include "platform/psx_env.h"

enum : uint8_t { VERDICT_UNKNOWN = 0, VERDICT_BLESSED = 1, VERDICT_MISMATCH = 2 };

static int32_t s_bless_enabled = -1;  // -1 not set up, 0 off, 1 on
static uint32_t s_kb_lo = 0;
static uint32_t s_kb_span = 0;
static uint32_t s_kb_rom_off = 0;
static uint8_t s_state[KBLESS_MAX_ROWS];
static uint64_t s_native_hits = 0;
static uint64_t s_verifies = 0;
static uint64_t s_mismatches = 0;
static uint64_t s_invalidations = 0;

static void set_up() {
    // A table with more rows than s_state has bytes turns blessing off, as its row numbers would
    // index past the array.
    static int s_env = -1;
    s_bless_enabled = psx_env_flag(&s_env, "PSX_KERNEL_BLESS", PSX_ENV_DEFAULT_ON) &&
                psx_bios_kernel_body_count <= KBLESS_MAX_ROWS;
    s_kb_lo = psx_bios_image.kbless_ram_lo;
    s_kb_span = psx_bios_image.kbless_ram_hi - psx_bios_image.kbless_ram_lo;
    s_kb_rom_off = psx_bios_image.kbless_rom_off;
    if (s_kb_span == 0) {
        s_bless_enabled = 0;
        return;
    }
    // 64-bit sum: a wrapped 32-bit sum would let the compare read outside the ROM.
    if (static_cast<uint64_t>(s_kb_rom_off) + s_kb_span > PSX_BIOS_SIZE) {
        std::fprintf(stderr, "FATAL: psx_bios_image kbless window [0x%X,+0x%X) exceeds the %u-byte ROM\n",
                     s_kb_rom_off, s_kb_span, static_cast<unsigned>(PSX_BIOS_SIZE));
        std::exit(1);
    }
}

static bool rows_valid() { return psx_bios_kernel_body_count >= 1 && psx_bios_kernel_body_count <= KBLESS_MAX_ROWS; }

// Compares a row's body in RAM with its ROM copy. A body that does not lie
// inside the window (and inside RAM) has no ROM copy to compare with and never
// matches.
static bool body_matches_rom(const PsxBiosKernelBody& row, const uint8_t* ram) {
    uint32_t start = row.body_start, end = row.body_end;
    uint64_t window_end = static_cast<uint64_t>(s_kb_lo) + s_kb_span;
    // The lower bound keeps start - s_kb_lo from wrapping when it becomes a ROM offset below. Ends
    // are exclusive, so a body may stop exactly at the window's end.
    if (start < s_kb_lo || end < start || end > window_end || end > PSX_RAM_SIZE) return false;
    const uint8_t* rom = memory_get_bios_ptr();
    return std::memcmp(ram + start, rom + s_kb_rom_off + (start - s_kb_lo), end - start) == 0;
}

// The kernel-body row of the entry at addr, or -1 when blessing is off or no row has it.
static int64_t body_row(uint32_t addr) {
    if (s_bless_enabled == -1) set_up();
    const PsxBiosKernelBody* rows = psx_bios_kernel_bodies;
    // One unsigned test covers both bounds: for a window at 0x500 of 0x100 bytes, address 0x4FF
    // gives 0xFFFFFFFF and is refused, as is 0x600.
    if (s_bless_enabled != 1 || addr - s_kb_lo >= s_kb_span || !rows) return -1;
    uint32_t lo = 0, hi = psx_bios_kernel_body_count;
    // The halving needs rows in ascending order of entry; hi is exclusive, so an empty table gives
    // -1.
    while (lo < hi) {
        uint32_t mid = (lo + hi) / 2;
        if (rows[mid].entry == addr) return mid;
        if (rows[mid].entry < addr)
            lo = mid + 1;
        else
            hi = mid;
    }
    return -1;
}

int psx_kernel_bless_dispatchable(uint32_t addr) {
    const int64_t i = body_row(addr);
    if (i < 0) return 0;
    uint8_t& v = s_state[i];
    if (v == VERDICT_MISMATCH) return 0;
    if (v == VERDICT_UNKNOWN) {
        ++s_verifies;
        if (!body_matches_rom(psx_bios_kernel_bodies[i], memory_get_ram_ptr())) {
            v = VERDICT_MISMATCH;
            ++s_mismatches;
            return 0;
        }
        v = VERDICT_BLESSED;
    }
    ++s_native_hits;
    return 1;
}

int psx_kernel_bless_dispatchable_in(const uint8_t* ram, uint32_t addr) {
    // Cached verdicts describe the live RAM alone; other RAM is compared afresh and leaves them
    // and the counters untouched.
    if (ram == g_psx_ram) return psx_kernel_bless_dispatchable(addr);
    const int64_t i = body_row(addr);
    return i >= 0 && ram && body_matches_rom(psx_bios_kernel_bodies[i], ram);
}

void kbless_note_write(uint32_t a) {
    if (s_bless_enabled != 1 || a - s_kb_lo >= s_kb_span || !rows_valid() || !psx_bios_kernel_bodies) return;
    for (uint32_t i = 0; i < psx_bios_kernel_body_count; ++i) {
        const PsxBiosKernelBody& row = psx_bios_kernel_bodies[i];
        if (s_state[i] != VERDICT_UNKNOWN && row.body_start <= a && a < row.body_end) {
            s_state[i] = VERDICT_UNKNOWN;
            ++s_invalidations;
        }
    }
}

void psx_kernel_bless_note_range(uint32_t a, uint32_t len) {
    if (s_bless_enabled != 1 || len == 0 || !rows_valid()) return;
    uint64_t end = static_cast<uint64_t>(a) + len;
    if (end > 0xFFFFFFFFu) end = 0xFFFFFFFFu;
    uint64_t win_end = static_cast<uint64_t>(s_kb_lo) + s_kb_span;
    if (!(a < win_end && end > s_kb_lo)) return;
    // An overlap forgets every row, not just those touched; each is compared again at its next
    // query.
    for (uint32_t i = 0; i < psx_bios_kernel_body_count; ++i) {
        if (s_state[i] != VERDICT_UNKNOWN) {
            s_state[i] = VERDICT_UNKNOWN;
            ++s_invalidations;
        }
    }
}

void psx_kernel_bless_stats(KernelBlessStats* stats) {
    if (!stats) return;
    // The limit keeps the scan inside s_state when the table is too long; the rows figure still
    // reports its full length.
    uint32_t n = psx_bios_kernel_body_count < KBLESS_MAX_ROWS ? psx_bios_kernel_body_count : KBLESS_MAX_ROWS;
    uint64_t blessed = 0, mismatched = 0;
    for (uint32_t i = 0; i < n; ++i) {
        blessed += s_state[i] == VERDICT_BLESSED;
        mismatched += s_state[i] == VERDICT_MISMATCH;
    }
    *stats = {psx_bios_kernel_body_count, blessed, mismatched, s_native_hits, s_verifies, s_invalidations};
}

void psx_kernel_bless_resync_after_restore() { std::memset(s_state, 0, sizeof s_state); }

void psx_kernel_bless_reset_for_boot() {
    // The next query sets the window up again from the active back-end; the counters run on across
    // boots.
    s_bless_enabled = -1;
    s_kb_lo = s_kb_span = s_kb_rom_off = 0;
    std::memset(s_state, 0, sizeof s_state);
}
