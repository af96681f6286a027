// Host output volume and the on-screen overlay channel.
#pragma once

// Output volume in percent, 0..100.
int host_volume_get();
