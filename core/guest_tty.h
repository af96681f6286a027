// The transmit register of the first channel of the serial controller in
// expansion region 2: text the guest writes there (our BIOS's reasons for not
// starting a disc, a program's debug output) is printed line by line on
// standard output. The guest sees the store ignored, as before.
#pragma once
#include <cstdint>

constexpr uint32_t PSX_GUEST_TTY_TX = 0x1F802023u;  // physical address of the byte register
constexpr uint32_t PSX_GUEST_TTY_LINE_MAX = 240;    // longer lines are printed in pieces
constexpr uint32_t PSX_GUEST_TTY_LINES_MAX = 1000;  // then one notice, and the rest is dropped

// One byte written to the register.
void guest_tty_put(uint8_t byte);
// Lines printed so far (the notice not counted).
uint32_t guest_tty_lines();
// The disc image in the drive (null or "" = none): named in a line of its own
// after each line in which our BIOS refuses to start the disc.
void guest_tty_set_disc_image(const char* path);
// True once our BIOS printed a refusal to start the disc.
bool guest_tty_bios_refused();
// Forgets the waiting text and the count (tests).
void guest_tty_reset();
