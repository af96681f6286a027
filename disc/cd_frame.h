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

// Bytes per frame of a track file as the image reader reads it: raw 2,352-byte
// frames when its size is a multiple of 2,352, unless that size is also a
// multiple of 2,048 and the file neither holds CD audio (which has no sync)
// nor begins with the sync pattern; 2,048-byte user blocks otherwise. The cue
// sheet reader measures its tracks' starts by the same rule.
inline uint32_t cd_file_frame_bytes(uint64_t size, bool starts_with_sync, bool holds_audio) {
    if (size % 2352 != 0) return 2048;
    if (size % 2048 != 0 || holds_audio || starts_with_sync) return 2352;
    return 2048;
}
