/* The movie decoder: its tables through the command port, a picture's input
   by DMA channel 0 and its decoded 15-bit pixels back by DMA channel 1. */
#pragma once

/* Resets the decoder and lets both DMA channels through. */
void mdec_reset(void);
/* Luma then chroma quantisation tables (64 bytes each, stream order) and
   the inverse DCT matrix (64 halfwords, row by row). */
void mdec_set_tables(const unsigned char quant[128], const unsigned short scale[64]);
/* Decodes in_words words of run-level data into out_words words of 15-bit
   pixels (macroblocks of 16 x 16, one after another); returns when the last
   pixel is in RAM. */
void mdec_decode(const unsigned *in, unsigned in_words, unsigned *out, unsigned out_words);
