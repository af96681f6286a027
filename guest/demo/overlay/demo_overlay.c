/* The demo's run-time code overlay: stored on the disc as OVL.BIN, read into
   RAM above the executable at start-up and called once a frame. It stirs the
   frame number into a running checksum, so that a wrong result of any one
   call shows in the result block. Each call runs a few thousand
   instructions, enough that the runtime's capture policy finds the overlay
   worth compiling while it is interpreted. Like the overlays of a game it
   also touches the hardware: it restarts root counter 1 (free-running at the
   system clock, no interrupt, unused by the rest of the demo), so that the
   machine's device records show code of the overlay at work. */
#include "lib/hw.h"

/* The entry comes first in the image: the demo calls the load address. */
__attribute__((section(".text.entry"))) unsigned demo_overlay_frame(unsigned frame, unsigned acc) {
    HW_RCNT_MODE(1) = 0;
    unsigned x = acc ^ (frame * 2654435761u);
    for (unsigned i = 0; i < 512u; i++) {
        x = (x << 5) ^ (x >> 3) ^ (i * 0x9E37u + frame);
        if (x & 1u) x += frame;
    }
    return x;
}
