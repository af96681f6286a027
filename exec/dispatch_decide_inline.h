// The dispatcher's decision (psx_dispatch_decide, dispatch_reach.h) in the
// form the dispatcher itself compiles in: it asks it at every transfer, so its
// RAM part is inline there; every other asker calls psx_dispatch_decide, which
// is this same code. Private to exec/.
#pragma once
#include <cstdint>

#include "core/dirty_ram.h"
#include "core/le_bytes.h"
#include "core/psx_inline.h"
#include "exec/dirty_ram_interp.h"
#include "exec/dispatch_reach.h"
#include "exec/fntrace.h"
#include "exec/jump_stub.h"
#include "exec/psx_bios_backend.h"
#include "exec/psx_dispatch.h"

inline PsxDispatchDecision psx_decided(PsxRunBy by, uint32_t home, uint32_t key, const char* why = nullptr,
                                       const PsxBiosDispatchEntry* row = nullptr) {
    return PsxDispatchDecision{by, why, home, key, row};
}

// In the shell copy, for the dispatcher: once the game has started, or
// before, where the executable's code already sits on it.
[[gnu::noinline]] inline bool psx_decide_shell_first(uint32_t phys, bool text) {
    if (fntrace_is_game_started()) {
        dirty_ram_text_native_ok(phys);  // re-checks the page; the answer does not matter here
        return true;
    }
    return text && dirty_ram_text_native_ok(phys);
}

// Whether the modified-RAM dispatch is asked before the BIOS table: a written
// page of the game's text (the game changed its code there), and the shell
// copy as above.
inline bool psx_decide_modified_ram_first(const PsxDispatchView& view, uint32_t phys, bool text, bool written) {
    const PsxBiosDispatchTable* t = psx_bios_dispatch_table;
    if (view.dispatching && t && phys - t->shell_ram_lo < t->shell_size && psx_decide_shell_first(phys, text))
        return true;
    return text && written;
}

// Where neither the modified-RAM dispatch nor a BIOS row takes home: the
// trap's ways out, or why nothing runs.
[[gnu::cold, gnu::noinline]] inline PsxDispatchDecision psx_decide_ram_untaken(const PsxDispatchView& view,
                                                                              uint32_t home, uint32_t key,
                                                                              bool interprets) {
    if (key == PSX_DISPATCH_RETURNING_KEY) return psx_decided(PSX_RUN_RETURNING_KEY, home, key);
    const auto word = [&view](uint32_t a) { return psx_dispatch_view_word(view, a); };
    if (jump_stub_at(home, word).kind != JUMP_STUB_NONE) return psx_decided(PSX_RUN_JUMP_STUB, home, key);
    return psx_decided(PSX_RUN_NONE, home, key,
                       interprets ? "at a RAM word the interpreter does not run, where no BIOS function is compiled"
                                  : "on a RAM page never written, outside the game's text, where no BIOS function is "
                                    "compiled");
}

// The decision at a word-aligned RAM address of the first 2 MiB (home).
inline PsxDispatchDecision psx_decide_ram(const PsxDispatchView& view, uint32_t home) {
    const uint32_t phys = home & 0x1FFFFFFFu;
    const auto ram_word = [&view](uint32_t at) { return view.ram ? le_get_u32(view.ram + at) : 0u; };
    // The vectors lie below the shell copy: their key is their offset.
    if ((phys == 0xA0u || phys == 0xB0u || phys == 0xC0u) &&
        psx_vector_stub_words(ram_word(phys), ram_word(phys + 4), ram_word(phys + 8), ram_word(phys + 12)))
        return psx_decided(PSX_RUN_VECTOR_STUB, home, phys);
    const uint32_t key = psx_bios_fold_key(psx_bios_dispatch_table, home);
    // The modified-RAM dispatch's own test (dirty_ram_interprets) of an aligned address.
    const bool text = psx_game_address_in_text(phys), written = dirty_ram_is_dirty_in(view.written, phys);
    const bool interprets = text || written;
    const bool runs =
        interprets && (!interp_word_refusal(ram_word(phys)) || (view.live && psx_game_text_native_ok(home)));
    if (runs && psx_decide_modified_ram_first(view, phys, text, written))
        return psx_decided(PSX_RUN_MODIFIED_RAM, home, key);
    if (const PsxBiosDispatchEntry* row = psx_bios_row_that_runs(view.ram, key))
        return psx_decided(PSX_RUN_BIOS_ROW, home, key, nullptr, row);
    if (runs) return psx_decided(PSX_RUN_MODIFIED_RAM, home, key);
    return psx_decide_ram_untaken(view, home, key, interprets);
}

// The rest of the decision: the address rule's refusals, the sentinel, the ROM.
PsxDispatchDecision psx_dispatch_decide_beyond_ram(const PsxDispatchView& view, uint32_t address, uint32_t home);

inline PsxDispatchDecision psx_dispatch_decide_inline(const PsxDispatchView& view, uint32_t address) {
    const uint32_t home = psx_dispatch_home(address);
    if (PSX_LIKELY(psx_dispatch_ram_runs(address, home))) return psx_decide_ram(view, home);
    return psx_dispatch_decide_beyond_ram(view, address, home);
}
