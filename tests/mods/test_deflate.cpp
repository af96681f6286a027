// The DEFLATE decoder against zlib as the independent encoder, and against
// hand-built streams for what zlib never emits.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "mods/mod_deflate.h"
#include "tests/mods/raw_deflate.h"

namespace deflate_tests {

using namespace VandrelV4;

namespace {

using Bytes = std::vector<uint8_t>;

// The standard fixes the output of mt19937 for a given seed, so the data is the same on every run.
Bytes random_bytes(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    Bytes b(n);
    for (auto& x : b) x = static_cast<uint8_t>(rng());
    return b;
}

// Text-like data: a small alphabet with repeats, so every match length occurs.
Bytes wordy_bytes(size_t n, uint32_t seed) {
    static const char* k_words[] = {"orvelle ", "disc ", "sector ", "vblank ", "a", "\n", "zzzzzzzzzzzzzz"};
    std::mt19937 rng(seed);
    Bytes b;
    while (b.size() < n) {
        const char* w = k_words[rng() % 7];
        // Whole words are appended, so the last one may overshoot n until the resize below cuts
        // it.
        b.insert(b.end(), w, w + std::strlen(w));
    }
    b.resize(n);
    return b;
}

bool inflate(const Bytes& in, uint64_t expected, Bytes& out) {
    return inflate_deflate(in.data(), in.size(), expected, out);
}

// LSB-first bit writer for hand-built streams.
struct BitWriter {
    Bytes bytes;
    // Counts all bits written so far, not those in the last byte. A multiple of 8 means that the
    // next bit opens a new byte.
    uint32_t nbits = 0;
    void bits(uint32_t value, uint32_t count) {
        for (uint32_t i = 0; i < count; ++i) {
            if (nbits % 8 == 0) bytes.push_back(0);
            // Bits fill a byte from the bottom: bits(1, 1) then bits(1, 2) gives 0x03, the start
            // of a final fixed-code block.
            bytes.back() |= static_cast<uint8_t>(((value >> i) & 1) << (nbits % 8));
            ++nbits;
        }
    }
    // Huffman codes go most significant bit first.
    void code(uint32_t value, uint32_t length) {
        for (uint32_t i = length; i-- > 0;) bits((value >> i) & 1, 1);
    }
    // The skipped bits are already zero, because each byte is pushed as 0.
    void align() { nbits = static_cast<uint32_t>(bytes.size() * 8); }
    void raw(const Bytes& b) {
        align();
        bytes.insert(bytes.end(), b.begin(), b.end());
        nbits = static_cast<uint32_t>(bytes.size() * 8);
    }
};

// Fixed-code symbols of RFC 1951 3.2.6.
void fixed_literal(BitWriter& w, uint32_t sym) {
    // For example 'q' (113) becomes 0x30 + 113 = 0xA1 in 8 bits, and end-of-block (256) becomes
    // seven zero bits. Symbols 286 and 287 can be written too, which the refusal tests rely on.
    if (sym < 144) w.code(0x30 + sym, 8);
    else if (sym < 256) w.code(0x190 + sym - 144, 9);
    else if (sym < 280) w.code(sym - 256, 7);
    else w.code(0xC0 + sym - 280, 8);
}

// Writes the fields in stream order: length code, its extra bits, distance code, its extra bits.
// Codes go through code() and extra bits through bits(), since their bit orders differ. The caller
// must pass the extra-bit counts that belong to the symbols, as nothing here checks them.
void fixed_match(BitWriter& w, uint32_t length_sym, uint32_t length_extra, uint32_t length_extra_bits,
                 uint32_t dist_sym, uint32_t dist_extra, uint32_t dist_extra_bits) {
    fixed_literal(w, length_sym);
    w.bits(length_extra, length_extra_bits);
    w.code(dist_sym, 5);
    w.bits(dist_extra, dist_extra_bits);
}

// The length field has 16 bits, so `data` may hold at most 65535 bytes. A nonzero nlen_xor flips
// bits in the complement to make a bad header.
void stored_block(BitWriter& w, bool final, const Bytes& data, uint16_t nlen_xor = 0) {
    w.bits(final, 1);
    w.bits(0, 2);
    w.align();
    const uint16_t len = static_cast<uint16_t>(data.size());
    w.bits(len, 16);
    w.bits(static_cast<uint16_t>(~len ^ nlen_xor), 16);
    w.raw(data);
}

// Canonical codes from lengths (RFC 1951 3.2.2), written independently of
// the decoder's tables.
std::vector<uint32_t> canonical_codes(const std::vector<uint8_t>& lengths) {
    uint32_t count[16] = {};
    for (uint8_t l : lengths) ++count[l];
    // Symbols of length 0 have no code and must not shift the first code of length 1.
    count[0] = 0;
    uint32_t next[16] = {};
    uint32_t code = 0;
    for (int bits = 1; bits < 16; ++bits) {
        code = (code + count[bits - 1]) << 1;
        next[bits] = code;
    }
    std::vector<uint32_t> codes(lengths.size());
    for (size_t s = 0; s < lengths.size(); ++s) {
        // Symbols of equal length take consecutive codes in symbol order. Lengths {1, 3, 3, 2}
        // give 0, 110, 111 and 10: length 2 starts at (0 + 1) << 1 = 2 and length 3 at (2 + 1) <<
        // 1 = 6.
        if (lengths[s]) codes[s] = next[lengths[s]]++;
    }
    return codes;
}

// Header of a dynamic block whose code-length code gives all 19 symbols 5
// bits, so code-length symbol s is written as the 5-bit code s.
void dynamic_header(BitWriter& w, bool final, uint32_t hlit, uint32_t hdist, const std::vector<uint32_t>& cl_symbols) {
    // The block declares 257 + hlit literal/length codes and 1 + hdist distance codes, and
    // cl_symbols must describe their lengths as one sequence. Only the codes are written, so the
    // caller adds the extra bits of a repeat symbol.
    w.bits(final, 1);
    w.bits(2, 2);
    w.bits(hlit, 5);
    w.bits(hdist, 5);
    w.bits(15, 4);  // 19 code-length lengths
    // Nineteen codes of equal length are numbered from 0 in symbol order, which makes each code
    // equal to its symbol.
    for (int i = 0; i < 19; ++i) w.bits(5, 3);
    for (uint32_t s : cl_symbols) w.code(s, 5);
}

}  // namespace

struct RoundTripCase {
    const char* name;
    Bytes data;
    int level;
    int strategy;
    size_t flush_every;
};

TEST(Deflate, DecodesWhatZlibEncodesInEveryBlockType) {
    // More than three times 65535 bytes, so storing it takes several blocks.
    const Bytes random = random_bytes(200000, 1);
    const Bytes wordy = wordy_bytes(150000, 2);
    const Bytes zeros(70000, 0);
    const RoundTripCase cases[] = {
        {"empty", {}, 6, Z_DEFAULT_STRATEGY, 0},
        {"one byte", {0x5A}, 6, Z_DEFAULT_STRATEGY, 0},
        {"stored, several 65535-byte blocks", random, 0, Z_DEFAULT_STRATEGY, 0},
        {"stored, sync flushes leave empty stored blocks", wordy, 0, Z_DEFAULT_STRATEGY, 4096},
        {"fixed codes", wordy, 9, Z_FIXED, 0},
        {"fixed codes, runs", zeros, 9, Z_FIXED, 0},
        {"dynamic, random", random, 9, Z_DEFAULT_STRATEGY, 0},
        {"dynamic, text", wordy, 9, Z_DEFAULT_STRATEGY, 0},
        {"dynamic, fast", wordy, 1, Z_DEFAULT_STRATEGY, 0},
        {"literals only", wordy, 6, Z_HUFFMAN_ONLY, 0},
        {"run-length matches", zeros, 6, Z_RLE, 0},
        {"mixed blocks across flushes", wordy, 6, Z_DEFAULT_STRATEGY, 777},
    };
    for (const RoundTripCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A failed encoding comes back empty, which the decoder refuses even for the empty case,
        // so it cannot pass unnoticed.
        const Bytes packed = zlib_raw_deflate(c.data, c.level, c.strategy, c.flush_every);
        Bytes out;
        ASSERT_TRUE(inflate(packed, c.data.size(), out));
        EXPECT_TRUE(out == c.data);
    }
}

TEST(Deflate, OutputMustMatchTheExpectedSizeExactly) {
    const Bytes data = wordy_bytes(5000, 3);
    for (int strategy : {Z_DEFAULT_STRATEGY, Z_FIXED}) {
        // Level 0 stores the data and level 6 compresses it, so the size check is tried on both
        // kinds of block.
        for (int level : {0, 6}) {
            const Bytes packed = zlib_raw_deflate(data, level, strategy);
            Bytes out;
            // One byte less makes the output overrun the expected size, and one byte more makes
            // the stream end short of it.
            EXPECT_FALSE(inflate(packed, data.size() - 1, out)) << level << "/" << strategy;
            EXPECT_FALSE(inflate(packed, data.size() + 1, out)) << level << "/" << strategy;
            EXPECT_TRUE(inflate(packed, data.size(), out));
        }
    }
}

TEST(Deflate, EveryTruncationIsRefusedAndTrailingBytesAreIgnored) {
    for (int level : {0, 1, 9}) {
        const Bytes data = wordy_bytes(3000, 4);
        const Bytes packed = zlib_raw_deflate(data, level, Z_DEFAULT_STRATEGY);
        Bytes out;
        // Cuts run from no input at all to one byte short. The last byte still carries bits of the
        // final block, so even that cut must fail.
        for (size_t cut = 0; cut < packed.size(); ++cut) {
            ASSERT_FALSE(inflate_deflate(packed.data(), cut, data.size(), out)) << "level " << level << " cut " << cut;
        }
        Bytes padded = packed;
        // Decoding has to stop at the end of the final block without requiring that all input is
        // used.
        padded.insert(padded.end(), {0xFF, 0x00, 0x13});
        ASSERT_TRUE(inflate(padded, data.size(), out));
        EXPECT_TRUE(out == data);
    }
}

TEST(Deflate, EmptyFinalBlocks) {
    BitWriter stored;
    // Five bytes in all: the padded header byte, LEN 0x0000 and NLEN 0xFFFF.
    stored_block(stored, true, {});
    Bytes out;
    EXPECT_TRUE(inflate(stored.bytes, 0, out));
    EXPECT_TRUE(out.empty());
    EXPECT_FALSE(inflate(stored.bytes, 1, out));

    BitWriter fixed;
    fixed.bits(1, 1);
    fixed.bits(1, 2);
    // Three header bits and the seven-bit end-of-block code make 10 bits, so the stream is two
    // bytes long.
    fixed_literal(fixed, 256);
    EXPECT_TRUE(inflate(fixed.bytes, 0, out));
    EXPECT_FALSE(inflate(fixed.bytes, 1, out));
}

TEST(Deflate, StoredBlockLengthMustMatchItsComplement) {
    const Bytes five = {1, 2, 3, 4, 5};
    BitWriter good;
    stored_block(good, true, five);
    Bytes out;
    ASSERT_TRUE(inflate(good.bytes, 5, out));
    EXPECT_EQ(out, five);

    BitWriter bad;  // complement 0xFFFB instead of 0xFFFA
    stored_block(bad, true, five, 0x0001);
    EXPECT_FALSE(inflate(bad.bytes, 5, out));

    // Truncated inside LEN/NLEN and inside the stored bytes.
    for (size_t cut : {size_t{2}, size_t{4}, good.bytes.size() - 1}) {
        // The good stream has 10 bytes: one header byte, two each for LEN and NLEN, and five of
        // data. Cut 2 splits LEN, cut 4 splits NLEN and cut 9 loses the last data byte.
        EXPECT_FALSE(inflate_deflate(good.bytes.data(), cut, 5, out)) << cut;
    }
}

TEST(Deflate, LongestMatchAndFarthestDistance) {
    // One literal and a 258-byte match at distance 1.
    BitWriter run;
    run.bits(1, 1);
    run.bits(1, 2);
    fixed_literal(run, 'q');
    // Symbol 285 means length 258 without extra bits, and distance symbol 0 means distance 1. The
    // match overlaps its own output, so bytes must be copied in order, each reading the one just
    // written. The total is 1 + 258 = 259.
    fixed_match(run, 285, 0, 0, 0, 0, 0);
    fixed_literal(run, 256);
    Bytes out;
    ASSERT_TRUE(inflate(run.bytes, 259, out));
    EXPECT_EQ(out, Bytes(259, 'q'));

    // 32768 bytes, then a match reaching back exactly 32768 (code 29, extra 8191).
    const Bytes window = random_bytes(32768, 5);
    BitWriter far;
    // The history is split over two stored blocks, so the match also shows that distances reach
    // back across block boundaries.
    stored_block(far, false, Bytes(window.begin(), window.begin() + 20000));
    stored_block(far, false, Bytes(window.begin() + 20000, window.end()));
    far.bits(1, 1);
    far.bits(1, 2);
    // Distance symbol 29 starts at 24577, and 24577 + 8191 = 32768. The output is then 32768 + 3 =
    // 32771 bytes.
    fixed_match(far, 257, 0, 0, 29, 8191, 13);  // length 3
    fixed_literal(far, 256);
    ASSERT_TRUE(inflate(far.bytes, 32771, out));
    EXPECT_TRUE(std::equal(window.begin(), window.end(), out.begin()));
    EXPECT_EQ(out[32768], window[0]);
    EXPECT_EQ(out[32770], window[2]);

    // The same match with one byte less history reaches before the output.
    BitWriter short_history;
    // Only 32767 bytes come before the match, so its source would begin one byte before the
    // output. The expected size of 32770 fits the stream, which leaves the distance as the only
    // reason to refuse it.
    stored_block(short_history, false, Bytes(window.begin() + 1, window.end()));
    short_history.bits(1, 1);
    short_history.bits(1, 2);
    fixed_match(short_history, 257, 0, 0, 29, 8191, 13);
    fixed_literal(short_history, 256);
    EXPECT_FALSE(inflate(short_history.bytes, 32770, out));
}

TEST(Deflate, RefusesInvalidFixedBlockContent) {
    struct Case {
        const char* name;
        void (*build)(BitWriter&);
        uint64_t expected;
    };
    // The expected sizes are picked so that the named defect decides the result. Where 4 is
    // expected, 'a' and a three-byte match would fit exactly, but distance symbol 1 means distance
    // 2 with one byte written, and length symbol 258 means 4 bytes, which makes 5. For the input
    // that ends inside a match, 3 + 8 + 8 = 19 bits leave five padding bits, which pass as the
    // extra bits of symbol 284, and nothing is left for the distance.
    const Case cases[] = {
        {"block type 3", [](BitWriter& w) { w.bits(1, 1); w.bits(3, 2); w.bits(0, 16); }, 0},
        {"literal/length symbol 286", [](BitWriter& w) { fixed_literal(w, 286); fixed_literal(w, 256); }, 0},
        {"literal/length symbol 287", [](BitWriter& w) { fixed_literal(w, 287); fixed_literal(w, 256); }, 0},
        {"distance symbol 30",
         [](BitWriter& w) { fixed_literal(w, 'a'); fixed_match(w, 257, 0, 0, 30, 0, 0); fixed_literal(w, 256); }, 4},
        {"distance symbol 31",
         [](BitWriter& w) { fixed_literal(w, 'a'); fixed_match(w, 257, 0, 0, 31, 0, 0); fixed_literal(w, 256); }, 4},
        {"distance beyond the output",
         [](BitWriter& w) { fixed_literal(w, 'a'); fixed_match(w, 257, 0, 0, 1, 0, 0); fixed_literal(w, 256); }, 4},
        {"match beyond the expected size",
         [](BitWriter& w) { fixed_literal(w, 'a'); fixed_match(w, 258, 0, 0, 0, 0, 0); fixed_literal(w, 256); }, 4},
        {"literal beyond the expected size",
         [](BitWriter& w) { fixed_literal(w, 'a'); fixed_literal(w, 'b'); fixed_literal(w, 256); }, 1},
        {"input ends inside a match",
         [](BitWriter& w) { fixed_literal(w, 'a'); fixed_literal(w, 284); }, 300},
        {"final bit never set", [](BitWriter& w) { fixed_literal(w, 256); }, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BitWriter w;
        // Two cases are recognised by name, so renaming them here or in the table changes the
        // header they get. The block type 3 case writes its own header, and the case without a
        // final bit gets 0 there.
        if (std::strcmp(c.name, "block type 3") != 0) {
            w.bits(std::strcmp(c.name, "final bit never set") != 0, 1);
            w.bits(1, 2);
        }
        c.build(w);
        Bytes out;
        EXPECT_FALSE(inflate(w.bytes, c.expected, out));
    }
}

TEST(Deflate, DynamicBlockEdgeCases) {
    // Literal 'a' and end-of-block with 2-bit codes leave half the code space
    // unused; an incomplete code still decodes.
    std::vector<uint8_t> lit(257, 0);
    lit['a'] = 2;
    lit[256] = 2;
    // Each length from 0 to 15 is its own code-length symbol, so the lengths can serve directly as
    // symbols for dynamic_header.
    std::vector<uint32_t> cl(lit.begin(), lit.end());
    {
        BitWriter w;
        std::vector<uint32_t> symbols = cl;
        symbols.push_back(1);  // one distance code of length 1
        dynamic_header(w, true, 0, 0, symbols);
        // 'a' gets code 00 and end-of-block 01; 10 and 11 stay unassigned.
        const auto codes = canonical_codes(lit);
        w.code(codes['a'], 2);
        w.code(codes['a'], 2);
        w.code(codes[256], 2);
        Bytes out;
        ASSERT_TRUE(inflate(w.bytes, 2, out));
        EXPECT_EQ(out, Bytes({'a', 'a'}));
    }
    {   // A literal-only block may have no distance code at all; a length
        // symbol in such a block has no distance to decode and fails.
        std::vector<uint8_t> lit_len(258, 0);
        // These lengths form a complete code: symbol 257 gets 0, 'a' gets 10 and end-of-block 11.
        lit_len['a'] = 2;
        lit_len[256] = 2;
        lit_len[257] = 1;
        std::vector<uint32_t> symbols(lit_len.begin(), lit_len.end());
        // The format needs at least one distance length, so an absent distance code is declared as
        // a single length of 0.
        symbols.push_back(0);
        const auto codes = canonical_codes(lit_len);
        BitWriter ok;
        dynamic_header(ok, true, 1, 0, symbols);
        ok.code(codes['a'], 2);
        ok.code(codes[256], 2);
        Bytes out;
        ASSERT_TRUE(inflate(ok.bytes, 1, out));
        EXPECT_EQ(out, Bytes({'a'}));
        BitWriter bad;
        dynamic_header(bad, true, 1, 0, symbols);
        bad.code(codes['a'], 2);
        bad.code(codes[257], 1);  // length 3, then a distance that has no code
        bad.code(codes[256], 2);
        EXPECT_FALSE(inflate(bad.bytes, 4, out));
    }
    {   // Code-length data that begins with a repeat of the previous length.
        BitWriter w;
        // Symbol 16 copies the length before it, and as the first symbol it has none to copy.
        dynamic_header(w, true, 0, 0, {16});
        w.bits(0, 2);
        Bytes out;
        EXPECT_FALSE(inflate(w.bytes, 0, out));
    }
    {   // A zero run longer than the declared lengths.
        BitWriter w;
        dynamic_header(w, true, 0, 0, {18, 18, 18});
        w.bits(127, 7);  // 138
        w.bits(127, 7);  // 276
        Bytes out;
        EXPECT_FALSE(inflate(w.bytes, 0, out));
    }
    {   // Over-subscribed code-length code: three codes of length 1.
        BitWriter w;
        w.bits(1, 1);
        w.bits(2, 2);
        w.bits(0, 5);
        w.bits(0, 5);
        // A count field of 0 means four code-length lengths, for symbols 16, 17, 18 and 0. The
        // first three get length 1, though only two one-bit codes exist. The header is written by
        // hand because dynamic_header gives every symbol 5 bits.
        w.bits(0, 4);
        for (int i = 0; i < 3; ++i) w.bits(1, 3);
        w.bits(0, 3);
        w.bits(0, 16);
        Bytes out;
        EXPECT_FALSE(inflate(w.bytes, 0, out));
    }
}

TEST(Deflate, RepeatCrossesFromLiteralIntoDistanceLengths) {
    // The last literal/length length (symbol 257, 2 bits) is repeated three
    // times by code 16, which gives the three distance codes their lengths.
    std::vector<uint8_t> lit(258, 0);
    lit['b'] = 1;
    lit['a'] = 3;
    lit[256] = 3;
    lit[257] = 2;
    std::vector<uint32_t> symbols(lit.begin(), lit.end());
    symbols.push_back(16);
    BitWriter w;
    // The header declares 258 literal/length and 3 distance lengths, 261 in all. The list spells
    // out 258, and the repeat supplies the other three, so the decoder must treat both sets as one
    // sequence.
    dynamic_header(w, true, 1, 2, symbols);
    // The extra bits can follow the header because symbol 16 is the last one in the list.
    w.bits(0, 2);  // repeat 3 times
    const auto lcodes = canonical_codes(lit);
    const auto dcodes = canonical_codes({2, 2, 2});
    w.code(lcodes['b'], 1);
    w.code(lcodes['a'], 3);
    w.code(lcodes[257], 2);  // length 3
    w.code(dcodes[1], 2);    // distance 2
    w.code(lcodes[256], 3);
    Bytes out;
    ASSERT_TRUE(inflate(w.bytes, 5, out));
    // After "ba" the match copies three bytes from two back. The third is the 'b' that the match
    // itself has just written.
    EXPECT_EQ(out, Bytes({'b', 'a', 'b', 'a', 'b'}));
}

TEST(DeflateHuffman, BuildRefusesBadLengthSets) {
    DeflateHuffman t;
    // Code lengths end at 15, so 16 is refused. The next sets have no code at all, and three codes
    // of length 1 exceed the two that exist.
    EXPECT_FALSE(build_huffman(std::vector<uint8_t>{1, 16}, t));
    EXPECT_FALSE(build_huffman(std::vector<uint8_t>{0, 0, 0}, t));
    EXPECT_FALSE(build_huffman(std::vector<uint8_t>{}, t));
    EXPECT_FALSE(build_huffman(std::vector<uint8_t>{1, 1, 1}, t));
    // A single one-bit code leaves half the code space unused and is still accepted.
    EXPECT_TRUE(build_huffman(std::vector<uint8_t>{1}, t));
    EXPECT_TRUE(build_huffman(std::vector<uint8_t>{3, 0, 2, 1, 3}, t));
    // Symbols are ordered by code length and then by value: 3 has length 1, 2 has length 2, and 0
    // and 4 have length 3. Symbol 1 has no code, so it is left out and shows up only in counts[0].
    EXPECT_EQ(t.symbols, (std::vector<uint16_t>{3, 2, 0, 4}));
    EXPECT_EQ(t.counts[0], 1);
}

TEST(DeflateHuffman, DecodeWithAnIncompleteSingleCode) {
    DeflateHuffman t;
    ASSERT_TRUE(build_huffman(std::vector<uint8_t>{1}, t));
    const uint8_t zero_bit = 0x00;
    DeflateBits bits{&zero_bit, &zero_bit + 1, 0, 0};
    uint16_t sym = 99;
    ASSERT_TRUE(decode_symbol(bits, t, sym));
    EXPECT_EQ(sym, 0);
    // One byte was loaded and the code took one bit of it, so seven remain.
    EXPECT_EQ(bits.bit_count, 7u);

    const uint8_t ones[2] = {0xFF, 0xFF};  // 1 then fourteen more bits: no code
    DeflateBits miss{ones, ones + 2, 0, 0};
    EXPECT_FALSE(decode_symbol(miss, t, sym));
    // Begin and end are equal, so there is no input to decode.
    DeflateBits empty{ones, ones, 0, 0};
    EXPECT_FALSE(decode_symbol(empty, t, sym));
}

TEST(Deflate, CorruptedStreamsNeverOverrunTheOutput) {
    // Run under the sanitizer build this also shows no read past the input.
    const Bytes data = wordy_bytes(4000, 6);
    const Bytes packed = zlib_raw_deflate(data, 9, Z_DEFAULT_STRATEGY);
    std::mt19937 rng(9);
    Bytes out;
    for (int i = 0; i < 3000; ++i) {
        Bytes bad = packed;
        // Fixed seeds repeat the same damage on every run. Two flips may hit the same bit and
        // cancel out, so a damaged copy can still decode, and the test does not demand failure.
        const int flips = 1 + static_cast<int>(rng() % 3);
        for (int f = 0; f < flips; ++f) bad[rng() % bad.size()] ^= static_cast<uint8_t>(1u << (rng() % 8));
        // About one stream in four is also cut short, possibly to nothing.
        const size_t cut = rng() % 4 == 0 ? rng() % bad.size() : bad.size();
        if (inflate_deflate(bad.data(), cut, data.size(), out)) {
            ASSERT_EQ(out.size(), data.size());
        }
        // The bound also holds after a failure: partial output may remain, but never more than the
        // expected size.
        ASSERT_LE(out.size(), data.size());
    }
}

}  // namespace deflate_tests
