/*
 * Turns drawn frames and a generated tone into one list of sectors, then writes that list in two
 * layouts. movie_build_stream first encodes all pictures into a queue of chunk sectors, then fills
 * the stream slot by slot from that queue and from the sound, and sets the header sector last.
 * movie_write_stream takes the finished list and changes only the framing, so sector i is the same
 * content in both files.
 */
#include "tools/mediamaker/movie_stream.h"

#include <algorithm>
#include <cstring>

#include "guest/demo/movie_format.h"
#include "platform/file_atomic.h"
#include "tools/mediamaker/demo_pictures.h"
#include "tools/mediamaker/mdec_encode.h"
#include "tools/mediamaker/tone.h"
#include "tools/mediamaker/xa_encode.h"

namespace {

constexpr int k_xa_rate = 37800;
constexpr int k_vblank_hz = 60;

// Pads with zeros to a full sector, and cuts anything longer. The movie header and the fillers are
// made here too, so they carry the video submode as well.
MovieSector video_sector(const void* bytes, size_t n) {
    MovieSector s;
    s.submode = MOVIE_SUBMODE_VIDEO;
    s.payload.assign(MOVIE_SECTOR_BYTES, 0);
    std::memcpy(s.payload.data(), bytes, std::min<size_t>(n, MOVIE_SECTOR_BYTES));
    return s;
}

// A frame's decoder input cut into chunk sectors.
void append_frame(int frame, const std::vector<uint16_t>& halves, std::vector<MovieSector>* video) {
    const size_t bytes = halves.size() * 2;
    // Rounds up, so a partly filled last chunk still gets its sector.
    const uint16_t chunks = uint16_t((bytes + MOVIE_CHUNK_PAYLOAD_BYTES - 1) / MOVIE_CHUNK_PAYLOAD_BYTES);
    const uint8_t* data = reinterpret_cast<const uint8_t*>(halves.data());
    for (uint16_t c = 0; c < chunks; ++c) {
        uint8_t sector[MOVIE_SECTOR_BYTES] = {};
        // Each chunk repeats the frame number, the chunk count and the frame's total bytes; only
        // the index c differs within a frame.
        MovieChunk h{MOVIE_CHUNK_MAGIC, uint16_t(frame), c, chunks, 0, uint32_t(bytes)};
        std::memcpy(sector, &h, sizeof h);
        const size_t at = size_t(c) * MOVIE_CHUNK_PAYLOAD_BYTES;
        // The last chunk copies only what is left; the rest of its sector stays zero from the
        // initialiser.
        std::memcpy(sector + MOVIE_CHUNK_HEADER_BYTES, data + at, std::min<size_t>(MOVIE_CHUNK_PAYLOAD_BYTES, bytes - at));
        video->push_back(video_sector(sector, sizeof sector));
    }
}

}  // namespace

std::vector<MovieSector> movie_build_stream(const MovieSpec& spec) {
    // The pictures are encoded with these tables and the header carries the same ones, so the two
    // must not come from different sources.
    const MdecTables tables = mdec_default_tables();
    std::vector<MovieSector> video;
    for (int f = 0; f < spec.frames; ++f)
        append_frame(f, mdec_encode_picture(demo_movie_picture(f, spec.frames), tables, spec.block_scale), &video);

    // Sound for as long as the pictures show.
    const int samples_wanted = spec.frames * spec.vblanks_per_frame * k_xa_rate / k_vblank_hz;
    // Rounds up to whole sectors. The default spec wants 10 * 4 * 37800 / 60 = 25,200 samples.
    const int xa_count = (samples_wanted + k_xa_sector_samples - 1) / k_xa_sector_samples;
    // The tone fills the last sector completely, so no padding is needed and the fade of 756
    // samples falls at the true end.
    const std::vector<int16_t> sound =
        tone_samples(k_xa_rate, spec.tone_hz, xa_count * k_xa_sector_samples, 9000, k_xa_rate / 50);

    MovieHeader header{};
    header.magic = MOVIE_MAGIC;
    header.version = MOVIE_VERSION;
    header.frames = uint16_t(spec.frames);
    header.width = uint16_t(k_demo_movie_width);
    header.height = uint16_t(k_demo_movie_height);
    header.vblanks_per_frame = uint16_t(spec.vblanks_per_frame);
    header.xa_sectors = uint16_t(xa_count);
    // Luma steps take the first 64 bytes, chroma steps the next 64.
    std::memcpy(header.quant, tables.quant_luma, 64);
    std::memcpy(header.quant + 64, tables.quant_chroma, 64);
    std::memcpy(header.scale, tables.scale, sizeof header.scale);

    // The header first, then one XA sector at slot MOVIE_XA_SLOT of every
    // group (and one more at MOVIE_XA_LEAD_SLOT) while sound remains, video sectors (fillers once the frames are
    // all out) everywhere else.
    std::vector<MovieSector> stream(1);
    size_t next_video = 0;
    int next_xa = 0;
    // One array serves all the sound sectors, carrying the encoder's state from one to the next,
    // so they must be encoded in order.
    int32_t history[2] = {0, 0};
    while (next_video < video.size() || next_xa < xa_count) {
        // The index of the sector about to be added. It starts at 1, because slot 0 is already
        // held for the header.
        const size_t p = stream.size();
        const bool xa_slot = p % MOVIE_XA_INTERLEAVE == MOVIE_XA_SLOT || p == MOVIE_XA_LEAD_SLOT;
        // Once the sound has run out, its slots fall through to the video sectors.
        if (xa_slot && next_xa < xa_count) {
            MovieSector s;
            s.submode = MOVIE_SUBMODE_AUDIO;
            s.coding = MOVIE_XA_CODING;
            s.payload = xa_encode_mono_sector(sound.data() + size_t(next_xa) * k_xa_sector_samples, history);
            stream.push_back(std::move(s));
            ++next_xa;
        } else if (next_video < video.size()) {
            stream.push_back(video[next_video++]);
        } else {
            // Reached only when the pictures are out and sound remains: fillers keep the sound
            // sectors at their spacing.
            MovieChunk filler{MOVIE_CHUNK_MAGIC, MOVIE_FILLER_FRAME, 0, 0, 0, 0};
            stream.push_back(video_sector(&filler, sizeof filler));
        }
    }
    // The count, header included, is known only now, which is why slot 0 is filled after the loop.
    header.stream_sectors = uint16_t(stream.size());
    stream[0] = video_sector(&header, sizeof header);
    return stream;
}

bool movie_write_stream(const std::vector<MovieSector>& stream, const std::string& iso_file,
                        const std::string& raw_file, std::string* error) {
    std::vector<uint8_t> iso, raw;
    for (const MovieSector& s : stream) {
        // Every payload must hold at least MOVIE_SECTOR_BYTES. Sound sectors lose their tail here,
        // which keeps both files at the same number of sectors.
        iso.insert(iso.end(), s.payload.begin(), s.payload.begin() + MOVIE_SECTOR_BYTES);
        const uint8_t sub[4] = {MOVIE_XA_FILE, MOVIE_XA_CHANNEL, s.submode, s.coding};
        raw.insert(raw.end(), sub, sub + 4);
        raw.insert(raw.end(), sub, sub + 4);
        const size_t at = raw.size();
        raw.insert(raw.end(), s.payload.begin(), s.payload.end());
        // With the 8 subheader bytes this makes 2,336. A payload of 2,048 bytes gets 280 zeros,
        // one of 2,324 gets 4.
        raw.resize(at + 2328, 0);
    }
    if (!platform_write_file_atomic(iso_file.c_str(), iso.data(), iso.size())) {
        *error = "cannot write " + iso_file;
        return false;
    }
    // Each file is replaced separately, so a failure here leaves the new ISO file in place.
    if (!platform_write_file_atomic(raw_file.c_str(), raw.data(), raw.size())) {
        *error = "cannot write " + raw_file;
        return false;
    }
    return true;
}
