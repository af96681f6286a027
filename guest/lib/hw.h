/* Console hardware registers and small helpers over them (hw.c): the GPU
   ports, DMA channels 2 (GPU) and 6 (ordering-table clear), the root counters
   and the interrupt controller. */
#pragma once

#define HW_REG(a) (*(volatile unsigned *)(a))

#define HW_I_STAT HW_REG(0x1F801070u)
#define HW_I_MASK HW_REG(0x1F801074u)
#define HW_IRQ_VBLANK 0u
#define HW_IRQ_RCNT(n) (4u + (unsigned)(n))

#define HW_GP0 HW_REG(0x1F801810u)
#define HW_GP1 HW_REG(0x1F801814u)
#define HW_GPUSTAT HW_REG(0x1F801814u)
#define HW_GPUSTAT_CMD_READY (1u << 26)

#define HW_DMA_MADR(ch) HW_REG(0x1F801080u + 0x10u * (ch))
#define HW_DMA_BCR(ch) HW_REG(0x1F801084u + 0x10u * (ch))
#define HW_DMA_CHCR(ch) HW_REG(0x1F801088u + 0x10u * (ch))
#define HW_DPCR HW_REG(0x1F8010F0u)
#define HW_DICR HW_REG(0x1F8010F4u)
#define HW_DMA_BUSY (1u << 24)

#define HW_RCNT_COUNT(n) HW_REG(0x1F801100u + 0x10u * (n))
#define HW_RCNT_MODE(n) HW_REG(0x1F801104u + 0x10u * (n))
#define HW_RCNT_TARGET(n) HW_REG(0x1F801108u + 0x10u * (n))
/* Mode bits: reset at the target, IRQ at the target, repeat, counter 2 at clock / 8. */
#define HW_RCNT_RESET_AT_TARGET (1u << 3)
#define HW_RCNT_IRQ_AT_TARGET (1u << 4)
#define HW_RCNT_REPEAT (1u << 6)
#define HW_RCNT2_CLOCK_DIV8 (1u << 9)

/* Interrupt lines: clear their pending bits, then let them through. */
void hw_irq_enable(unsigned lines);
void hw_irq_disable(unsigned lines);

/* Root counter n: target and mode; the count restarts at 0. */
void hw_rcnt_start(unsigned n, unsigned target, unsigned mode);
void hw_rcnt_stop(unsigned n);

/* Status register: turns the geometry coprocessor on for the calling thread. */
void hw_enable_gte(void);

/* GPU. */
void hw_gpu_wait_ready(void);
void hw_gp0(unsigned word);
void hw_gp1(unsigned word);
/* Sends n words of one GP0 packet through the port. */
void hw_gp0_words(const unsigned *words, unsigned n);

/* DMA. Channels are enabled in DPCR on first use. */
void hw_dma_wait(unsigned ch);
/* Ordering table of n entries at ot: entry i links to entry i - 1, entry 0 ends the list. */
void hw_dma_clear_ot(unsigned *ot, unsigned n);
/* Sends the linked list that starts at head to the GPU (returns at once). */
void hw_dma_gpu_list(const unsigned *head);
/* Copies a w x h halfword rectangle of pixels to VRAM at (x, y); the words go
   by block DMA (w * h even, blocks of 16 words when the size allows). */
void hw_gpu_load_image(unsigned x, unsigned y, unsigned w, unsigned h, const unsigned *pixels);
/* The same through the GP0 port word by word. */
void hw_gpu_load_image_port(unsigned x, unsigned y, unsigned w, unsigned h, const unsigned *pixels);

/* GP0 and GP1 command words. */
#define GP0_FILL(rgb) (0x02000000u | ((rgb) & 0xFFFFFFu))
#define GP0_DRAW_MODE(tpx, tpy, blend, depth, dither) \
    (0xE1000000u | ((tpx) & 15u) | (((tpy) & 1u) << 4) | (((blend) & 3u) << 5) | (((depth) & 3u) << 7) | \
     ((dither) ? 1u << 9 : 0u) | (1u << 10))
#define GP0_AREA_TOP_LEFT(x, y) (0xE3000000u | ((x) & 1023u) | (((y) & 511u) << 10))
#define GP0_AREA_BOTTOM_RIGHT(x, y) (0xE4000000u | ((x) & 1023u) | (((y) & 511u) << 10))
#define GP0_OFFSET(x, y) (0xE5000000u | ((unsigned)(x) & 2047u) | (((unsigned)(y) & 2047u) << 11))
#define GP0_XY(x, y) (((unsigned)(x) & 0xFFFFu) | ((unsigned)(y) << 16))
#define GP0_TPAGE(tpx, tpy, blend, depth) \
    (((tpx) & 15u) | (((tpy) & 1u) << 4) | (((blend) & 3u) << 5) | (((depth) & 3u) << 7))
#define GP0_CLUT(x, y) ((((x) >> 4) & 63u) | (((y) & 511u) << 6))
#define GP1_RESET 0x00000000u
#define GP1_DISPLAY_ON 0x03000000u
#define GP1_DMA_DIR(d) (0x04000000u | (d))
#define GP1_DISPLAY_START(x, y) (0x05000000u | ((x) & 1023u) | (((y) & 511u) << 10))
#define GP1_H_RANGE(x1, x2) (0x06000000u | ((x1) & 4095u) | (((x2) & 4095u) << 12))
#define GP1_V_RANGE(y1, y2) (0x07000000u | ((y1) & 1023u) | (((y2) & 1023u) << 10))
#define GP1_MODE_320x240_NTSC 0x08000001u
