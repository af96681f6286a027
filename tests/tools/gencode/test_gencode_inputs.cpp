// The generator's inputs: the ELF reader, the side file and the function and
// block model built from them.
#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>

#include "tests/testkit/temp_dir.h"
#include "tools/gencode/program.h"

using namespace gencode;

namespace {

// Catches only std::runtime_error, the type these refusals are expected to have; another exception
// type goes on to the test framework.
std::string error_of(auto&& fn) {
    try {
        fn();
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "";
}

// The pointer leads into p.functions, so it holds only while p lives and that vector is unchanged.
// No match gives nullptr, which callers must rule out first.
const Function* by_symbol(const Program& p, const char* name) {
    for (const Function& f : p.functions)
        if (f.symbol == name) return &f;
    return nullptr;
}

}  // namespace

TEST(GencodeInputs, BadFilesAreRefusedWithTheirNames) {
    TempDir dir;
    // The text is longer than the 52 bytes of a 32-bit ELF header, so it is the content that gets
    // refused, not a short file.
    ASSERT_TRUE(write_file(dir.file("not.elf"), "just text, no ELF header at all, padded well past fifty-two bytes"));
    EXPECT_NE(error_of([&] { load_elf(dir.file("not.elf")); }).find("not.elf: not an ELF file"), std::string::npos);
    EXPECT_NE(error_of([&] { load_elf(dir.file("missing.elf")); }).find("cannot open"), std::string::npos);
    struct Case {
        const char* text;
        const char* error;
    } cases[] = {
        {"form game\nfrobnicate 1\n", ":2: unknown directive frobnicate"},
        {"form sideways\n", ":1: form is game or bios"},
        {"alias\n", ":1: alias needs a value"},
        {"shell 0x3000z\n", ":1: not a number: 0x3000z"},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(write_file(dir.file("x.side"), c.text));
        // The expected fragment starts with the line at fault, counted from 1: frobnicate stands
        // on the second line of its text, hence ":2:". Each case overwrites the same x.side.
        EXPECT_NE(error_of([&] { read_side_file(dir.file("x.side")); }).find(c.error), std::string::npos) << c.text;
    }
}

TEST(GencodeInputs, SideFileNamesMustLieInFunctions) {
    ElfImage elf = load_elf(CPU_BASIC_ELF);
    SideOptions side;
    side.aliases = {"test_flow"};  // a function entry is no alias
    EXPECT_NE(error_of([&] { build_program(elf, side); }).find("not inside a function body"), std::string::npos);
    side.aliases = {"0x80000004"};
    EXPECT_NE(error_of([&] { build_program(elf, side); }).find("not inside a function body"), std::string::npos);
    // The previous bad option is emptied before the next one is set, so the error can only come
    // from the option under test.
    side.aliases = {};
    side.plains = {"results"};
    EXPECT_NE(error_of([&] { build_program(elf, side); }).find("not a function"), std::string::npos);
    side.plains = {};
    side.deliver_event_ret_at = "no_such_label";
    EXPECT_NE(error_of([&] { build_program(elf, side); }).find("deliver_event_ret no_such_label: not a number"),
              std::string::npos);
    side.deliver_event_ret_at = "test_flow";  // a symbol names its address
    EXPECT_EQ(build_program(elf, side).side.deliver_event_ret, elf.find("test_flow")->value);
}

TEST(GencodeInputs, FunctionsAndBlocksOfTheCpuProgram) {
    ElfImage elf = load_elf(CPU_BASIC_ELF);
    SideOptions side;
    side.aliases = {"flow_shared_alt"};
    side.plains = {"flow_fact"};
    Program p = build_program(elf, side);
    // The functions are in address order and do not overlap. Equality is allowed because end is
    // exclusive: one function may start right where the last one stops.
    for (size_t i = 1; i < p.functions.size(); i++) EXPECT_LE(p.functions[i - 1].end, p.functions[i].start);
    const Function* shared = by_symbol(p, "flow_shared");
    ASSERT_NE(shared, nullptr);
    ASSERT_EQ(shared->aliases.size(), 1u);
    EXPECT_EQ(shared->aliases[0], elf.find("flow_shared_alt")->value);
    ASSERT_EQ(shared->blocks.size(), 2u);  // the entry and the alias entry
    EXPECT_EQ(shared->blocks[1].start, shared->aliases[0]);
    // Counts are in instructions of four bytes: a 32-byte function needs counts that add up to 8.
    EXPECT_EQ(shared->blocks[0].count + shared->blocks[1].count, (shared->end - shared->start) / 4);
    const Function* fact = by_symbol(p, "flow_fact");
    ASSERT_NE(fact, nullptr);
    EXPECT_TRUE(fact->plain);
    // Blocks start after every transfer's delay slot and at branch targets inside.
    for (const Insn& in : fact->insns) {
        if (!is_transfer(in.op)) continue;
        // The delay slot is at +4, so the next block opens at +8: a transfer at 0x100 has its slot
        // at 0x104 and a block at 0x108. The bound leaves out a transfer that ends the function.
        if (in.addr + 8 < fact->end) {
            EXPECT_TRUE(fact->has_block(in.addr + 8)) << std::hex << in.addr;
        }
        // Only branches must land on a block of this function; a call, for one, may go elsewhere.
        if (is_branch(in.op)) {
            EXPECT_TRUE(fact->has_block(in.target)) << std::hex << in.addr;
        }
    }
    // The mask drops the three top bits, which select the MIPS segment: 0x80010000 becomes
    // 0x00010000.
    EXPECT_EQ(p.text_lo, elf.entry & 0x1FFFFFFFu);
}
