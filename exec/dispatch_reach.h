// Where the dispatcher can run guest code, and which of its back-ends runs it.
// One decision (psx_dispatch_decide) says it, about a given machine: the
// dispatcher switches on its answer for the live machine at every transfer,
// the exception return asks it of the pc it resumes at, and a save state is
// held to it, on its RAM and written pages as staged, so a state is taken only
// where the run can go on. Its first question is the address rule below.
#pragma once
#include <cstdint>

#include "core/interrupts.h"
#include "core/kernel_bless.h"
#include "exec/psx_bios_backend.h"

// 1 when the dispatcher runs code at address, 0 when it does not: it traps,
// or the address is one of the pc word's two values that are not code (0, a
// return, and the exception sentinel, which the modified-RAM dispatch takes).
// Code runs
// - at a word-aligned address (a misaligned one is the misaligned-target trap);
// - in KUSEG's first 512 MiB, KSEG0 or KSEG1 (KUSEG above, and KSEG2, map no
//   memory to fetch from);
// - in RAM, its 2 MiB or one of the three mirrors up to 8 MiB (a mirror runs
//   as the RAM it mirrors, psx_dispatch_home; the mirrors of 0 stand for the
//   return and run nothing);
// - or in the BIOS ROM where the BIOS table has a row or the ROM holds a jump
//   stub (nothing interprets the ROM).
// The scratchpad, I/O ports, expansion regions and unmapped holes hold no
// code the dispatcher runs. Within RAM the back-end that takes an address
// depends on what the RAM holds when it is dispatched (its written pages, its
// words, the kernel copy), which an address alone cannot tell: the whole
// decision below answers for a given machine.
int psx_dispatch_can_run(uint32_t address);

// Why address cannot be run ("in the scratchpad, where no code runs"), or
// null when it can.
const char* psx_dispatch_why_not(uint32_t address);

enum : uint32_t { PSX_RAM_WINDOW_BYTES = 0x800000u };  // RAM's 2 MiB and its three mirrors

// The address a RAM mirror stands for: the same offset in the first 2 MiB, in
// the same segment (KUSEG's first 512 MiB, KSEG0, KSEG1). Any other address is
// its own. Inline: the dispatcher asks it for every guest call.
inline uint32_t psx_dispatch_home(uint32_t address) {
    const uint32_t seg = address >> 29;
    const bool mapped = seg == 0 || seg == 4 || seg == 5;
    if (!mapped || (address & 0x1FFFFFFFu) >= PSX_RAM_WINDOW_BYTES) return address;
    return address & ~0x600000u;
}

// The rule's answer for the common case, asked before the whole rule: an
// aligned RAM address of a mapped segment whose home is neither the return
// (0) nor the sentinel runs. 0 means "ask the whole rule".
inline int psx_dispatch_ram_runs(uint32_t address, uint32_t home) {
    const uint32_t seg = address >> 29;
    return (address & 3u) == 0 && (seg == 0 || seg == 4 || seg == 5) &&
           (address & 0x1FFFFFFFu) < PSX_RAM_WINDOW_BYTES && home != 0 && home != PSX_EXC_SENTINEL;
}

// The machine a decision is asked about: its RAM (PSX_RAM_SIZE bytes) and the
// page bitmap of the pages written in it. The dispatcher's back-ends ask about
// the live machine as they run; a save state is asked about as staged, before
// any of it is applied.
struct PsxDispatchView {
    const uint8_t* ram;
    const uint32_t* written;
    // 1 for the live machine: a generated function of the game's text, which
    // holds its code to the text image in the live RAM, is asked too where
    // the interpreter refuses the word (a staged machine is held to the
    // interpreter alone).
    int live = 0;
    // 1 only for the dispatcher's own question about the live machine: which
    // of two back-ends that both take a shell address runs it then reads the
    // text image's check, which notes what it finds. Any other asker gets the
    // same why without it (the order it settles changes no refusal).
    int dispatching = 0;
};
PsxDispatchView psx_dispatch_live_view();

// The word at address as view holds it: RAM (any mirror) or the BIOS ROM; 0
// anywhere else.
uint32_t psx_dispatch_view_word(const PsxDispatchView& view, uint32_t address);

// The back-end that takes an address, in the order the dispatcher asks them.
enum PsxRunBy : uint8_t {
    PSX_RUN_NONE,           // none: the unknown-address trap (which returns at 0)
    PSX_RUN_SENTINEL,       // the exception sentinel: the modified-RAM dispatch ends the delivery
    PSX_RUN_VECTOR_STUB,    // a kernel vector stub, run inline
    PSX_RUN_MODIFIED_RAM,   // the modified-RAM dispatch: a generated function, a native overlay or the interpreter
    PSX_RUN_BIOS_ROW,       // a compiled BIOS function (in ROM, the kernel copy or the shell copy)
    PSX_RUN_RETURNING_KEY,  // the trap's key that returns at once
    PSX_RUN_JUMP_STUB,      // a jump stub, which the trap follows
};

struct PsxDispatchDecision {
    PsxRunBy by;
    // Why no code runs there (by NONE or SENTINEL), or null.
    const char* why;
    // The address the back-end is sent: a RAM mirror's home, an address the
    // address rule refuses as it was given.
    uint32_t home;
    // The BIOS table's key of home, and for PSX_RUN_BIOS_ROW its row.
    uint32_t key;
    const PsxBiosDispatchEntry* row;
};

// The dispatcher's whole decision about address on the machine view, made of
// the back-ends' own tests: the address rule above; in the ROM the BIOS table,
// then a jump stub; in RAM the kernel vector stubs, the modified-RAM dispatch
// where it is asked first (a written page of the game's text, the shell copy
// once the game has started), the BIOS table (a kernel row only while its body
// is the ROM's), the modified-RAM dispatch (a word-aligned address on a
// written page or in the game's text whose word the interpreter runs:
// dirty_ram_interprets, interp_word_refusal), and the trap's own ways out (the
// returning key, a jump stub). The game's compiled functions and the native
// overlays take only addresses the interpreter takes too, in the text and the
// overlay region (on the live machine a compiled function of the text also
// takes a first word the interpreter refuses); the BIOS high-level hook, when
// it is on, only the vector and shell entries, which the stubs, the
// interpreter and the BIOS table take as well.
PsxDispatchDecision psx_dispatch_decide(const PsxDispatchView& view, uint32_t address);

// The decision's why: null when one of the back-ends takes the address.
const char* psx_dispatch_refusal(const PsxDispatchView& view, uint32_t address);

// 1 when a back-end takes address on the live machine: the pc an exception
// returns to is held to it.
int psx_dispatch_runs_live(uint32_t address);

// The kernel vector stub of 0xA0, 0xB0 and 0xC0: LUI t0 / ADDIU t0, t0 / JR t0
// / NOP. The dispatcher runs these words inline.
inline bool psx_vector_stub_words(uint32_t w0, uint32_t w1, uint32_t w2, uint32_t w3) {
    return (w0 & 0xFFFF0000u) == 0x3C080000u && (w1 & 0xFFFF0000u) == 0x25080000u && w2 == 0x01000008u && w3 == 0;
}

// The BIOS table's row that runs key on a machine whose RAM is ram, or null:
// no row, or a kernel row whose body in that RAM is no longer the ROM copy it
// was compiled from.
inline const PsxBiosDispatchEntry* psx_bios_row_that_runs(const uint8_t* ram, uint32_t key) {
    const PsxBiosDispatchTable* t = psx_bios_dispatch_table;
    const PsxBiosDispatchEntry* row = psx_bios_table_find(t, key);
    if (!row || !row->fn) return nullptr;
    if (key - t->kernel_ram_lo < t->kernel_size && !psx_kernel_bless_dispatchable_in(ram, key)) return nullptr;
    return row;
}

// The key the unknown-address trap returns from at once, recording nothing.
enum : uint32_t { PSX_DISPATCH_RETURNING_KEY = 0xE10u };
