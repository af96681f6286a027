/*
 * Builds small PS-X EXE images in memory and checks how the parser accepts, refuses or warns about
 * them, down to the exact message text. A layout struct becomes header words plus a patterned
 * payload, and the bytes go either straight to the buffer parser or through a temporary file to
 * the file parser. Tests that need an unusual image patch the bytes after building them. The last
 * test passes parsed executables on to the analysis bound, which may shorten header size and
 * payload together.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "exec/ps1_exe_parser.h"
#include "tests/testkit/temp_dir.h"

using Vandrel::PS1ExeHeader;
using Vandrel::PS1ExeParser;
using Vandrel::PS1Executable;

namespace {

// The defaults describe a valid image without BSS, so a test sets just the fields it is about.
// magic must point to at least eight bytes, because make_exe copies eight whether or not a
// terminator comes earlier.
struct ExeLayout {
    uint32_t load = 0x80010000;
    uint32_t entry = 0x80010000;
    uint32_t size = 0x800;  // header payload size
    uint32_t bss_addr = 0;
    uint32_t bss_size = 0;
    const char* magic = "PS-X EXE";
};

// Stores the least significant byte first on any host: 0x80010000 becomes 00 00 01 80. Nothing
// checks the bounds, so off + 3 must lie inside b.
void put_word(std::vector<uint8_t>& b, uint32_t off, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[off + i] = static_cast<uint8_t>(v >> (8 * i));
}

// A file of 2048 + payload_bytes bytes (payload_bytes defaults to the header's
// size), payload filled with a nonzero pattern.
std::vector<uint8_t> make_exe(const ExeLayout& s, int64_t payload_bytes = -1) {
    // An explicit count lets the real length disagree with the header's size, which the mismatch
    // tests depend on.
    size_t n = payload_bytes < 0 ? s.size : static_cast<size_t>(payload_bytes);
    std::vector<uint8_t> b(2048 + n, 0);
    std::memcpy(b.data(), s.magic, 8);
    put_word(b, 0x10, s.entry);
    put_word(b, 0x18, s.load);
    put_word(b, 0x1C, s.size);
    put_word(b, 0x28, s.bss_addr);
    put_word(b, 0x2C, s.bss_size);
    // Setting bit 0 makes the byte odd and therefore nonzero: offset 2048 gives 0x01, where its
    // low byte alone would be 0x00. The BSS overlap test relies on this.
    for (size_t i = 2048; i < b.size(); ++i) b[i] = static_cast<uint8_t>(i | 1);
    return b;
}

std::string parse_error(const std::vector<uint8_t>& bytes) {
    std::string error;
    // The expectation is non-fatal, so after an unexpected success the caller still gets the
    // string and its own comparison fails too.
    EXPECT_FALSE(PS1ExeParser::parse_buffer(bytes, error).has_value());
    return error;
}

void write_bytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    // ASSERT_TRUE returns from the enclosing function, which must therefore be void. A failed
    // write ends this helper but not the test that called it.
    ASSERT_TRUE(write_file(path, std::string(bytes.begin(), bytes.end())));
}

TEST(ExeParser, ParsesAndNormalisesAddressesWithoutSegmentBits) {
    ExeLayout s;
    s.load = 0x00010000;
    s.entry = 0x00010000;
    std::vector<uint8_t> b = make_exe(s);
    // 0x1FFFFF is the last byte of 2 MB of RAM and so the highest value that gains the segment
    // bit, becoming 0x801FFFFF. The 0x200000 below is the first value past that limit.
    put_word(b, 0x14, 0x1FFFFF);    // gp
    put_word(b, 0x30, 0x001FFF00);  // stack base
    put_word(b, 0x34, 0x200000);    // left alone: not a bare RAM address
    put_word(b, 0x38, 1);
    std::string error;
    auto exe = PS1ExeParser::parse_buffer(b, error);
    ASSERT_TRUE(exe.has_value()) << error;
    EXPECT_EQ(error, "");
    EXPECT_EQ(exe->header.load_address(), 0x80010000u);
    EXPECT_EQ(exe->header.entry_pc(), 0x80010000u);
    EXPECT_EQ(exe->header.initial_gp(), 0x801FFFFFu);
    EXPECT_EQ(exe->header.stack_base(), 0x801FFF00u);
    EXPECT_EQ(exe->header.stack_offset(), 0x200000u);
    EXPECT_EQ(exe->header.word(0x38), 0x80000001u);
    EXPECT_EQ(exe->header.bss_address(), 0u);  // zero stays zero
    ASSERT_EQ(exe->payload.size(), 0x800u);
    EXPECT_EQ(exe->payload[5], b[2048 + 5]);
}

TEST(ExeParser, HeaderChecksStopAtTheFirstFailure) {
    struct Case {
        ExeLayout layout;
        std::string message;
    };
    auto layout = [](auto edit) {
        ExeLayout s;
        edit(s);
        return s;
    };
    // Some rows break more than one rule and so pin the order: 0x200001 bytes at 0x801F0000 would
    // also run past RAM, yet the size message is expected. In the row with an embedded NUL the
    // reported magic stops at that NUL.
    const Case cases[] = {
        {layout([](ExeLayout& s) { s.magic = "PS-X EXX"; }),
         "Invalid magic identifier. Expected 'PS-X EXE', got 'PS-X EXX'"},
        {layout([](ExeLayout& s) { s.magic = "PS\0X EXE"; }), "Invalid magic identifier. Expected 'PS-X EXE', got 'PS'"},
        {layout([](ExeLayout& s) { s.load = 0xA0010000; }),
         "Invalid load address 0xA0010000. Must be in KSEG0 (0x80000000-0x9FFFFFFF)"},
        {layout([](ExeLayout& s) { s.size = 0; }), "Invalid file size: 0 bytes"},
        {layout([](ExeLayout& s) { s.size = 0x200001, s.load = 0x801F0000; }),
         "Suspicious file size: 2097153 bytes (> 2MB). PS1 only has 2MB RAM\nThat is the text size the EXE header "
         "gives (the word at 0x1C), not the size of the file."},
        {layout([](ExeLayout& s) { s.size = 0x10800, s.load = 0x801F0000; }),
         "Load region overflows RAM: 0x801F0000-0x80200800 (beyond 0x80200000)"},
        {layout([](ExeLayout& s) { s.entry = 0xBFC00000; }), "Invalid entry point 0xBFC00000. Must be in KSEG0"},
    };
    for (const Case& c : cases) {
        // The payload stays at 0x800 bytes, so rows with another header size also disagree with
        // the file length. The header message must still win.
        EXPECT_EQ(parse_error(make_exe(c.layout, 0x800)), c.message);
        PS1ExeHeader h;
        std::memcpy(h.bytes.data(), make_exe(c.layout, 0x800).data(), 2048);
        std::string error;
        EXPECT_FALSE(PS1ExeParser::validate_header(h, error));
        EXPECT_EQ(error, c.message);
    }
}

TEST(ExeParser, SizesMustMatchTheFile) {
    ExeLayout s;
    s.size = 0x1000;
    // The buffer holds 2048 + 0x800 = 4096 bytes, while the header asks for 2048 + 0x1000 = 6144.
    EXPECT_EQ(parse_error(make_exe(s, 0x800)), "File size mismatch: header specifies 6144 bytes total (2048 + 4096), got 4096");
    // 2048 + 3 = 2051 is one byte under the minimum. The header's 0x800 does not match either, so
    // this also shows that the minimum is tested first.
    std::vector<uint8_t> tiny = make_exe(ExeLayout{}, 3);
    EXPECT_EQ(parse_error(tiny), "Buffer too small: 2051 bytes (minimum 2052 bytes)");
    PS1Executable exe;
    std::memcpy(exe.header.bytes.data(), make_exe(ExeLayout{}).data(), 2048);
    // validate() compares a header and payload already in memory, which can drift apart without
    // any file; here the payload is one byte short.
    exe.payload.resize(0x7FF);
    std::string error;
    EXPECT_FALSE(exe.validate(error));
    EXPECT_EQ(error, "Code data size mismatch: header specifies 2048 bytes, got 2047");
}

TEST(ExeParser, EntryOutsideThePayloadIsOnlyAWarning) {
    ExeLayout s;
    s.entry = 0x80100000;
    s.size = 0x8000;
    std::string error;
    // Success comes with a non-empty error string, so callers must test the returned optional and
    // not the text.
    EXPECT_TRUE(PS1ExeParser::parse_buffer(make_exe(s), error).has_value());
    EXPECT_EQ(error, "Warning: Entry point 0x80100000 is outside loaded range [0x80010000, 0x80018000). This may "
                     "indicate overlay-based loading.");
}

TEST(ExeParser, BssMayOverlapOnlyZeroPayload) {
    ExeLayout s;
    s.size = 0x8000;
    s.bss_addr = 0x80017FF0;
    s.bss_size = 0x100;
    std::vector<uint8_t> b = make_exe(s);
    // The payload ends at 0x80018000 and BSS starts at 0x80017FF0, so exactly the last 16 bytes
    // overlap and have to be zero.
    std::fill(b.end() - 16, b.end(), 0);
    std::string error;
    EXPECT_TRUE(PS1ExeParser::parse_buffer(b, error).has_value()) << error;
    b.back() = 1;
    EXPECT_EQ(parse_error(b),
              "BSS section [0x80017FF0, 0x800180F0) overlaps non-zero code/data [0x80010000, 0x80018000)");
    // BSS now starts 16 bytes below the load address and reaches 0x800100F0. The payload there is
    // nonzero as well, but the message about the start is the one reported.
    s.bss_addr = 0x8000FFF0;
    EXPECT_EQ(parse_error(make_exe(s)),
              "BSS section [0x8000FFF0, 0x800100F0) begins before code [0x80010000, 0x80018000)");
    s.bss_addr = 0x80018000;  // right after the payload
    EXPECT_TRUE(PS1ExeParser::parse_buffer(make_exe(s), error).has_value());
}

TEST(ExeParserFile, MessagesForMissingShortAndGoodFiles) {
    TempDir dir;
    std::string error;
    EXPECT_FALSE(PS1ExeParser::parse_file(dir.file("none.exe"), error));
    EXPECT_EQ(error, "Failed to open file: " + dir.file("none.exe") + " (missing)");
    write_bytes(dir.file("short.exe"), make_exe(ExeLayout{}, 3));
    EXPECT_FALSE(PS1ExeParser::parse_file(dir.file("short.exe"), error));
    EXPECT_EQ(error, "File too small: 2051 bytes (minimum 2052 bytes)");
    write_bytes(dir.file("good.exe"), make_exe(ExeLayout{}));
    error.clear();
    auto exe = PS1ExeParser::parse_file(dir.file("good.exe"), error);
    ASSERT_TRUE(exe.has_value()) << error;
    EXPECT_EQ(exe->payload.size(), 0x800u);
}

TEST(ExeParserFile, OversizedFilesAreJudgedByTheirHeader) {
    TempDir dir;
    ExeLayout s;
    s.size = 0x1000;
    // 4096 bytes more than the largest valid file, which is 2048 + 0x200000. The message must
    // still give this real size.
    const size_t big = 2048 + 0x200000 + 4096;
    write_bytes(dir.file("big.exe"), make_exe(s, big - 2048));
    std::string error;
    EXPECT_FALSE(PS1ExeParser::parse_file(dir.file("big.exe"), error));
    EXPECT_EQ(error, "File size mismatch: header specifies 6144 bytes total (2048 + 4096), got " + std::to_string(big));
    s.magic = "NOT AEXE";
    write_bytes(dir.file("big2.exe"), make_exe(s, big - 2048));
    EXPECT_FALSE(PS1ExeParser::parse_file(dir.file("big2.exe"), error));
    EXPECT_EQ(error, "Invalid magic identifier. Expected 'PS-X EXE', got 'NOT AEXE'");
    // The largest valid file is still read whole.
    s = ExeLayout{};
    // 0x80000000 + 0x200000 ends exactly at 0x80200000, the exclusive end of RAM, so both size and
    // region sit on their upper limits.
    s.load = 0x80000000;
    s.size = 0x200000;
    write_bytes(dir.file("max.exe"), make_exe(s));
    EXPECT_TRUE(PS1ExeParser::parse_file(dir.file("max.exe"), error).has_value()) << error;
}

TEST(ExeAnalysisBound, FitsTheTextSizeToThePayload) {
    struct Case {
        uint32_t payload;
        uint32_t text_size;
        bool ok;
        uint32_t size_after;
        std::string message;
    };
    // 0x84F00 rounded up to 4 KiB is 0x85000, so that larger bound is accepted and changes
    // nothing. 0x1000 ends the text at 0x80011000, below the entry at 0x80012000. 0x1002 also
    // breaks page alignment, but instruction alignment is reported first.
    const Case cases[] = {
        {0x85000, 0x85000, true, 0x85000, ""},
        {0x85000, 0x84000, true, 0x84000, ""},
        {0x85000, 0x84800, false, 0x85000, "truncated game.text_size 0x84800 must be 4 KiB page-aligned"},
        {0x85000, 0x86000, false, 0x85000,
         "game.text_size 0x86000 exceeds PS-X EXE size 0x85000 and is not its canonical page-rounded reservation"},
        {0x84F00, 0x85000, true, 0x84F00, ""},
        {0x85000, 0, false, 0x85000, "game.text_size must be nonzero"},
        {0x85000, 0x1002, false, 0x85000, "game.text_size 0x1002 is not instruction-aligned"},
        {0x85000, 0x200000, false, 0x85000, "game.text_size 0x200000 extends past PS1 RAM"},
        {0x85000, 0x1000, false, 0x85000, "game.text_size 0x1000 excludes entry_pc 0x80012000"},
    };
    for (const Case& c : cases) {
        ExeLayout s;
        s.size = c.payload;
        s.entry = 0x80012000;
        std::string error;
        auto exe = PS1ExeParser::parse_buffer(make_exe(s), error);
        ASSERT_TRUE(exe.has_value()) << error;
        EXPECT_EQ(Vandrel::apply_static_analysis_bound(*exe, c.text_size, error), c.ok) << std::hex << c.text_size;
        if (!c.ok) {
            EXPECT_EQ(error, c.message);
        }
        // Header and payload must agree after the call in both outcomes: shortened together on
        // success, untouched on refusal.
        EXPECT_EQ(exe->header.payload_size(), c.size_after);
        EXPECT_EQ(exe->payload.size(), c.size_after);
    }
    ExeLayout s;
    s.size = 0x3000;
    std::string error;
    auto exe = PS1ExeParser::parse_buffer(make_exe(s), error);
    ASSERT_TRUE(exe.has_value());
    // The bound 0x2000 would be valid for the header's 0x3000 bytes, so the shortened payload is
    // the sole reason for the refusal.
    exe->payload.resize(0x2800);
    EXPECT_FALSE(Vandrel::apply_static_analysis_bound(*exe, 0x2000, error));
    EXPECT_EQ(error, "cannot apply analysis bound: EXE payload is 10240 bytes, header is 12288");
}

}  // namespace
