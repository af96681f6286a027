// The stand-in overlay recompiler's reading of captured code: the windows of a
// capture store, and the functions it finds from the entry seeds.
#include <gtest/gtest.h>

#include <vector>

#include "tests/exec/mips_asm.h"
#include "tools/ovlcompile/ovlcompile.h"

namespace {

using ovlcompile::CaptureWindow;
using ovlcompile::FunctionSpan;

constexpr uint32_t k_base = 0x80100000u;

// Lays the instruction words out as little-endian bytes from k_base, as they would sit in guest
// RAM, so word i has the address k_base + 4 * i.
CaptureWindow window(const std::vector<uint32_t>& words, const std::vector<uint32_t>& seeds) {
    CaptureWindow w;
    w.load_addr = k_base;
    for (uint32_t word : words)
        for (int b = 0; b < 4; ++b) w.bytes.push_back(static_cast<uint8_t>(word >> (8 * b)));
    w.seeds = seeds;
    return w;
}

TEST(OvlcompileFunctions, EndsPastEveryBranchIntoTheBody) {
    using namespace mips;
    const uint32_t A = k_base, ret = jr(31);
    // A span's end is exclusive and takes in the delay slot of the closing jump. In the first case
    // the branch at A targets A + 16, so the return at A + 8 cannot end the function; the one at A
    // + 20 does, and its delay slot makes the end A + 28. In the call case A + 8 is where the jal
    // at A returns to, so that seed starts no span of its own.
    struct Case {
        const char* what;
        std::vector<uint32_t> words;
        std::vector<uint32_t> seeds;
        std::vector<FunctionSpan> expected;
    } cases[] = {
        {"an early return skipped by a forward branch",
         {beq(4, 0, 3), nop(), ret, nop(), addiu(2, 2, 1), ret, nop()},
         {A},
         {{A, A + 28}}},
        {"a loop closed by a backward branch", {addiu(4, 4, -1), bne(4, 0, -2), nop(), ret, nop()}, {A}, {{A, A + 20}}},
        {"a jump out of the body ends it", {addiu(2, 0, 1), j(0x80030000u), nop(), nop()}, {A}, {{A, A + 12}}},
        {"a forward jump inside does not",
         {j(A + 16), nop(), ret, nop(), addiu(2, 0, 1), ret, nop()},
         {A},
         {{A, A + 28}}},
        {"the seed after a call is a return address, not a function",
         {jal(A + 16), nop(), ret, nop(), ret, addiu(2, 0, 7)},
         {A, A + 8, A + 16},
         {{A, A + 16}, {A + 16, A + 24}}},
        {"code that never leaves the window is left out", {addiu(2, 2, 1), addiu(2, 2, 1)}, {A}, {}},
    };
    for (const Case& c : cases) {
        const std::vector<FunctionSpan> spans = ovlcompile::find_functions(window(c.words, c.seeds));
        // Has to be an ASSERT, since the loop below indexes the expected spans by the number
        // found.
        ASSERT_EQ(spans.size(), c.expected.size()) << c.what;
        for (size_t i = 0; i < spans.size(); ++i) {
            EXPECT_EQ(spans[i].start, c.expected[i].start) << c.what;
            EXPECT_EQ(spans[i].end, c.expected[i].end) << c.what;
        }
    }
}

TEST(OvlcompileCaptures, WindowsBytesAndSeeds) {
    // The second window has no schema, size or executed addresses, so the parser has to do without
    // them. In the first, "seeds" lists an address the other lists lack, which shows that the
    // seeds are read from that key.
    const std::string store = "[\n  {\n    \"schema\": \"vandrel overlay capture v2\",\n"
                              "    \"load_addr\": \"0x80100000\",\n    \"size\": 8,\n"
                              "    \"bytes_b64\": \"CADgAwAAAAA=\",\n    \"executed_pcs\": [\"0x80100000\"],\n"
                              "    \"dispatch_entry_pcs\": [\"0x80100000\"],\n    \"function_entry_pcs\": [],\n"
                              "    \"seeds\": [\"0x80100000\", \"0x80100004\"]\n  },\n"
                              "  {\n    \"load_addr\": \"0x80120000\",\n    \"bytes_b64\": \"\",\n    \"seeds\": []\n  }\n]\n";
    const std::vector<CaptureWindow> w = ovlcompile::parse_capture_store(store);
    ASSERT_EQ(w.size(), 2u);
    EXPECT_EQ(w[0].load_addr, 0x80100000u);
    // The decoded length agrees with the "size" of 8 in the store.
    EXPECT_EQ(w[0].bytes, (std::vector<uint8_t>{0x08, 0x00, 0xE0, 0x03, 0, 0, 0, 0}));
    EXPECT_EQ(w[0].seeds, (std::vector<uint32_t>{0x80100000u, 0x80100004u}));
    EXPECT_EQ(w[1].load_addr, 0x80120000u);
    EXPECT_TRUE(w[1].bytes.empty());
    EXPECT_TRUE(w[1].seeds.empty());
    // A window without its bytes and seeds is an error, unlike the one above, where both are
    // present but empty.
    EXPECT_THROW(ovlcompile::parse_capture_store("[{\"load_addr\": \"0x80100000\"}]"), std::runtime_error);
}

}  // namespace
