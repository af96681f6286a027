// The disc image as the CD-ROM controller reaches it: one reader behind an
// opaque pointer, with null and length guards, and every sector read passed
// through the mod runtime's disc patching.
#pragma once
#include <cstdint>

extern "C" {

// A new reader with the image open, or null.
void* iso_open(const char* path_utf8);
// 1 after 2,048 bytes of user data were read and patched; 0 otherwise.
int iso_read_sector(void* reader, int32_t lba, uint8_t* buffer);
// 1 after the 2,352-byte frame was read and patched; 0 for len below 2,352 or a failed read.
int iso_read_raw_sector(void* reader, int32_t lba, uint8_t* buffer, int32_t len);
// 1 after 12 bytes of Q were written; *synthesised receives 1 when they were built from the track list.
int iso_read_subq(void* reader, int32_t lba, uint8_t* buffer, int32_t len, int32_t* synthesised);
uint32_t iso_sector_count(void* reader);
int32_t iso_track_count(void* reader); // 1 for a null reader
uint32_t iso_track_start_lba(void* reader, int32_t track);
uint32_t iso_track_pregap_lba(void* reader, int32_t track);
int iso_track_is_audio(void* reader, int32_t track);
void iso_close(void* reader);
}
