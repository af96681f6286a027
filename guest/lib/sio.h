/* Serial port 0 polled, byte by byte, for the pads and memory cards of
   controller ports 1 and 2: select a port, exchange bytes (each reply waited
   for, then the device's acknowledge, which shows as interrupt line 7, kept
   masked), deselect. */
#pragma once

/* Selects port 0 or 1 with the acknowledge interrupt enabled. */
void sio_select(unsigned port);
/* Deselects and clears line 7. */
void sio_deselect(void);
/* One byte out and its reply back (0xFF when none came); *ack tells whether
   the device acknowledged it, that is, wants another byte. */
unsigned sio_exchange(unsigned byte, int *ack);
