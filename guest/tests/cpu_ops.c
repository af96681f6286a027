/* Arithmetic and logic over a table of operands, one checksum per operation
   (result words 0 to 31). Only cases the MIPS manuals define: no division by
   zero and no 0x80000000 / -1. */
#include "tests/results.h"

/* Values around the sign change, the shift count limit and the 16-bit halves. Adding or reordering
   one changes the checksums. */
static const unsigned int k_vals[] = {
    0u, 1u, 2u, 7u, 31u, 32u, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu, 0xFFFFFFFEu,
    0x12345678u, 0x9ABCDEF0u, 0x0000FFFFu, 0xFFFF8000u, 0x00008000u, 0xDEADBEEFu,
};
#define NVALS (sizeof(k_vals) / sizeof(k_vals[0]))

/* Rotates before the XOR so that order counts: from 0, values 1 then 2 give 34, but 2 then 1 give
   65. */
static unsigned int mix(unsigned int h, unsigned int v) { return ((h << 5) | (h >> 27)) ^ v; }

void test_ops(void) {
    /* The checksums continue from what the words hold, so test_main clears them first. */
    volatile unsigned int* h = results;
    for (unsigned int i = 0; i < NVALS; i++) {
        unsigned int a = OPAQUE(k_vals[i]);
        int sa = (int)a;
        h[20] = mix(h[20], a + 0x7FFF);
        h[21] = mix(h[21], a - 0x8000);
        /* Packs four comparisons into bits 0 to 3: a = 0 gives 14, a = 0xFFFFFFFF gives 2. */
        h[22] = mix(h[22], (unsigned int)(sa < -5) | ((unsigned int)(sa < 100) << 1) | ((unsigned int)(a < 0xFFFF8000u) << 2) |
                               ((unsigned int)(a < 9u) << 3));
        h[23] = mix(h[23], (a & 0xF0F0) ^ (a | 0x1234) ^ ((a ^ 0xFFFF) << 1));
        h[24] = mix(h[24], (a << 1) ^ (a << 31) ^ (a >> 1) ^ (a >> 31));
        h[25] = mix(h[25], (unsigned int)(sa >> 1) ^ (unsigned int)(sa >> 31) ^ (unsigned int)(sa >> 16));
        h[26] = mix(h[26], (a & 0xFFFF0000u) | 0x5A5Au);
        for (unsigned int j = 0; j < NVALS; j++) {
            unsigned int b = OPAQUE(k_vals[j]);
            int sb = (int)b;
            h[0] = mix(h[0], a + b);
            h[1] = mix(h[1], a - b);
            h[2] = mix(h[2], a & b);
            h[3] = mix(h[3], a | b);
            h[4] = mix(h[4], a ^ b);
            h[5] = mix(h[5], ~(a | b));
            h[6] = mix(h[6], (unsigned int)(sa < sb));
            h[7] = mix(h[7], (unsigned int)(a < b));
            /* The mask keeps the count within 0 to 31, since C leaves larger shifts undefined; 32
               shifts by 0. */
            h[8] = mix(h[8], a << (b & 31));
            h[9] = mix(h[9], a >> (b & 31));
            h[10] = mix(h[10], (unsigned int)(sa >> (b & 31)));
            /* The products differ in the high word: 0xFFFFFFFF squared has 0 there when signed,
               0xFFFFFFFE when unsigned. */
            long long sp = (long long)sa * sb;
            unsigned long long up = (unsigned long long)a * b;
            h[11] = mix(h[11], (unsigned int)sp);
            h[12] = mix(h[12], (unsigned int)((unsigned long long)sp >> 32));
            h[13] = mix(h[13], (unsigned int)up);
            h[14] = mix(h[14], (unsigned int)(up >> 32));
            if (b != 0) {
                h[17] = mix(h[17], a / b);
                h[18] = mix(h[18], a % b);
                /* Only the signed quotient overflows for this pair; the unsigned one above is
                   simply 0. */
                if (!(a == 0x80000000u && b == 0xFFFFFFFFu)) {
                    h[15] = mix(h[15], (unsigned int)(sa / sb));
                    h[16] = mix(h[16], (unsigned int)(sa % sb));
                }
            }
        }
    }
}
