// The rule of where the dispatcher can run guest code (see dispatch_reach.h).
#include "exec/dispatch_reach.h"

#include "core/interrupts.h"
#include "core/le_bytes.h"
#include "core/memory.h"
#include "exec/jump_stub.h"
#include "exec/psx_bios_backend.h"

namespace {

enum : uint32_t {
    REACH_RAM_WINDOW = 0x800000u,  // 2 MiB and three mirrors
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
    if (phys < REACH_RAM_WINDOW)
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

