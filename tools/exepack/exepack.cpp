/*
 * Turns the bytes of a linked ELF file into a PS-X EXE held in memory. exepack_elf_to_exe checks
 * the file header, has read_segments gather the loadable segments, and works out from them the
 * loaded range and the zero-filled tail. It then fills the EXE header, with gp from find_gp, and
 * copies the segments behind it at their distance from the lowest loaded address. The finished
 * buffer must pass the EXE parser before the caller receives it. Failures are reported as a
 * message and false, except a missing _gp, which just gives 0.
 */
#include "tools/exepack/exepack.h"

#include <algorithm>
#include <cstring>

#include "exec/ps1_exe_parser.h"

namespace {

constexpr uint32_t k_sector = 2048;
constexpr uint32_t k_ram_lo = 0x80000000u;
constexpr uint32_t k_user_lo = 0x80010000u;  // below lies the kernel area
constexpr uint32_t k_ram_hi = 0x80200000u;
constexpr uint32_t k_pt_load = 1;
constexpr uint32_t k_sht_symtab = 2;

// Little-endian reads that fail instead of running past the file.
struct ElfView {
    const std::vector<uint8_t>& bytes;
    // Subtracts from the size instead of adding offset and length, so that no sum can wrap.
    bool fits(uint64_t offset, uint64_t len) const { return offset <= bytes.size() && len <= bytes.size() - offset; }
    // This read and u32 do no range check of their own: the caller must have proved the range with
    // fits first.
    uint32_t u16(uint64_t o) const { return bytes[o] | (bytes[o + 1] << 8); }
    uint32_t u32(uint64_t o) const {
        return static_cast<uint32_t>(bytes[o]) | (static_cast<uint32_t>(bytes[o + 1]) << 8) |
               (static_cast<uint32_t>(bytes[o + 2]) << 16) | (static_cast<uint32_t>(bytes[o + 3]) << 24);
    }
};

struct Segment {
    // Once read_segments has accepted a segment, filesz is at most memsz; the bytes between the
    // two are zero-filled memory.
    uint32_t offset, vaddr, filesz, memsz;
};

std::string hex(uint32_t v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%08X", v);
    return buf;
}

// Relies on the caller having checked that the 52-byte ELF header is present. Any bad segment
// fails the whole file.
bool read_segments(const ElfView& elf, std::vector<Segment>& out, std::string& error) {
    uint32_t phoff = elf.u32(28), phentsize = elf.u16(42), phnum = elf.u16(44);
    // The table size is computed in 64 bits so that a large entry count cannot wrap past the
    // check. Entries under 32 bytes are too short for an ELF32 program header.
    if (phnum == 0 || phentsize < 32 || !elf.fits(phoff, static_cast<uint64_t>(phentsize) * phnum)) {
        error = "program headers missing or outside the file";
        return false;
    }
    for (uint32_t i = 0; i < phnum; ++i) {
        uint64_t ph = phoff + static_cast<uint64_t>(i) * phentsize;
        if (elf.u32(ph) != k_pt_load || elf.u32(ph + 20) == 0) continue;
        Segment s{elf.u32(ph + 4), elf.u32(ph + 8), elf.u32(ph + 16), elf.u32(ph + 20)};
        if (s.filesz > s.memsz || !elf.fits(s.offset, s.filesz)) {
            error = "segment " + std::to_string(i) + " lies outside the file";
            return false;
        }
        // The end is summed in 64 bits, since an address near 0xFFFFFFFF would wrap and look low.
        // An end of exactly 0x80200000 is still accepted.
        if (s.vaddr < k_ram_lo || static_cast<uint64_t>(s.vaddr) + s.memsz > k_ram_hi) {
            error = "segment " + std::to_string(i) + " at " + hex(s.vaddr) + " is not inside KSEG0 RAM";
            return false;
        }
        out.push_back(s);
    }
    return true;
}

// The value of the symbol _gp, or 0.
uint32_t find_gp(const ElfView& elf) {
    uint32_t shoff = elf.u32(32), shentsize = elf.u16(46), shnum = elf.u16(48);
    if (shentsize < 40 || !elf.fits(shoff, static_cast<uint64_t>(shentsize) * shnum)) return 0;
    for (uint32_t i = 0; i < shnum; ++i) {
        uint64_t sh = shoff + static_cast<uint64_t>(i) * shentsize;
        if (elf.u32(sh + 4) != k_sht_symtab) continue;
        uint32_t sym_off = elf.u32(sh + 16), sym_size = elf.u32(sh + 20), link = elf.u32(sh + 24);
        // The link must name a section inside the header table checked above, because the string
        // table's header is read from there without another check.
        if (link >= shnum || !elf.fits(sym_off, sym_size)) return 0;
        uint64_t str_sh = shoff + static_cast<uint64_t>(link) * shentsize;
        uint32_t str_off = elf.u32(str_sh + 16), str_size = elf.u32(str_sh + 20);
        if (!elf.fits(str_off, str_size)) return 0;
        for (uint64_t s = sym_off; s + 16 <= static_cast<uint64_t>(sym_off) + sym_size; s += 16) {
            uint32_t name = elf.u32(s);
            // Four bytes are compared, the closing zero included, so "_gp_disp" does not match.
            // The length test keeps the comparison inside the string table.
            if (name < str_size && str_size - name >= 4 && std::memcmp(&elf.bytes[str_off + name], "_gp", 4) == 0)
                return elf.u32(s + 4);
        }
    }
    return 0;
}

}  // namespace

bool exepack_elf_to_exe(const std::vector<uint8_t>& bytes, const ExepackOptions& options, std::vector<uint8_t>& exe,
                        std::string& error) {
    ElfView elf{bytes};
    static const uint8_t k_ident[] = {0x7F, 'E', 'L', 'F', 1, 1};  // 32-bit, little-endian
    // The 52 bytes cover every fixed header offset read later, up to the section count at 48.
    if (!elf.fits(0, 52) || std::memcmp(bytes.data(), k_ident, sizeof k_ident) != 0) {
        error = "not a 32-bit little-endian ELF file";
        return false;
    }
    if (elf.u16(16) != 2 || elf.u16(18) != 8) {
        error = "not an executable MIPS ELF file";
        return false;
    }
    std::vector<Segment> segs;
    if (!read_segments(elf, segs, error)) return false;

    uint32_t lo = 0xFFFFFFFFu, file_hi = 0, mem_hi = 0;
    for (const Segment& s : segs) {
        // Only segments with file bytes move lo and file_hi, while mem_hi follows all of them. The
        // comma puts both updates under the one condition.
        if (s.filesz) lo = std::min(lo, s.vaddr), file_hi = std::max(file_hi, s.vaddr + s.filesz);
        mem_hi = std::max(mem_hi, s.vaddr + s.memsz);
    }
    if (file_hi == 0) {
        error = "no loadable data";
        return false;
    }
    if (lo < k_user_lo) {
        error = "loaded data at " + hex(lo) + " lies in the kernel area below 0x80010000";
        return false;
    }
    // The header can describe one BSS range, and it starts at file_hi, so zero-filled memory below
    // the loaded data could not be expressed.
    for (const Segment& s : segs) {
        if (s.vaddr < lo) {
            error = "zero-filled segment at " + hex(s.vaddr) + " lies below the loaded data";
            return false;
        }
    }
    // Rounds up to whole sectors: 2,049 loaded bytes give (2049 + 2047) / 2048 = 2 sectors, or
    // 4,096 bytes.
    uint32_t size = (file_hi - lo + k_sector - 1) / k_sector * k_sector;
    if (static_cast<uint64_t>(lo) + size > k_ram_hi) {
        error = "loaded data padded to whole sectors runs past the end of RAM";
        return false;
    }
    uint32_t entry = elf.u32(24);
    if (entry < lo || entry >= file_hi) {
        error = "entry point " + hex(entry) + " lies outside the loaded data";
        return false;
    }

    Vandrel::PS1ExeHeader h;
    std::memcpy(h.bytes.data(), "PS-X EXE", 8);
    h.set_word(Vandrel::PS1ExeHeader::k_off_pc, entry);
    h.set_word(Vandrel::PS1ExeHeader::k_off_gp, find_gp(elf));
    h.set_word(Vandrel::PS1ExeHeader::k_off_load, lo);
    h.set_word(Vandrel::PS1ExeHeader::k_off_size, size);
    // With file_hi 0x80012345 and mem_hi 0x80013000, BSS starts at 0x80012345 and is 0xCBB bytes
    // long.
    if (mem_hi > file_hi) {
        h.set_word(Vandrel::PS1ExeHeader::k_off_bss_addr, file_hi);
        h.set_word(Vandrel::PS1ExeHeader::k_off_bss_size, mem_hi - file_hi);
    }
    h.set_word(Vandrel::PS1ExeHeader::k_off_stack_base, options.stack_base);

    // Starting from zeros fills the gaps between segments and the padding of the last sector.
    std::vector<uint8_t> out(Vandrel::k_ps1_exe_header_size + size, 0);
    std::memcpy(out.data(), h.bytes.data(), h.bytes.size());
    for (const Segment& s : segs)
        if (s.filesz)
            std::memcpy(&out[Vandrel::k_ps1_exe_header_size + (s.vaddr - lo)], &bytes[s.offset], s.filesz);

    std::string check;
    if (!Vandrel::PS1ExeParser::parse_buffer(out, check)) {
        error = "packed EXE fails validation: " + check;
        return false;
    }
    // Assigned only after every check has passed, so a failed call leaves the caller's exe as it
    // was.
    exe = std::move(out);
    return true;
}
