/* The demo's movie: MOVIE.STR from its disc, played once at start. The drive
   streams it at single speed: its pictures (data sectors) are taken into RAM
   as they come, each decoded by the MDEC when its time comes and copied into
   VRAM beside the drawing buffers; its sound (real-time XA sectors) goes
   from the drive straight to the sound chip. Without a disc there is no movie.
   Shared by the guest program (C) and the host tests (C++). */
#pragma once

/* The game's table of movie lengths: a movie plays until as many pictures
   have shown as its entry says (the demo writes the length at start, and a
   host that skips movies writes less), and the number of the movie playing.
   Both lie just above the result block. */
#define DEMO_MOVIE_TOTALS_ADDR 0x801F0100u /* 16-bit entries */
#define DEMO_MOVIE_ID_ADDR 0x801F0108u     /* byte */
#define DEMO_MOVIE_MAX_SECTORS 64u
/* The movie's working RAM, above the code overlay: the sectors as they come,
   one picture's decoder input and its pixels. Outside the executable's zeroed
   data, which the BIOS would otherwise clear byte by byte at every start. */
#define DEMO_MOVIE_RAM_ADDR 0x80110000u
#define DEMO_MOVIE_RAM_BYTES 0x30000u

/* Where the pictures show: a black 320 x 240 screen at (320, 0) with the
   picture in its middle. */
#define DEMO_MOVIE_SCREEN_X 320u
#define DEMO_MOVIE_SCREEN_Y 0u

#ifndef __cplusplus
/* Plays the movie; wait_vblank returns at each VBlank. */
void movie_play(void (*wait_vblank)(void));
#endif
