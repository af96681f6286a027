// Packs an executable little-endian MIPS ELF (linked for KSEG0 RAM) into a
// PS-X EXE: the loaded bytes from the lowest to the highest file-backed address,
// padded to whole 2048-byte sectors, behind a header that names the entry
// point, gp (the symbol _gp, 0 without it), the zero-filled tail as BSS and
// the initial stack.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct ExepackOptions {
    uint32_t stack_base = 0x801FFFF0u;
};

// False with a message in error when the ELF cannot be packed.
bool exepack_elf_to_exe(const std::vector<uint8_t>& elf, const ExepackOptions& options, std::vector<uint8_t>& exe,
                        std::string& error);
