/*
 * Checks the conversion of a MIPS ELF file into a PS1 executable, with input built in memory so
 * that no cross compiler is needed. The tests describe a program in an ElfLayout, make_elf turns
 * it into file bytes, and exepack_elf_to_exe converts those. Accepted output is read back through
 * PS1ExeParser, so the packer and the parser have to agree on the header. Refused input has to
 * give an exact message and leave the output empty.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "exec/ps1_exe_parser.h"
#include "tools/exepack/exepack.h"

namespace {

// The length of data becomes the size in the file and memsz the size in memory; the surplus is
// bss. 0x10 bytes of data with a memsz of 0x210 ask for 0x200 zeroed bytes, and empty data makes a
// segment of bss alone.
struct ElfSegment {
    uint32_t vaddr;
    std::vector<uint8_t> data;
    uint32_t memsz;
    uint32_t type = 1;  // PT_LOAD
};

// Apart from the empty segment list, the defaults give a header the packer accepts, so a refusal
// case changes just the fields it is about. A test that moves its first segment has to move entry
// too, unless a bad entry is wanted.
struct ElfLayout {
    uint32_t entry = 0x80010000;
    std::vector<ElfSegment> segments;
    bool with_gp = false;
    uint32_t gp = 0;
    uint16_t machine = 8;  // MIPS
    uint8_t data_order = 1;  // little-endian
};

// Writes the low byte first whatever the host's byte order. Nothing is bounds-checked: b must
// already reach past the last byte written, which is why make_elf resizes before it fills in
// fields.
void put16(std::vector<uint8_t>& b, size_t off, uint32_t v) {
    b[off] = static_cast<uint8_t>(v), b[off + 1] = static_cast<uint8_t>(v >> 8);
}
void put32(std::vector<uint8_t>& b, size_t off, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[off + i] = static_cast<uint8_t>(v >> (8 * i));
}

// An executable ELF32 in the layout the cross linker writes: program headers,
// segment bytes, and (for gp) a symbol table with its string table.
std::vector<uint8_t> make_elf(const ElfLayout& s) {
    // The ELF header and the program header table are reserved first, so appended segment bytes
    // start behind them: at offset 52 + 32 = 84 with one segment.
    std::vector<uint8_t> b(52 + 32 * s.segments.size(), 0);
    const uint8_t ident[] = {0x7F, 'E', 'L', 'F', 1, s.data_order, 1};
    std::memcpy(b.data(), ident, sizeof ident);
    put16(b, 16, 2);
    put16(b, 18, s.machine);
    put32(b, 24, s.entry);
    put32(b, 28, 52);
    put16(b, 42, 32);
    put16(b, 44, static_cast<uint32_t>(s.segments.size()));
    for (size_t i = 0; i < s.segments.size(); ++i) {
        const ElfSegment& seg = s.segments[i];
        size_t ph = 52 + 32 * i;
        put32(b, ph, seg.type);
        // The current end of the file is where this segment's bytes will land, so the offset must
        // be taken before the insert below. With two segments, the first holding 0x100 bytes, the
        // offsets are 116 and 372.
        put32(b, ph + 4, static_cast<uint32_t>(b.size()));
        put32(b, ph + 8, seg.vaddr);
        put32(b, ph + 16, static_cast<uint32_t>(seg.data.size()));
        put32(b, ph + 20, seg.memsz);
        b.insert(b.end(), seg.data.begin(), seg.data.end());
    }
    if (s.with_gp) {
        size_t strtab = b.size();
        // Five bytes: the leading null is the empty name at index 0, and sizeof also counts the
        // terminator that ends "_gp".
        const char names[] = "\0_gp";
        b.insert(b.end(), names, names + sizeof names);
        size_t symtab = b.size();
        b.resize(b.size() + 32, 0);  // null symbol, then _gp
        // The name field is an offset into the string table; 1 skips the leading null and lands on
        // "_gp". The symbol's value follows four bytes later.
        put32(b, symtab + 16, 1);
        put32(b, symtab + 20, s.gp);
        size_t shoff = b.size();
        b.resize(b.size() + 3 * 40, 0);  // null, .symtab, .strtab
        put32(b, shoff + 40 + 4, 2);
        put32(b, shoff + 40 + 16, static_cast<uint32_t>(symtab));
        put32(b, shoff + 40 + 20, 32);
        // The link field of a symbol table is the index of the section with its names, here
        // section 2.
        put32(b, shoff + 40 + 24, 2);
        put32(b, shoff + 80 + 4, 3);
        put32(b, shoff + 80 + 16, static_cast<uint32_t>(strtab));
        put32(b, shoff + 80 + 20, sizeof names);
        put32(b, 32, static_cast<uint32_t>(shoff));
        put16(b, 46, 40);
        put16(b, 48, 3);
    }
    return b;
}

// A counting pattern that wraps at 256, so a payload byte shows which source offset it came from.
std::vector<uint8_t> bytes(size_t n, uint8_t seed) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(seed + i);
    return v;
}

TEST(Exepack, PacksSegmentsGpAndBssIntoAValidExe) {
    ElfLayout s;
    s.entry = 0x80010008;
    // The loaded bytes end at 0x80010910 and the second segment's memory at 0x80010B10, which
    // gives the bss address and size expected below.
    s.segments = {{0x80010000, bytes(0x100, 1), 0x100}, {0x80010900, bytes(0x10, 9), 0x210}};
    s.with_gp = true;
    s.gp = 0x80018000;
    std::vector<uint8_t> exe;
    std::string error;
    ASSERT_TRUE(exepack_elf_to_exe(make_elf(s), ExepackOptions{}, exe, error)) << error;
    ASSERT_EQ(exe.size(), 2048u + 4096u);  // 0x910 bytes padded to whole sectors
    auto parsed = Vandrel::PS1ExeParser::parse_buffer(exe, error);
    ASSERT_TRUE(parsed.has_value()) << error;
    const Vandrel::PS1ExeHeader& h = parsed->header;
    EXPECT_EQ(h.entry_pc(), 0x80010008u);
    EXPECT_EQ(h.initial_gp(), 0x80018000u);
    EXPECT_EQ(h.load_address(), 0x80010000u);
    EXPECT_EQ(h.payload_size(), 0x1000u);
    EXPECT_EQ(h.bss_address(), 0x80010910u);
    EXPECT_EQ(h.bss_size(), 0x200u);
    EXPECT_EQ(h.stack_base(), 0x801FFFF0u);
    EXPECT_EQ(parsed->payload[0xFF], static_cast<uint8_t>(1 + 0xFF));
    EXPECT_EQ(parsed->payload[0x100], 0);  // gap between segments
    EXPECT_EQ(parsed->payload[0x905], 9 + 5);
}

TEST(Exepack, WithoutGpSymbolGpIsZeroAndStackIsAnOption) {
    ElfLayout s;
    s.segments = {{0x80010000, bytes(8, 1), 8}};
    ExepackOptions options;
    options.stack_base = 0x801FFF00;
    std::vector<uint8_t> exe;
    std::string error;
    ASSERT_TRUE(exepack_elf_to_exe(make_elf(s), options, exe, error)) << error;
    auto parsed = Vandrel::PS1ExeParser::parse_buffer(exe, error);
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(parsed->header.initial_gp(), 0u);
    EXPECT_EQ(parsed->header.stack_base(), 0x801FFF00u);
}

TEST(Exepack, RefusesWhatCannotBeLoaded) {
    struct Case {
        const char* what;
        std::vector<uint8_t> elf;
        std::string message;
    };
    // Starts from a layout that would pack, so the edit alone is the reason for the refusal.
    auto with = [](auto edit) {
        ElfLayout s;
        s.segments = {{0x80010000, bytes(0x40, 1), 0x40}};
        edit(s);
        return make_elf(s);
    };
    // The whole file is 84 + 0x40 = 148 bytes. Cut to 140, its program header still claims bytes
    // up to 148.
    std::vector<uint8_t> cut = with([](ElfLayout&) {});
    cut.resize(cut.size() - 8);  // segment bytes run past the end of the file
    // Some cases break two rules, and the message fixes which one is reported: "kseg1" leaves the
    // entry outside the moved segment, yet the segment is named. "entry" is the first address
    // after the 0x40 loaded bytes. In "padding" the bytes themselves fit, but a whole 0x800-byte
    // sector from 0x801FFC00 would end at 0x80200400, beyond the 2 MB of RAM.
    const Case cases[] = {
        {"short", std::vector<uint8_t>(20, 0x7F), "not a 32-bit little-endian ELF file"},
        {"big-endian", with([](ElfLayout& s) { s.data_order = 2; }), "not a 32-bit little-endian ELF file"},
        {"x86", with([](ElfLayout& s) { s.machine = 3; }), "not an executable MIPS ELF file"},
        {"no segments", with([](ElfLayout& s) { s.segments.clear(); }), "program headers missing or outside the file"},
        {"cut", cut, "segment 0 lies outside the file"},
        {"kseg1", with([](ElfLayout& s) { s.segments[0].vaddr = 0xA0010000; }),
         "segment 0 at 0xA0010000 is not inside KSEG0 RAM"},
        {"past RAM", with([](ElfLayout& s) { s.segments[0].vaddr = 0x801FFFF0, s.entry = 0x801FFFF0; }),
         "segment 0 at 0x801FFFF0 is not inside KSEG0 RAM"},
        {"kernel", with([](ElfLayout& s) { s.segments[0].vaddr = 0x80000000, s.entry = 0x80000000; }),
         "loaded data at 0x80000000 lies in the kernel area below 0x80010000"},
        {"bss below", with([](ElfLayout& s) { s.segments.push_back({0x8000F000, {}, 0x100}); }),
         "zero-filled segment at 0x8000F000 lies below the loaded data"},
        {"only bss", with([](ElfLayout& s) { s.segments[0].data.clear(); }), "no loadable data"},
        {"entry", with([](ElfLayout& s) { s.entry = 0x80010040; }),
         "entry point 0x80010040 lies outside the loaded data"},
        {"padding", with([](ElfLayout& s) { s.segments[0].vaddr = 0x801FFC00, s.entry = 0x801FFC00; }),
         "loaded data padded to whole sectors runs past the end of RAM"},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> exe;
        std::string error;
        EXPECT_FALSE(exepack_elf_to_exe(c.elf, ExepackOptions{}, exe, error)) << c.what;
        EXPECT_EQ(error, c.message) << c.what;
        EXPECT_TRUE(exe.empty()) << c.what;
    }
}

}  // namespace
