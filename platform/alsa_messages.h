// The ALSA library's own complaints while the sound output opens. SDL's sound
// output goes through the library, which prints every complaint of a failed
// open to standard error in its own raw form (eight lines on a machine without
// a sound card) before the program can say what failed. While they are held
// the library's lines are kept here, so that the sound start-up says in one
// line what went wrong; once released the library prints its own lines again.
#pragma once
#include <cstddef>

// Starts holding the library's lines. A machine without the library holds
// nothing (and SDL then does not use it either).
void platform_alsa_messages_hold();
// Stops holding. Returns how many lines were held since the hold began and
// puts the first of them into first (cap bytes, cut there; "" when none).
int platform_alsa_messages_release(char* first, size_t cap);
