// Where a raw 2,352-byte CD frame keeps its 2,048 bytes of user data. The
// reader, the drive and disc identity all take the data out of raw frames, and
// must agree on it.
#pragma once
#include <cstdint>
#include <cstring>

constexpr uint8_t k_cd_frame_sync[12] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};

// Byte offset of the user data in a frame of which at least the first 16 bytes
// are given: Mode 1 data follows the 4-byte header at byte 16; Mode 2 Form 1
// keeps the 8-byte XA subheader in between and starts at byte 24. A frame
// without the sync pattern (CD audio) is taken as Mode 2.
inline uint32_t cd_frame_user_offset(const uint8_t* frame) {
    const bool mode1 = std::memcmp(frame, k_cd_frame_sync, sizeof k_cd_frame_sync) == 0 && frame[15] == 1;
    return mode1 ? 16 : 24;
}
