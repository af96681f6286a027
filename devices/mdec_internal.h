// The decoder's state and the pieces its source files share.
#pragma once
#include <cstdint>

#include "devices/mdec.h"

enum : uint32_t {
    MDEC_PARAMS_INITIAL = 256,    // halfwords
    MDEC_OUTPUT_INITIAL = 4096,   // bytes
    MDEC_MAX_EXPECTED = 0x1FFFE,  // a decode of 0xFFFF words
};

struct MdecState {
    uint32_t command;
    uint32_t expected_halfwords;
    uint32_t input_count;
    int16_t* params;
    uint32_t params_cap;  // halfwords; grown, never shrunk
    uint8_t* output;
    uint32_t output_size, output_pos, output_cap;
    uint8_t quant_luma[64], quant_chroma[64];  // stream (zigzag) order
    int16_t scale[64];                         // stored transposed: [k * 8 + m]
    uint8_t output_bit15, output_signed, output_depth, current_block;
    uint8_t busy, input_full;
    uint8_t enable_dma_in, enable_dma_out;
    uint32_t last_status;
    uint32_t decode_macroblocks, decode_blocks, decode_stop_reason, decode_input_pos, decode_input_end;
    uint32_t dma_in_words, dma_out_words, dma_read_underflows;
};

extern MdecState g_mdec;

// Grows *buf (elements of elem bytes) to hold need elements, doubling from its
// capacity or from initial; 0 when the memory cannot be had (the buffer is kept).
int mdec_grow(void** buf, uint32_t* cap, uint64_t need, uint32_t elem, uint32_t initial);
inline int mdec_grow_params(uint64_t need) {
    return mdec_grow(reinterpret_cast<void**>(&g_mdec.params), &g_mdec.params_cap, need, 2, MDEC_PARAMS_INITIAL);
}
inline int mdec_grow_output(uint64_t need) {
    return mdec_grow(reinterpret_cast<void**>(&g_mdec.output), &g_mdec.output_cap, need, 1, MDEC_OUTPUT_INITIAL);
}

// Parameter halfwords a command word asks for (0: the command is ignored).
uint32_t mdec_expected_halfwords(uint32_t command);
inline bool mdec_output_pending() { return g_mdec.output_pos < g_mdec.output_size; }
inline bool mdec_all_params_in() { return g_mdec.busy && g_mdec.input_count >= g_mdec.expected_halfwords; }
void mdec_write_data(uint32_t word);
// Runs the collected command and returns to idle.
void mdec_execute_command();

// The decode command over g_mdec.params[0 .. input_count).
void mdec_execute_decode();

// One 8 x 8 block of coefficients, kept as the transpose of the matrix B that
// the inverse DCT is defined on (coef[m * 8 + c] = B[c * 8 + m]), with a bit per
// row of coef that holds a coefficient and the count stored besides the first.
struct alignas(16) MdecBlock {
    int16_t coef[64];
    uint32_t rows;
    uint32_t ac;
};

// Inverse DCT of a block with the stored scale table into out[y * 8 + x].
// The plain form works straight from the definition on B; the fast form must
// match it bit for bit.
void mdec_idct_reference(const int16_t* b, const int16_t* scale, int8_t* out);
void mdec_idct_prepare(const int16_t* scale);  // before mdec_idct, whenever the table changes
void mdec_idct(const MdecBlock& block, const int16_t* scale, int8_t* out);

// Colour conversion in the output format of g_mdec (depth 2 or 3, signed,
// bit 15) of a whole macroblock (768 or 512 bytes) from Y, Cr, Cb
// (-128..127): by the plain definition, returning the bytes written, and by
// the fast form.
uint32_t mdec_macroblock_reference(const int8_t* cr, const int8_t* cb, const int8_t (*y)[64], uint8_t* dst);
void mdec_convert_macroblock(const int8_t* cr, const int8_t* cb, const int8_t (*y)[64], uint8_t* dst);

// The trace ring's event kinds, as the debug server names them.
enum MdecTraceKind : uint32_t {
    MDEC_EV_RESET = 1,
    MDEC_EV_CTRL_WRITE = 2,
    MDEC_EV_CMD_BEGIN = 3,
    MDEC_EV_CMD_DONE = 4,
    MDEC_EV_DECODE_DONE = 5,
    MDEC_EV_DMA_IN_START = 6,
    MDEC_EV_DMA_IN_END = 7,
    MDEC_EV_DMA_OUT_START = 8,
    MDEC_EV_DMA_OUT_END = 9,
    MDEC_EV_OUTPUT_DRAINED = 10,
    MDEC_EV_READ_UNDERFLOW = 11,
};
// One event with the decoder's state after it; per command, transfer or
// picture, never per word.
void mdec_trace(uint32_t kind, uint32_t value);

// Bit-exact comparison of the fast forms with the plain ones; aborts on a difference.
void mdec_self_test();
