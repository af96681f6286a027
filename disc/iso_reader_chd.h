// The CHD side of the disc image reader.
#pragma once
#include "disc/iso_reader.h"

namespace PS1 {

// The 2,352-byte frame at `lba` (audio samples little-endian); a pregap the
// file does not store reads as zeros. *mode, when given, receives the span's mode.
bool read_chd_raw(CHDState& state, uint32_t lba, uint8_t* buffer, CHDTrackMode* mode);

} // namespace PS1
