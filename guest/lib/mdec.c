#include "lib/mdec.h"

#include "lib/hw.h"

#define MDEC_DATA HW_REG(0x1F801820u)
#define MDEC_CONTROL HW_REG(0x1F801824u)
#define MDEC_RESET 0x80000000u
#define MDEC_DMA_IN 0x40000000u
#define MDEC_DMA_OUT 0x20000000u

#define CMD_DECODE_15BIT 0x38000000u /* decode, 15-bit output */
#define CMD_QUANT_BOTH 0x40000001u
#define CMD_SCALE 0x60000000u

#define DMA_MDEC_IN 0u
#define DMA_MDEC_OUT 1u

void mdec_reset(void) {
    MDEC_CONTROL = MDEC_RESET;
    MDEC_CONTROL = MDEC_DMA_IN | MDEC_DMA_OUT;
    HW_DPCR |= (8u << (4u * DMA_MDEC_IN)) | (8u << (4u * DMA_MDEC_OUT));
}

void mdec_set_tables(const unsigned char quant[128], const unsigned short scale[64]) {
    MDEC_DATA = CMD_QUANT_BOTH;
    for (unsigned i = 0; i < 128u; i += 4)
        MDEC_DATA = quant[i] | (unsigned)quant[i + 1] << 8 | (unsigned)quant[i + 2] << 16 | (unsigned)quant[i + 3] << 24;
    MDEC_DATA = CMD_SCALE;
    for (unsigned i = 0; i < 64u; i += 2) MDEC_DATA = scale[i] | (unsigned)scale[i + 1] << 16;
}

void mdec_decode(const unsigned *in, unsigned in_words, unsigned *out, unsigned out_words) {
    hw_dma_wait(DMA_MDEC_IN);
    hw_dma_wait(DMA_MDEC_OUT);
    MDEC_DATA = CMD_DECODE_15BIT | (in_words & 0xFFFFu);
    /* Out first, so it stands ready when the first pixels are; in by single
       words, since a picture's input need not fill whole blocks. */
    HW_DMA_MADR(DMA_MDEC_OUT) = (unsigned)out;
    HW_DMA_BCR(DMA_MDEC_OUT) = ((out_words / 32u) << 16) | 32u;
    HW_DMA_CHCR(DMA_MDEC_OUT) = 0x01000200u; /* start, blocks, to RAM */
    HW_DMA_MADR(DMA_MDEC_IN) = (unsigned)in;
    HW_DMA_BCR(DMA_MDEC_IN) = (in_words << 16) | 1u;
    HW_DMA_CHCR(DMA_MDEC_IN) = 0x01000201u; /* start, blocks, from RAM */
    hw_dma_wait(DMA_MDEC_OUT);
}
