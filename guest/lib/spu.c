/*
 * Writes sound RAM through the data port in manual transfer mode.
 */
#include "lib/spu.h"

#define SPU_CTRL_MODE_MASK 0x0030u
#define SPU_CTRL_MODE_MANUAL 0x0010u

void spu_write_ram(unsigned addr, const unsigned short *data, unsigned n) {
    unsigned ctrl = SPU_CTRL & (unsigned short)~SPU_CTRL_MODE_MASK;
    SPU_TRANSFER_CTRL = 0x0004u;
    /* The register counts 8-byte units: 0x1010 becomes 0x202. */
    SPU_TRANSFER_ADDR = (unsigned short)(addr >> 3);
    SPU_CTRL = (unsigned short)(ctrl | SPU_CTRL_MODE_MANUAL);
    for (unsigned i = 0; i < n; i++) SPU_FIFO = data[i];
    SPU_CTRL = (unsigned short)ctrl;
}
