// The rule of where the dispatcher can run guest code (see dispatch_reach.h).
#include "exec/dispatch_reach.h"

#include "core/dirty_ram.h"
#include "core/interrupts.h"
#include "core/le_bytes.h"
#include "core/memory.h"
#include "exec/dirty_ram_interp.h"
#include "exec/jump_stub.h"
#include "exec/psx_bios_backend.h"

namespace {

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
    const uint32_t seg = address >> 29;
    return seg == 0 || seg == 4 || seg == 5;
}

// A ROM word as the bus reads it; beyond the ROM it reads nothing (0).
uint32_t reach_rom_word(uint32_t address) {
    const uint32_t off = (address & 0x1FFFFFFFu) - REACH_ROM_LO;
    const uint8_t* rom = memory_get_bios_ptr();
    return rom && off < PSX_BIOS_SIZE ? le_get_u32(rom + off) : 0;
}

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
    if (psx_dispatch_home(address) == 0) return "a mirror of address 0, which is a return";
    if (address & 3u) return "not on a word boundary";
    if (address >= 0xC0000000u) return "in KSEG2, where no memory is mapped";
    if (!reach_mapped_segment(address)) return "in KUSEG above 512 MiB, where no memory is mapped";
    const uint32_t phys = address & 0x1FFFFFFFu;
    if (phys < PSX_RAM_WINDOW_BYTES)
        return psx_dispatch_home(address) == PSX_EXC_SENTINEL ? "the exception sentinel, which is never run" : nullptr;
    if (phys < REACH_EXP1_LO) return "where no memory is mapped";
    if (phys < REACH_SCRATCH_LO) return "in expansion region 1, where no code runs";
    if (phys < REACH_SCRATCH_END) return "in the scratchpad, where no code runs";
    if (phys < REACH_IO_LO) return "where no memory is mapped";
    if (phys < REACH_EXP2_LO) return "in the I/O ports, where no code runs";
    if (phys < REACH_EXP2_END) return "in expansion region 2, where no code runs";
    if (phys < REACH_EXP3_LO) return "where no memory is mapped";
    if (phys < REACH_EXP3_END) return "in expansion region 3, where no code runs";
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

int psx_dispatch_region_can_run(uint32_t address) {
    bool rom = false;
    return reach_region_why_not(address, &rom) == nullptr;
}

PsxDispatchView psx_dispatch_live_view() { return PsxDispatchView{g_psx_ram, dirty_ram_bitmap_words()}; }

uint32_t psx_dispatch_view_word(const PsxDispatchView& view, uint32_t address) {
    if (!reach_mapped_segment(address)) return 0;
    const uint32_t phys = psx_dispatch_home(address & ~3u) & 0x1FFFFFFFu;
    if (phys < PSX_RAM_SIZE) return view.ram ? le_get_u32(view.ram + phys) : 0;
    return reach_rom_word(address & ~3u);
}

const char* psx_dispatch_refusal(const PsxDispatchView& view, uint32_t address) {
    bool rom = false;
    if (const char* why = reach_region_why_not(address, &rom)) return why;
    if (rom) return reach_rom_runs(address) ? nullptr : "in the BIOS ROM where no BIOS function is compiled";
    const uint32_t home = psx_dispatch_home(address), phys = home & 0x1FFFFFFFu;
    const auto word = [&view](uint32_t a) { return psx_dispatch_view_word(view, a); };
    if ((phys == 0xA0u || phys == 0xB0u || phys == 0xC0u) &&
        psx_vector_stub_words(word(home), word(home + 4), word(home + 8), word(home + 12)))
        return nullptr;
    const bool interprets = dirty_ram_interprets(view.written, home);
    if (interprets && !interp_word_refusal(word(home))) return nullptr;
    const uint32_t key = psx_bios_fold_key(psx_bios_dispatch_table, home);
    if (psx_bios_row_that_runs(view.ram, key) || key == PSX_DISPATCH_RETURNING_KEY) return nullptr;
    if (jump_stub_at(home, word).kind != JUMP_STUB_NONE) return nullptr;
    return interprets ? "at a RAM word the interpreter does not run, where no BIOS function is compiled"
                      : "on a RAM page never written, outside the game's text, where no BIOS function is compiled";
}
