// Reads the little-endian 32-bit MIPS ELF files our guest builds produce:
// loadable segments (with the address they run at and the one they are
// stored at) and the symbol table.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace gencode {

struct ElfSegment {
    uint32_t vaddr = 0;  // where the bytes run
    uint32_t paddr = 0;  // where they are stored (differs for code copied at run time)
    uint32_t memsz = 0;
    std::vector<uint8_t> data;  // file bytes (filesz), the rest of memsz is zero
    bool exec = false;
};

struct ElfSymbol {
    std::string name;
    uint32_t value = 0;
    uint32_t size = 0;
    bool func = false;
    bool global = false;
};

struct ElfImage {
    uint32_t entry = 0;
    std::vector<ElfSegment> segments;
    std::vector<ElfSymbol> symbols;
    std::vector<std::pair<uint32_t, uint32_t>> exec_sections;  // [start, end) of executable sections

    // The word at run address addr of an executable section; false when outside.
    bool read_word(uint32_t addr, uint32_t* out) const;
    // The symbol of that name, or null.
    const ElfSymbol* find(const std::string& name) const;
    // Stored address of run address addr (the same when the code is not copied).
    uint32_t stored_address(uint32_t addr) const;
};

// Throws std::runtime_error naming the file and the problem.
ElfImage load_elf(const std::string& path);

}  // namespace gencode
