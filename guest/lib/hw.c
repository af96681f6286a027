/*
 * Drives the interrupt controller, root counters, GPU and DMA through their memory-mapped
 * registers, waiting in busy loops that have no timeout. List and image transfers share DMA
 * channel 2, so each waits for it to go idle before setting it up again.
 */
#include "lib/hw.h"

/* Acknowledging before unmasking drops a request left from earlier, which would otherwise
   interrupt at once. */
void hw_irq_enable(unsigned lines) {
    HW_I_STAT = ~lines; /* a 0 bit acknowledges its line */
    HW_I_MASK |= lines;
}

void hw_irq_disable(unsigned lines) {
    HW_I_MASK &= ~lines;
    HW_I_STAT = ~lines;
}

void hw_rcnt_start(unsigned n, unsigned target, unsigned mode) {
    HW_RCNT_TARGET(n) = target;
    HW_RCNT_MODE(n) = mode;
    HW_RCNT_COUNT(n) = 0;
}

void hw_rcnt_stop(unsigned n) {
    HW_RCNT_MODE(n) = 0;
}

void hw_enable_gte(void) {
    unsigned sr;
    __asm__ volatile("mfc0 %0, $12\n\tnop" : "=r"(sr));
    /* Bit 30 makes coprocessor 2 usable; the other status bits are kept. */
    sr |= 0x40000000u;
    __asm__ volatile("mtc0 %0, $12\n\tnop" : : "r"(sr));
}

void hw_gpu_wait_ready(void) {
    while (!(HW_GPUSTAT & HW_GPUSTAT_CMD_READY)) {
    }
}

void hw_gp0(unsigned word) {
    HW_GP0 = word;
}

void hw_gp1(unsigned word) {
    HW_GP1 = word;
}

void hw_gp0_words(const unsigned *words, unsigned n) {
    /* Readiness is checked once for the whole packet, not between its words. */
    hw_gpu_wait_ready();
    for (unsigned i = 0; i < n; i++) HW_GP0 = words[i];
}

static void dma_enable(unsigned ch) {
    /* Each channel has four bits in DPCR, the top one its enable: channel 2 gives 0x800. */
    HW_DPCR |= 8u << (4u * ch);
}

void hw_dma_wait(unsigned ch) {
    while (HW_DMA_CHCR(ch) & HW_DMA_BUSY) {
    }
}

void hw_dma_clear_ot(unsigned *ot, unsigned n) {
    dma_enable(6);
    /* The transfer runs downwards, so it starts at the last entry: n = 4 starts at ot[3] and ends
       at ot[0]. n must be at least 1. */
    HW_DMA_MADR(6) = (unsigned)&ot[n - 1];
    HW_DMA_BCR(6) = n;
    HW_DMA_CHCR(6) = 0x11000002u; /* start, trigger, addresses going down */
    hw_dma_wait(6);
}

/* The list must stay unchanged until hw_dma_wait(2) returns, as the GPU is still reading it. */
void hw_dma_gpu_list(const unsigned *head) {
    dma_enable(2);
    hw_dma_wait(2);
    hw_gp1(GP1_DMA_DIR(2));
    HW_DMA_MADR(2) = (unsigned)head;
    HW_DMA_BCR(2) = 0;
    HW_DMA_CHCR(2) = 0x01000401u; /* start, linked list, from RAM */
}

static void load_image_header(unsigned x, unsigned y, unsigned w, unsigned h) {
    hw_gpu_wait_ready();
    HW_GP0 = 0x01000000u; /* flush the texture cache */
    HW_GP0 = 0xA0000000u;
    HW_GP0 = GP0_XY(x, y);
    HW_GP0 = GP0_XY(w, h);
}

void hw_gpu_load_image(unsigned x, unsigned y, unsigned w, unsigned h, const unsigned *pixels) {
    unsigned words = w * h / 2;
    /* 16 x 16 pixels are 128 words, sent as 8 blocks of 16; 6 x 3 are 9 words, sent as 9 blocks of
       1. */
    unsigned block = (words % 16u) == 0 ? 16u : 1u;
    dma_enable(2);
    hw_dma_wait(2);
    load_image_header(x, y, w, h);
    hw_gp1(GP1_DMA_DIR(2));
    HW_DMA_MADR(2) = (unsigned)pixels;
    HW_DMA_BCR(2) = ((words / block) << 16) | block;
    HW_DMA_CHCR(2) = 0x01000201u; /* start, block mode, from RAM */
    hw_dma_wait(2);
}

void hw_gpu_load_image_port(unsigned x, unsigned y, unsigned w, unsigned h, const unsigned *pixels) {
    /* Rounds up, so an odd pixel count still sends its last halfword. */
    unsigned words = (w * h + 1u) / 2u;
    load_image_header(x, y, w, h);
    for (unsigned i = 0; i < words; i++) HW_GP0 = pixels[i];
}
