// The guest programs as the code generator sees them: all of their code lies
// in functions it translates, every word decodes, and every direct call or jump
// that leaves a function lands on a function entry the dispatcher knows.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "tools/gencode/program.h"

namespace {

struct GuestProgram {
    const char* name;
    const char* elf;
    const char* side;
};

void PrintTo(const GuestProgram& g, std::ostream* os) { *os << g.name; }

class GuestProgramDecode : public testing::TestWithParam<GuestProgram> {};

TEST_P(GuestProgramDecode, EveryWordIsTranslatedAndEveryCallLandsOnAnEntry) {
    const GuestProgram& g = GetParam();
    gencode::Program p = gencode::build_program(gencode::load_elf(g.elf), gencode::read_side_file(g.side));
    ASSERT_FALSE(p.functions.empty());

    auto owner = [&](uint32_t a) -> const gencode::Function* {
        for (const gencode::Function& f : p.functions)
            if (a >= f.start && a < f.end) return &f;
        return nullptr;
    };
    for (auto [lo, hi] : p.elf.exec_sections) {
        for (uint32_t a = lo; a < hi; a += 4) {
            uint32_t w = 0;
            ASSERT_TRUE(p.elf.read_word(a, &w));
            // Padding between objects is zero; anything else must be translated.
            if (w != 0) {
                EXPECT_NE(owner(a), nullptr) << std::hex << "code outside a function at 0x" << a;
            }
        }
    }
    for (const gencode::Function& f : p.functions) {
        for (const gencode::Insn& in : f.insns) {
            EXPECT_NE(in.op, gencode::Op::INVALID) << f.symbol << std::hex << " at 0x" << in.addr;
            bool direct = in.op == gencode::Op::J || in.op == gencode::Op::JAL;
            if (direct && (in.op == gencode::Op::JAL || in.target < f.start || in.target >= f.end)) {
                EXPECT_NE(p.function_at(in.target), nullptr)
                    << f.symbol << std::hex << " at 0x" << in.addr << " goes to 0x" << in.target;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Guest, GuestProgramDecode,
                         testing::Values(GuestProgram{"demo", DEMO_ELF, DEMO_SIDE},
                                         GuestProgram{"threads", THREADS_ELF, THREADS_SIDE}),
                         [](const testing::TestParamInfo<GuestProgram>& i) { return std::string(i.param.name); });

}  // namespace
