// The rule of where the dispatcher can run guest code (see dispatch_reach.h).
#include "exec/dispatch_reach.h"

#include "exec/dispatch_decide_inline.h"

#include "core/dirty_ram.h"
#include "core/interrupts.h"
#include "core/le_bytes.h"
#include "core/memory.h"
#include "core/psx_inline.h"
#include "exec/dirty_ram_interp.h"
#include "exec/fntrace.h"
#include "exec/jump_stub.h"
#include "exec/psx_bios_backend.h"
#include "exec/psx_dispatch.h"

namespace {

// Decides whether a guest address can be dispatched and, beyond the inline RAM case, which
// back-end takes it. One region rule, reach_region_why_not, serves both the address-only question
// and the full decision, and answers with a reason text or null for yes. ROM addresses need a
// second question, whether a compiled row or a jump stub is there. RAM is read through the
// caller's view, while ROM words come from the loaded BIOS.
enum : uint32_t {
    REACH_EXP1_LO = 0x1F000000u,
    REACH_SCRATCH_LO = 0x1F800000u,
    REACH_SCRATCH_END = 0x1F800400u,
    REACH_IO_LO = 0x1F801000u,
    REACH_EXP2_LO = 0x1F802000u,
    REACH_EXP2_END = 0x1F804000u,
    REACH_EXP3_LO = 0x1FA00000u,
    REACH_EXP3_END = 0x1FC00000u,
    REACH_ROM_LO = 0x1FC00000u,
};

// KUSEG's first 512 MiB, KSEG0 and KSEG1 map the physical space.
bool reach_mapped_segment(uint32_t address) {
    // The top three bits name the 512 MiB segment: 0x80000000 gives 4 and 0xA0000000 gives 5,
    // while 0x20000000 gives 1 and is not mapped.
    const uint32_t seg = address >> 29;
    return seg == 0 || seg == 4 || seg == 5;
}

// A ROM word as the bus reads it; beyond the ROM it reads nothing (0).
uint32_t reach_rom_word(uint32_t address) {
    // An address below the ROM wraps to a huge offset and fails the size test. That test covers
    // only the first byte, so the address should be word-aligned.
    const uint32_t off = (address & 0x1FFFFFFFu) - REACH_ROM_LO;
    const uint8_t* rom = memory_get_bios_ptr();
    return rom && off < PSX_BIOS_SIZE ? le_get_u32(rom + off) : 0;
}

// A table row counts only with a function behind it; without one, or with no table at all, a jump
// stub can still make the address run.
bool reach_rom_runs(uint32_t address) {
    const PsxBiosDispatchTable* t = psx_bios_dispatch_table;
    const PsxBiosDispatchEntry* row = t ? psx_bios_table_find(t, psx_bios_fold_key(t, address)) : nullptr;
    if (row && row->fn) return true;
    return jump_stub_at(address, reach_rom_word).kind != JUMP_STUB_NONE;
}

// The rule but for which ROM words hold code; *rom set for a ROM address.
const char* reach_region_why_not(uint32_t address, bool* rom) {
    *rom = false;
    if (address == 0) return "address 0 is a return, not code";
    // Catches 0x200000, 0x400000 and 0x600000, whose home is 0. Address 0 has the same home, so it
    // is tested earlier to get its own reason.
    if (psx_dispatch_home(address) == 0) return "a mirror of address 0, which is a return";
    if (address & 3u) return "not on a word boundary";
    if (address >= 0xC0000000u) return "in KSEG2, where no memory is mapped";
    // What is left for this test is 0x20000000 to 0x7FFFFFFF, as KSEG2 was answered above.
    if (!reach_mapped_segment(address)) return "in KUSEG above 512 MiB, where no memory is mapped";
    const uint32_t phys = address & 0x1FFFFFFFu;
    if (phys < PSX_RAM_WINDOW_BYTES)
        return psx_dispatch_home(address) == PSX_EXC_SENTINEL ? "the exception sentinel, which is never run" : nullptr;
    // From here the limits rise, and each test relies on the earlier ones having failed. Physical
    // 0x1F800400 is past the scratchpad but below the I/O ports, so it falls in the gap between
    // them. Reordering the tests would give wrong reasons.
    if (phys < REACH_EXP1_LO) return "where no memory is mapped";
    if (phys < REACH_SCRATCH_LO) return "in expansion region 1, where no code runs";
    if (phys < REACH_SCRATCH_END) return "in the scratchpad, where no code runs";
    if (phys < REACH_IO_LO) return "where no memory is mapped";
    if (phys < REACH_EXP2_LO) return "in the I/O ports, where no code runs";
    if (phys < REACH_EXP2_END) return "in expansion region 2, where no code runs";
    if (phys < REACH_EXP3_LO) return "where no memory is mapped";
    if (phys < REACH_EXP3_END) return "in expansion region 3, where no code runs";
    // No wraparound is possible here, because anything below the ROM was answered above. Null
    // together with *rom means the region is right, but the caller must still ask what the ROM
    // holds there.
    if (phys - REACH_ROM_LO < PSX_BIOS_SIZE) {
        *rom = true;
        return nullptr;
    }
    return "where no memory is mapped";
}

}  // namespace

const char* psx_dispatch_why_not(uint32_t address) {
    bool rom = false;
    if (const char* why = reach_region_why_not(address, &rom)) return why;
    return rom && !reach_rom_runs(address) ? "in the BIOS ROM where no BIOS function is compiled" : nullptr;
}

int psx_dispatch_can_run(uint32_t address) { return psx_dispatch_why_not(address) == nullptr; }

// Leaves dispatching at its default of 0, so asking through this view does not trigger the text
// image check meant for the dispatcher.
PsxDispatchView psx_dispatch_live_view() { return PsxDispatchView{g_psx_ram, dirty_ram_bitmap_words(), 1}; }

uint32_t psx_dispatch_view_word(const PsxDispatchView& view, uint32_t address) {
    if (!reach_mapped_segment(address)) return 0;
    // Folds a mirror before the size test: 0x80200010 becomes 0x80000010, which reads offset 0x10
    // of the view's RAM.
    const uint32_t phys = psx_dispatch_home(address & ~3u) & 0x1FFFFFFFu;
    if (phys < PSX_RAM_SIZE) return view.ram ? le_get_u32(view.ram + phys) : 0;
    return reach_rom_word(address & ~3u);
}


PsxDispatchDecision psx_dispatch_decide_beyond_ram(const PsxDispatchView& view, uint32_t address, uint32_t home) {
    const PsxBiosDispatchTable* t = psx_bios_dispatch_table;
    // An aligned ROM address of a mapped segment passes the rule: the common
    // case after RAM goes straight to the ROM's questions.
    bool rom = (address & 0x1FFFFFFFu) - REACH_ROM_LO < PSX_BIOS_SIZE && (address & 3u) == 0 &&
               reach_mapped_segment(address);
    if (const char* why = rom ? nullptr : reach_region_why_not(address, &rom)) {
        // The sentinel keeps its own back-end but still carries a why, so callers that look only
        // at why treat it as not runnable.
        if (home == PSX_EXC_SENTINEL) return psx_decided(PSX_RUN_SENTINEL, home, psx_bios_fold_key(t, home), why);
        // A refused address is reported as it was given, not folded to its home.
        return psx_decided(PSX_RUN_NONE, address, psx_bios_fold_key(t, address), why);
    }
    // The rule accepts only RAM and ROM, so an accepted address that is not ROM is decided as RAM.
    if (!rom) return psx_decide_ram(view, home);
    const uint32_t key = psx_bios_fold_key(t, address);
    // Asks for the row before the stub, in the order reach_rom_runs uses, so both give the same
    // answer for a ROM address.
    const PsxBiosDispatchEntry* row = t ? psx_bios_table_find(t, key) : nullptr;
    if (row && row->fn) return psx_decided(PSX_RUN_BIOS_ROW, address, key, nullptr, row);
    if (jump_stub_at(address, reach_rom_word).kind != JUMP_STUB_NONE)
        return psx_decided(PSX_RUN_JUMP_STUB, address, key);
    return psx_decided(PSX_RUN_NONE, address, key, "in the BIOS ROM where no BIOS function is compiled");
}

PsxDispatchDecision psx_dispatch_decide(const PsxDispatchView& view, uint32_t address) {
    return psx_dispatch_decide_inline(view, address);
}

// The returning key and a jump stub have no why and count as taken; the sentinel and the trap have
// one.
const char* psx_dispatch_refusal(const PsxDispatchView& view, uint32_t address) {
    return psx_dispatch_decide(view, address).why;
}

// The answer holds only for the moment, as it depends on what RAM and its written pages contain
// now.
int psx_dispatch_runs_live(uint32_t address) { return psx_dispatch_decide(psx_dispatch_live_view(), address).why == nullptr; }
