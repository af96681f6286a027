// The generated text of the game form with and without lockstep hooks.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "tools/gencode/emit.h"
#include "tools/gencode/emit_function.h"
#include "tools/gencode/program.h"

using namespace gencode;

namespace {

size_t count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
    return n;
}

}  // namespace

TEST(GencodeEmit, LockstepHooksOpenEveryGameBlockAndChangeNothingElse) {
    Program p = build_program(load_elf(CPU_BASIC_ELF), read_side_file(CPU_BASIC_SIDE));
    Emitted plain = emit_game(p, "cpu_basic");
    Emitted hooked = emit_game(p, "cpu_basic", true);
    EXPECT_EQ(plain.full.find("ls_at_leader"), std::string::npos);
    EXPECT_EQ(plain.full.find("exec/ls_shadow.h"), std::string::npos);
    EXPECT_EQ(hooked.dispatch, plain.dispatch);
    EXPECT_NE(hooked.full.find("#include \"exec/ls_shadow.h\"\n"), std::string::npos);
    // Each block label (the alias body repeats its function's) is followed by the
    // hook with its own address, then the precise-slice check.
    size_t blocks = 0;
    for (const Function& f : p.functions)
        for (const Block& b : f.blocks) {
            std::string label = "L_" + hex8(b.start) + ":\n";
            size_t labels = count(hooked.full, label);
            EXPECT_GE(labels, 1u) << label;
            EXPECT_EQ(count(hooked.full, label + "    ls_at_leader(0x" + hex8(b.start) + "u, ctx);\n    if (g_psx_precise_slice"),
                      labels)
                << label;
            blocks += labels;
        }
    EXPECT_EQ(count(hooked.full, "ls_at_leader("), blocks);
    // Without the hook lines and the include, the text is the plain form's.
    std::istringstream in(hooked.full);
    std::string line, stripped;
    while (std::getline(in, line))
        if (line.find("ls_at_leader(") == std::string::npos && line != "#include \"exec/ls_shadow.h\"") stripped += line + "\n";
    EXPECT_EQ(stripped, plain.full);
}

// A compiled overlay reaches no trap of the runtime: code with instructions
// that can trap is refused, naming the first one, instead of compiled wrongly.
TEST(GencodeEmit, TheOverlayFormRefusesCodeThatCanTrap) {
    Program p = build_program(load_elf(CPU_BASIC_ELF), SideOptions{});
    try {
        emit_overlay(p);
        FAIL() << "cpu_basic has ADD, SUB and BREAK";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("an overlay cannot trap"), std::string::npos) << e.what();
    }
}
