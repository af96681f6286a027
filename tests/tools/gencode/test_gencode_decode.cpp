// The generator decodes every instruction of every guest binary we build as the
// cross objdump does.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <sstream>
#include <string>

#include "tools/gencode/program.h"

using namespace gencode;

namespace {

std::vector<std::string> split(const std::string& s, char sep) {
    std::vector<std::string> out;
    std::stringstream ss(s);
    for (std::string part; std::getline(ss, part, sep);)
        if (!part.empty()) out.push_back(part);
    return out;
}

// address -> "mnemonic\toperands" as objdump prints it (symbol names after targets removed).
std::map<uint32_t, std::string> objdump(const std::string& elf) {
    std::string cmd = std::string(VANDREL_MIPS_OBJDUMP) + " -d -M no-aliases,gpr-names=numeric,cp0-names=numeric " + elf;
    FILE* f = popen(cmd.c_str(), "r");
    std::map<uint32_t, std::string> out;
    if (!f) return out;
    char line[512];
    while (fgets(line, sizeof line, f)) {
        std::string l(line);
        while (!l.empty() && (l.back() == '\n' || l.back() == ' ')) l.pop_back();
        auto fields = split(l, '\t');
        if (fields.size() < 3 || fields[0].back() != ':') continue;
        std::string text = fields[2];
        if (fields.size() > 3) text += "\t" + fields[3];
        if (size_t sym = text.find(" <"); sym != std::string::npos) text.resize(sym);
        out[(uint32_t)std::stoul(fields[0], nullptr, 16)] = text;
    }
    pclose(f);
    return out;
}

}  // namespace

TEST(GencodeDecode, MatchesObjdumpOnEveryGuestBinary) {
    auto elves = split(VANDREL_GUEST_ELVES, ':');
    ASSERT_FALSE(elves.empty());
    for (const std::string& path : elves) {
        SCOPED_TRACE(path);
        Program p = build_program(load_elf(path), SideOptions{});
        auto ref = objdump(path);
        ASSERT_FALSE(ref.empty());
        size_t checked = 0;
        for (const Function& f : p.functions)
            for (const Insn& in : f.insns) {
                if (in.op == Op::INVALID) continue;
                auto it = ref.find(in.addr);
                if (it == ref.end() && in.word == 0) continue;  // objdump folds runs of zero words into "..."
                ASSERT_NE(it, ref.end()) << std::hex << in.addr;
                EXPECT_EQ(format_objdump(in), it->second) << std::hex << in.addr << " word " << in.word;
                checked++;
            }
        EXPECT_GT(checked, 10u);
    }
}

TEST(GencodeDecode, RegisterMasksFollowTheNamedFields) {
    struct Case {
        uint32_t word;
        uint32_t mask;
    } cases[] = {
        {0x00000000, 0x1},         // nop
        {0x27BDFFF8, 0x20000000},  // addiu sp,sp,-8
        {0x24020005, 0x5},         // addiu r2,r0,5
        {0x00021400, 0x4},         // sll r2,r2,16
        {0x00022403, 0x14},        // sra r4,r2,16
        {0x35080001, 0x100},       // ori r8,r8,1
        {0x3C088001, 0x100},       // lui r8
        {0xAFBF0010, 0xA0000000},  // sw ra,16(sp)
        {0x10400003, 0x5},         // beq r2,r0
        {0x08000000, 0x0},         // j
        {0x0C000000, 0x80000000},  // jal
        {0x03E00008, 0x80000001},  // jr ra
        {0x00520018, 0x40004},     // mult r2,r18
        {0x00003812, 0x80},        // mflo r7
        {0x8FA20004, 0x20000000},  // lw r2,4(sp): the base only
        {0x40026000, 0x0},         // mfc0
        {0x0000000C, 0x0},         // syscall
    };
    for (const Case& c : cases) EXPECT_EQ(decode(c.word, 0x80010000).mask, c.mask) << std::hex << c.word;
}
