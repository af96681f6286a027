/* Controller port 1 and 2 through the serial port, polled: select the port,
   exchange the poll command's bytes one by one, waiting for each reply and
   for the pad's acknowledge (interrupt line 7, kept masked) in between. */
#pragma once

typedef struct PadReply {
    unsigned id;      /* 0x41 digital, 0x73 analog; 0 when nothing answered */
    unsigned buttons; /* active low, as the pad sends them (0xFFFF: nothing held) */
    unsigned rx, ry, lx, ly; /* sticks, 0x80 centred (0x80 for a digital pad) */
} PadReply;

/* Reads the pad of port 0 or 1. Returns 1 with the reply, 0 when no pad
   answered (the reply then says nothing is held). */
int pad_read(unsigned port, PadReply *out);
