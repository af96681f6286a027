// The bus's RAM store fast path, inline for callers that store often (the bus
// itself and the interpreter): RAM in any segment but kseg2, no access log or
// shard recording, the cache not isolated, no pending overlay flush and a page
// no module watches (core/ram_watch.h). The bytes land at once and the store is
// counted; a page only the interpreter's execution map watches goes to a small
// out-of-line step; anything else is the caller's to send down the whole bus path. A
// word of 0x2000 always takes that path: the card event guard looks at such
// stores anywhere in RAM.
#pragma once
#include <cstdint>
#include <cstring>

#include "core/cpu_flags.h"
#include "core/memory.h"
#include "core/psx_force_inline.h"
#include "core/ram_watch.h"
#include "core/run_state.h"

// SR of the CPU the bus serves (a word that is never isolated until the
// start-up registers the CPU's), read for the cache-isolation bit.
extern uint32_t* g_psx_sr_ptr;

// Where a store goes: stored here, or the caller sends it on.
enum PsxRamStoreRoute : uint32_t {
    PSX_RAM_STORE_DONE,     // landed and counted
    PSX_RAM_STORE_WATCHED,  // a watched page: the whole bus path, unless only the execution map watches it
                            // (psx_ram_page_watched_by_module false: memory_store_on_executed_page finishes it)
    PSX_RAM_STORE_BUS,      // the whole bus path
};

template <uint32_t W>
static PSX_FORCE_INLINE void psx_ram_store_bytes(uint32_t a, uint32_t value) {
    ++g_guest_store_count;
    if (W == 4) {
        std::memcpy(g_psx_ram + a, &value, 4);
    } else if (W == 2) {
        uint16_t h = static_cast<uint16_t>(value);
        std::memcpy(g_psx_ram + a, &h, 2);
    } else {
        g_psx_ram[a] = static_cast<uint8_t>(value);
    }
}

template <uint32_t W>
static PSX_FORCE_INLINE PsxRamStoreRoute psx_ram_store_fast(uint32_t addr, uint32_t value) {
    // The tests of the address and value alone are branches of their own,
    // which cost fewer instructions than bits in the word.
    if (__builtin_expect(addr >= 0xC0000000u || (W == 4 && value == 0x2000u), 0)) return PSX_RAM_STORE_BUS;
    // The log, shard and watch-everything switches are one word
    // (g_psx_store_unusual); a watch of every page goes down the whole path.
    const uintptr_t slow = (addr & (0x1F800000u | (W - 1))) | g_psx_store_unusual | (*g_psx_sr_ptr & 0x10000u) |
                           reinterpret_cast<uintptr_t>(g_overlay_flush_pending_cycles);
    uint32_t a = addr & 0x1FFFFFu;
    if (__builtin_expect(slow != 0, 0)) return PSX_RAM_STORE_BUS;
    if (__builtin_expect(psx_ram_page_watched(a >> 12), 0)) return PSX_RAM_STORE_WATCHED;
    psx_ram_store_bytes<W>(a, value);
    return PSX_RAM_STORE_DONE;
}

// A store the fast path routed as watched, where the caller found that only
// the execution map watches the page: the map forgets the page, and the store
// lands (memory_store_on_executed_page inline).
template <uint32_t W>
static PSX_FORCE_INLINE void psx_ram_store_executed_page(uint32_t addr, uint32_t value) {
    const uint32_t a = addr & 0x1FFFFFu;
    dirty_ram_exec_note_store(a >> 12);
    psx_ram_store_bytes<W>(a, value);
}
