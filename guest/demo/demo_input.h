/* Pad 1 in the demo: read once a frame through the serial port, it moves a
   square with the d-pad and the left stick and lights one lamp per button
   held; every change of the held buttons is logged in the result block. */
#pragma once

/* The lamps' row and the square's start. */
#define DEMO_LAMPS_X 200u
#define DEMO_LAMPS_Y 8u
#define DEMO_OBJ_START_X 40
#define DEMO_OBJ_START_Y 40
#define DEMO_OBJ_SIZE 16

/* Reads pad 1 for `frame`; returns the buttons held (active high). */
unsigned input_frame(unsigned frame);
/* The square and the lamps into the buffer being drawn, through the port. */
void input_draw(void);
