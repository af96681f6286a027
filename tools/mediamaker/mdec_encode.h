// Pictures into the movie decoder's input: colour conversion to luma and
// chroma, the 8 x 8 DCT, quantisation and the run-level halfwords the
// console's decoder reads, macroblock by macroblock, column by column.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

struct MdecTables {
    uint8_t quant_luma[64];   // by stream (zigzag) position
    uint8_t quant_chroma[64];
    uint16_t scale[64];       // the inverse DCT matrix the decoder is given, row by row
};

// Our tables: the DCT basis scaled as the decoder expects it, and
// quantisation steps that grow with the frequency.
MdecTables mdec_default_tables();

// An RGB picture, 8 bits a channel, row by row; width and height multiples of 16.
struct RgbPicture {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;
};

// The run-level halfwords of the picture, macroblocks in columns (top to
// bottom, then left to right), each Cr, Cb, Y1..Y4; `block_scale` is the
// quantiser scale of every block (1..63). The count is even: when it would be
// odd, the last block's end code is left out (the data ends with it).
std::vector<uint16_t> mdec_encode_picture(const RgbPicture& picture, const MdecTables& tables, int block_scale);
