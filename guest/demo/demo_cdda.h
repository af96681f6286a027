/* The demo's CD audio: track 2 of its disc, played through the drive and
   the sound chip's CD input when Circle is pressed in play mode. */
#pragma once

#define DEMO_CDDA_TRACK 2u

#ifndef __cplusplus
/* Starts the track when Circle went down on this frame. */
void cdda_frame(unsigned held);
#endif
