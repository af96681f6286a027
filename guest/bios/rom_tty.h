/* Text out of the BIOS: bytes to the transmit register of the first channel of
   the serial controller in expansion region 2, which the host prints line by
   line. Runs from ROM. */
#pragma once
#include <stdint.h>

#define ROM_TTY_TX 0x1F802023u

void rom_tty_puts(const char* text);
/* Unsigned decimal. */
void rom_tty_dec(uint32_t value);
/* "0x" and eight hexadecimal digits. */
void rom_tty_hex(uint32_t value);
