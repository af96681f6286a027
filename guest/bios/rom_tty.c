/* The BIOS's text through the serial controller's transmit register. */
#include "rom_tty.h"

static void put(char c) {
    *(volatile uint8_t*)ROM_TTY_TX = (uint8_t)c;
}

void rom_tty_puts(const char* text) {
    while (*text) put(*text++);
}

void rom_tty_dec(uint32_t value) {
    /* Ten digits hold the largest value, 4294967295. */
    char digits[10];
    unsigned n = 0;
    /* Digits come out lowest first, 507 as 7, 0, 5, hence the reversed output; testing last lets 0
       print one digit. */
    do {
        digits[n++] = (char)('0' + value % 10u);
        value /= 10u;
    } while (value);
    while (n) put(digits[--n]);
}

void rom_tty_hex(uint32_t value) {
    put('0');
    put('x');
    /* Highest digit first, leading zeros kept. */
    for (int shift = 28; shift >= 0; shift -= 4) {
        unsigned d = (value >> shift) & 0xFu;
        put((char)(d < 10u ? '0' + d : 'A' + d - 10u));
    }
}
