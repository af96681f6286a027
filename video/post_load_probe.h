// The post-load probe (PSX_POST_LOAD_PROBE=1): after a state load, 300 host
// frames of lines on standard error that show whether the guest draws again,
// where it waits while it does not, and what the presenter did meanwhile.
#pragma once

// Armed by every state load; without the switch it only clears a probe still running.
void post_load_probe_arm();
// One probe step per host frame while armed (turbo and presented are the frame's).
void post_load_probe_on_vblank(int turbo, int presented);
