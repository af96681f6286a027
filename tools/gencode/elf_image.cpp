/*
 * Reads an ELF file whole and turns it into an ElfImage that answers questions about guest
 * addresses. load_elf fetches the bytes and calls parse, which takes the segments from the program
 * headers, then the executable ranges and symbols from the section headers. Reads through rd16 and
 * rd32 are bounds-checked and throw, and load_elf puts the path in front of the message. The image
 * keeps its own copies, so its lookups no longer need the file.
 */
#include "tools/gencode/elf_image.h"

#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace gencode {
namespace {

uint32_t rd32(const std::vector<uint8_t>& f, size_t off) {
    if (off + 4 > f.size()) throw std::runtime_error("truncated");
    return (uint32_t)f[off] | ((uint32_t)f[off + 1] << 8) | ((uint32_t)f[off + 2] << 16) | ((uint32_t)f[off + 3] << 24);
}

uint16_t rd16(const std::vector<uint8_t>& f, size_t off) {
    if (off + 2 > f.size()) throw std::runtime_error("truncated");
    return (uint16_t)(f[off] | (f[off + 1] << 8));
}

// Fills img as it goes, so a throw leaves it half filled; load_elf then drops it with the
// exception.
void parse(const std::vector<uint8_t>& f, ElfImage& img) {
    if (f.size() < 52 || std::memcmp(f.data(), "\x7f" "ELF", 4) != 0) throw std::runtime_error("not an ELF file");
    if (f[4] != 1 || f[5] != 1) throw std::runtime_error("not a little-endian 32-bit ELF");
    if (rd16(f, 18) != 8) throw std::runtime_error("not a MIPS ELF");
    img.entry = rd32(f, 24);
    uint32_t phoff = rd32(f, 28), shoff = rd32(f, 32);
    uint16_t phentsize = rd16(f, 42), phnum = rd16(f, 44);
    uint16_t shentsize = rd16(f, 46), shnum = rd16(f, 48);
    for (uint32_t i = 0; i < phnum; i++) {
        size_t p = (size_t)phoff + (size_t)i * phentsize;
        if (rd32(f, p) != 1) continue;  // PT_LOAD
        ElfSegment s;
        uint32_t off = rd32(f, p + 4), filesz = rd32(f, p + 16);
        s.vaddr = rd32(f, p + 8);
        s.paddr = rd32(f, p + 12);
        s.memsz = rd32(f, p + 20);
        s.exec = (rd32(f, p + 24) & 1) != 0;
        // Besides staying in the file, the stored bytes may not exceed memsz, since read_word
        // takes memsz as the segment's extent.
        if ((size_t)off + filesz > f.size() || filesz > s.memsz) throw std::runtime_error("segment outside the file");
        s.data.assign(f.begin() + off, f.begin() + off + filesz);
        img.segments.push_back(std::move(s));
    }
    for (uint32_t i = 0; i < shnum; i++) {
        size_t sh = (size_t)shoff + (size_t)i * shentsize;
        uint32_t type = rd32(f, sh + 4), flags = rd32(f, sh + 8);
        if (type == 1 && (flags & 4) && (flags & 2)) {  // PROGBITS, ALLOC + EXECINSTR
            uint32_t addr = rd32(f, sh + 12), size = rd32(f, sh + 20);
            if (size) img.exec_sections.push_back({addr, addr + size});
        }
        if (type != 2) continue;  // SYMTAB
        uint32_t off = rd32(f, sh + 16), size = rd32(f, sh + 20), link = rd32(f, sh + 24);
        size_t strsh = (size_t)shoff + (size_t)link * shentsize;
        uint32_t stroff = rd32(f, strsh + 16), strsize = rd32(f, strsh + 20);
        if ((size_t)off + size > f.size() || (size_t)stroff + strsize > f.size()) throw std::runtime_error("symbols outside the file");
        // Starts at the second entry, because entry 0 of an ELF symbol table is the reserved null
        // symbol.
        for (uint32_t e = 16; e + 16 <= size; e += 16) {
            size_t q = (size_t)off + e;
            uint32_t name = rd32(f, q);
            if (name >= strsize) continue;
            ElfSymbol sym;
            const char* str = (const char*)f.data() + stroff + name;
            // The length is capped at the end of the string table, so a name without a closing
            // zero cannot run on into other data.
            sym.name.assign(str, strnlen(str, strsize - name));
            sym.value = rd32(f, q + 4);
            sym.size = rd32(f, q + 8);
            uint8_t info = f[q + 12];
            uint16_t shndx = rd16(f, q + 14);
            sym.func = (info & 15) == 2;
            // Any binding but local counts as global, weak symbols included.
            sym.global = (info >> 4) != 0;
            if (sym.name.empty() || shndx == 0 || (info & 15) > 2) continue;  // undefined, sections, files
            img.symbols.push_back(std::move(sym));
        }
    }
}

}  // namespace

bool ElfImage::read_word(uint32_t addr, uint32_t* out) const {
    for (const ElfSegment& s : segments) {
        // Considers every segment, whether executable or not, and wants all four bytes inside
        // memsz. Bytes past the stored data read as zero: with 6 stored bytes and a memsz of 8,
        // the word at offset 4 has two file bytes and two zeros.
        if (addr < s.vaddr || addr - s.vaddr + 4 > s.memsz) continue;
        uint32_t o = addr - s.vaddr, w = 0;
        for (uint32_t k = 0; k < 4; k++)
            if (o + k < s.data.size()) w |= (uint32_t)s.data[o + k] << (8 * k);
        *out = w;
        return true;
    }
    return false;
}

const ElfSymbol* ElfImage::find(const std::string& name) const {
    // The first match in table order wins when names repeat. The pointer goes into the symbols
    // vector and is valid only while that is unchanged.
    for (const ElfSymbol& s : symbols)
        if (s.name == name) return &s;
    return nullptr;
}

uint32_t ElfImage::stored_address(uint32_t addr) const {
    // For a segment run at 0x80100000 and stored at 0x80020000, address 0x80100010 gives
    // 0x80020010. An address in no segment comes back unchanged.
    for (const ElfSegment& s : segments)
        if (addr >= s.vaddr && addr - s.vaddr < s.memsz) return s.paddr + (addr - s.vaddr);
    return addr;
}

ElfImage load_elf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error(path + ": cannot open");
    std::vector<uint8_t> f((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ElfImage img;
    try {
        parse(f, img);
    } catch (const std::runtime_error& e) {
        throw std::runtime_error(path + ": " + e.what());
    }
    return img;
}

}  // namespace gencode
