/* The demo's sound: two instruments of our own (a triangle and a square wave,
   each one looping ADPCM block made at start), an envelope per note, reverb
   on, and a short tune that depends only on the frame number: silent for its
   first DEMO_SOUND_FIRST_NOTE frames. In play mode Cross plays a note. */
#pragma once

#define DEMO_SOUND_FIRST_NOTE 30u

/* Uploads the instruments, sets the volumes and the reverb, keys nothing. */
void sound_init(void);
/* The notes that start or stop on this frame. */
void sound_frame(unsigned frame);
/* A held note of its own: on while `held`, off when released. */
void sound_cross(int held);
/* Every voice off, the sound chip silent. */
void sound_stop(void);
