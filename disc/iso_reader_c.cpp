/*
 * Puts C functions around ISOReader, with the reader passed as an opaque pointer that the caller
 * owns from iso_open until iso_close. A sector read fills the caller's buffer and then lets the
 * hook change it in place; Q data does not pass the hook. The hook is one variable shared by all
 * readers.
 */
#include "disc/iso_reader_c.h"

#include "disc/disc_sector_hook.h"
#include "disc/iso_reader.h"

namespace {

PS1::ISOReader* as_reader(void* r) { return static_cast<PS1::ISOReader*>(r); }

int unchanged_sector(uint32_t, int, uint8_t*, int) { return 0; }
// Never null, so the reads call it without a check.
DiscSectorHook s_sector_hook = unchanged_sector;

} // namespace

void disc_set_sector_hook(DiscSectorHook hook) { s_sector_hook = hook ? hook : unchanged_sector; }

extern "C" void* iso_open(const char* path_utf8) {
    auto* reader = new PS1::ISOReader();
    // The null test comes first because a std::string cannot be built from null.
    if (!path_utf8 || !reader->Open(path_utf8)) {
        delete reader;
        return nullptr;
    }
    return reader;
}

extern "C" int iso_read_sector(void* reader, int32_t lba, uint8_t* buffer) {
    // A negative LBA turns into a huge unsigned one, far past the last sector of a disc.
    if (!reader || !as_reader(reader)->ReadSector(uint32_t(lba), buffer)) return 0;
    s_sector_hook(uint32_t(lba), 0, buffer, 2048);
    return 1;
}

extern "C" int iso_read_raw_sector(void* reader, int32_t lba, uint8_t* buffer, int32_t len) {
    // A longer buffer is accepted, but only its first 2,352 bytes are filled.
    if (!reader || len < 2352 || !as_reader(reader)->ReadRawSector(uint32_t(lba), buffer)) return 0;
    s_sector_hook(uint32_t(lba), 1, buffer, 2352);
    return 1;
}

extern "C" int iso_read_subq(void* reader, int32_t lba, uint8_t* buffer, int32_t len, int32_t* synthesised) {
    if (!reader || !buffer || !synthesised || len < 12) return 0;
    bool flag = false;
    if (!as_reader(reader)->ReadSubChannelQ(uint32_t(lba), buffer, &flag)) return 0;
    *synthesised = flag ? 1 : 0;
    return 1;
}

extern "C" uint32_t iso_sector_count(void* reader) { return reader ? as_reader(reader)->GetSectorCount() : 0; }

extern "C" int32_t iso_track_count(void* reader) {
    return reader ? int32_t(as_reader(reader)->TrackCount()) : 1;
}

extern "C" uint32_t iso_track_start_lba(void* reader, int32_t track) {
    return reader ? as_reader(reader)->TrackStartLBA(track) : 0;
}

extern "C" uint32_t iso_track_pregap_lba(void* reader, int32_t track) {
    return reader ? as_reader(reader)->TrackPregapLBA(track) : 0;
}

extern "C" int iso_track_is_audio(void* reader, int32_t track) {
    return reader && as_reader(reader)->TrackIsAudio(track) ? 1 : 0;
}

extern "C" void iso_close(void* reader) { delete as_reader(reader); }
