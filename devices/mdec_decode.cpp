// The decode command: run-length blocks through the inverse DCT, and for colour
// six blocks (Cr, Cb, Y1..Y4) per macroblock through the colour conversion.
#include <array>
#include <cstring>

#include "core/psx_cycles.h"
#include "devices/mdec_internal.h"

// Turns the collected parameters into pixels appended to m.output. mdec_execute_decode clears the
// previous results and picks mono or colour by output_depth; either loop has decode_rle_block
// expand one block and move the shared position on, then passes the block to mdec_idct. Each block
// uses up at least one halfword, so the loops end on any input. Output grows before it is written,
// and output_size moves only after a whole unit is stored.
enum : uint32_t {
    END_OF_BLOCK = 0xFE00,
    STOP_DONE = 1,
    STOP_SHORT_MACROBLOCK = 2,  // plus the blocks of it that were decoded
    MONO_BYTES = 64,
    RGB24_BYTES = 16 * 16 * 3,
    RGB15_BYTES = 16 * 16 * 2,
};

// Stream position to index in B: the zigzag scan with rows and columns exchanged.
static constexpr uint8_t k_zigzag_to_linear[64] = {
    0,  8,  1,  2,  9,  16, 24, 17, 10, 3,  4,  11, 18, 25, 32, 40, 33, 26, 19, 12, 5,  6,
    13, 20, 27, 34, 41, 48, 56, 49, 42, 35, 28, 21, 14, 7,  15, 22, 29, 36, 43, 50, 57, 58,
    51, 44, 37, 30, 23, 31, 38, 45, 52, 59, 60, 53, 46, 39, 47, 54, 61, 62, 55, 63};

// The same positions in the block's own (transposed) layout.
static constexpr std::array<uint8_t, 64> k_zigzag_to_coef = [] {
    // Swaps row and column: stream position 1 has linear index 8 and so lands at 1, position 2 has
    // 1 and lands at 8.
    std::array<uint8_t, 64> t{};
    for (int k = 0; k < 64; ++k) t[k] = static_cast<uint8_t>(((k_zigzag_to_linear[k] & 7) << 3) | (k_zigzag_to_linear[k] >> 3));
    return t;
}();

// Sign-extends the low ten bits: 0x3FF gives -1, 0x200 gives -512.
static int32_t signed10(uint16_t h) { return static_cast<int32_t>(static_cast<uint32_t>(h) << 22) >> 22; }

static int16_t clamp_coef(int32_t v) { return static_cast<int16_t>(v < -16384 ? -16384 : v > 16383 ? 16383 : v); }

// A quantised coefficient moved half a step towards zero.
static int32_t toward_zero(int32_t v, int32_t scaled) { return scaled + (v > 0 ? -8 : v < 0 ? 8 : 0); }

// One block from halfwords p[*pos .. n); *pos < n on entry.
static void decode_rle_block(const uint16_t* p, uint32_t n, uint32_t* pos, const uint8_t* q, MdecBlock* b) {
    std::memset(b, 0, sizeof *b);
    // Row 0 holds the first coefficient, so it is marked even when that is zero.
    b->rows = 1;
    g_mdec.decode_blocks += 1;
    uint32_t i = *pos;
    while (i + 1 < n && p[i] == END_OF_BLOCK) ++i;  // fill between blocks
    // The skip above stops at the last halfword even if that is a filler, which keeps this read in
    // range.
    const uint16_t h = p[i++];
    const int32_t dc = signed10(h);
    const int32_t qscale = h >> 10;
    b->coef[0] = clamp_coef(q[0] ? toward_zero(dc, dc * q[0] * 16) : dc * 32);
    uint32_t k = 0;
    // A block that fills position 63 ends without reading a marker; one that follows is skipped as
    // fill by the next block.
    while (i < n && k != 63) {
        const uint16_t c = p[i++];
        if (c == END_OF_BLOCK) break;
        // The top six bits are the zeros to skip: from k = 0, 0x0805 puts the value 5 at position
        // 3.
        k += (c >> 10) + 1u;
        if (k > 63) break;
        const int32_t v = signed10(c);
        const int32_t d = q[k] * qscale;
        const uint8_t at = k_zigzag_to_coef[k];
        // With v = 5, q[k] = 16 and qscale = 2, d is 32, 160 >> 3 is 20, and 320 less 8 stores
        // 312. If either factor is 0 the value is just scaled by 32.
        b->coef[at] = clamp_coef(d ? toward_zero(v, ((v * d) >> 3) * 16) : v * 32);
        b->rows |= 1u << (at >> 3);
        // Counts zero-valued entries too; mdec_idct takes its short path only when this is 0.
        b->ac += 1;
    }
    *pos = i;
}

static void decode_mono(const uint16_t* p, uint32_t n, uint32_t* pos) {
    MdecState& m = g_mdec;
    MdecBlock block;
    int8_t samples[64];
    const uint8_t flip = m.output_signed ? 0 : 0x80;
    while (*pos < n) {
        decode_rle_block(p, n, pos, m.quant_luma, &block);
        mdec_idct(block, m.scale, samples);
        // Without memory the block is dropped, but its input is already consumed, so the loop
        // still moves on.
        if (!mdec_grow_output(uint64_t{m.output_size} + MONO_BYTES)) continue;
        uint8_t* dst = m.output + m.output_size;
        for (int i = 0; i < 64; ++i) dst[i] = static_cast<uint8_t>(samples[i]) ^ flip;
        m.output_size += MONO_BYTES;
        m.decode_macroblocks += 1;
    }
    m.decode_stop_reason = STOP_DONE;
}

static void decode_colour(const uint16_t* p, uint32_t n, uint32_t* pos) {
    MdecState& m = g_mdec;
    MdecBlock block;
    int8_t chroma[2][64];
    int8_t luma[4][64];
    const uint32_t bytes = m.output_depth == 2 ? RGB24_BYTES : RGB15_BYTES;
    while (*pos < n) {
        uint32_t done = 0;
        for (; done < 6; ++done) {
            if (*pos >= n) break;
            decode_rle_block(p, n, pos, done < 2 ? m.quant_chroma : m.quant_luma, &block);
            mdec_idct(block, m.scale, done < 2 ? chroma[done] : luma[done - 2]);
        }
        if (done < 6) {
            // done is at least 1 here, so the reasons run from 3 to 7; the partial macroblock
            // yields no pixels.
            m.decode_stop_reason = STOP_SHORT_MACROBLOCK + done;
            break;
        }
        if (!mdec_grow_output(uint64_t{m.output_size} + bytes)) continue;
        mdec_convert_macroblock(chroma[0], chroma[1], luma, m.output + m.output_size);
        m.output_size += bytes;
        m.decode_macroblocks += 1;
    }
    if (m.decode_stop_reason == 0) m.decode_stop_reason = STOP_DONE;
    mdec_last_color_decode_cycle = static_cast<int64_t>(psx_cycle_count);
}

void mdec_execute_decode() {
    MdecState& m = g_mdec;
    const uint32_t n = m.input_count;
    g_mdec_decode_count += 1;
    m.decode_macroblocks = m.decode_blocks = m.decode_stop_reason = m.decode_input_pos = 0;
    m.output_size = m.output_pos = m.dma_out_words = m.dma_read_underflows = 0;
    m.decode_input_end = n;
    // Must precede the first mdec_idct, whose SSE2 second pass uses columns cached from this
    // table.
    mdec_idct_prepare(m.scale);
    // Unsigned, so that the shifts by 10 and the marker comparison see no sign extension.
    const uint16_t* p = reinterpret_cast<const uint16_t*>(m.params);
    uint32_t pos = 0;
    if (m.output_depth < 2)
        decode_mono(p, n, &pos);
    else
        decode_colour(p, n, &pos);
    m.decode_input_pos = pos;
    mdec_trace(MDEC_EV_DECODE_DONE, m.decode_macroblocks);
}
