// The bus's RAM store fast path, inline for callers that store often (the bus
// itself and the interpreter): RAM in any segment but kseg2, no access log or
// shard recording, the cache not isolated, no pending overlay flush and a page
// no module watches (core/ram_watch.h); on a page the interpreter executed, the
// execution map forgets the page as the bus would. The bytes land at once and the store is
// counted; anything else is the caller's to send down the whole bus path. A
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

template <uint32_t W>
static PSX_FORCE_INLINE bool psx_ram_store_fast(uint32_t addr, uint32_t value) {
    // The tests of the address and value alone are branches of their own,
    // which cost fewer instructions than bits in the word.
    if (__builtin_expect(addr >= 0xC0000000u || (W == 4 && value == 0x2000u), 0)) return false;
    const uintptr_t slow = (addr & (0x1F800000u | (W - 1))) | static_cast<uint32_t>(g_ls_mode | g_ds_recording) |
                           (*g_psx_sr_ptr & 0x10000u) | reinterpret_cast<uintptr_t>(g_overlay_flush_pending_cycles);
    uint32_t a = addr & 0x1FFFFFu;
    if (__builtin_expect(slow != 0 || psx_ram_page_watched_by_module(a >> 12), 0)) return false;
    // A page the interpreter ran code from needs only that forgotten (data
    // beside code, as a game's stack and globals lie).
    if (__builtin_expect(psx_ram_page_executed(a >> 12), 0)) dirty_ram_exec_note_store(a >> 12);
    ++g_guest_store_count;
    if (W == 4) {
        std::memcpy(g_psx_ram + a, &value, 4);
    } else if (W == 2) {
        uint16_t h = static_cast<uint16_t>(value);
        std::memcpy(g_psx_ram + a, &h, 2);
    } else {
        g_psx_ram[a] = static_cast<uint8_t>(value);
    }
    return true;
}
