/* The attract run: the demo plays by itself and ends after DEMO_FRAMES frames
   unless a button is pressed. A press counts from the demo's first moment:
   while it loads from its disc, before its frame loop reads the pad, a VBlank
   event of its own reads pad 1 every frame, and a press seen then starts play
   as one in the frame loop does. */
#pragma once

/* Opens the VBlank event that reads pad 1 and lets the VBlank line through. */
void attract_start(void);
/* Closes it before the frame loop takes the pad over; a press it saw sets
   DEMO_FLAG_PLAY and DEMO_FLAG_EARLY_PRESS. */
void attract_stop(void);
