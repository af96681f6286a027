// Our own sounds: steady tones from an integer oscillator, so that the same
// samples come out on every host.
#pragma once
#include <cstdint>
#include <vector>

// `count` samples of a tone of `hz` at `rate`, peak `amplitude`, faded in and
// out linearly over `fade` samples.
std::vector<int16_t> tone_samples(int rate, int hz, int count, int amplitude, int fade);
