// The demo's media as our tool makes them: pictures that the console's movie
// decoder gives back close to what was drawn, XA sound that decodes back to
// the tone, and the stream's layout of sectors.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "core/psx_cycles.h"
#include "devices/mdec.h"
#include "guest/demo/movie_format.h"
#include "tools/mediamaker/demo_pictures.h"
#include "tools/mediamaker/mdec_encode.h"
#include "tools/mediamaker/movie_stream.h"
#include "tools/mediamaker/tone.h"
#include "tools/mediamaker/xa_encode.h"

namespace {

// Commands and their data words go through this one port, so the order of the writes alone tells
// them apart.
constexpr uint32_t k_mdec_data = 0x1F801820u;

void mdec_send(uint32_t word) { mdec_write(k_mdec_data, word); }

// The picture through the decoder as the demo drives it: both tables, then a
// 15-bit decode; the pixels come back macroblock by macroblock, in columns.
std::vector<uint16_t> decode(const RgbPicture& p, const MdecTables& t, const std::vector<uint16_t>& halves) {
    // The cycle counter and the decoder are global state, so both are reset for each picture.
    psx_cycle_count = 0;
    mdec_init();
    mdec_send(0x40000001u);
    // Four entries to a word, the first one lowest: 1, 2, 3, 4 become 0x04030201. The fourth is
    // made unsigned first, because 128 or more shifted up by 24 does not fit in an int.
    for (int i = 0; i < 64; i += 4)
        mdec_send(t.quant_luma[i] | t.quant_luma[i + 1] << 8 | t.quant_luma[i + 2] << 16 | uint32_t(t.quant_luma[i + 3]) << 24);
    for (int i = 0; i < 64; i += 4)
        mdec_send(t.quant_chroma[i] | t.quant_chroma[i + 1] << 8 | t.quant_chroma[i + 2] << 16 |
                  uint32_t(t.quant_chroma[i + 3]) << 24);
    mdec_send(0x60000000u);
    for (int i = 0; i < 64; i += 2) mdec_send(t.scale[i] | uint32_t(t.scale[i + 1]) << 16);
    // The low bits carry the number of data words: 1000 halves make 500. The size must be even, as
    // the test asserts beforehand, or the loop below would read past the end.
    mdec_send(0x38000000u | uint32_t(halves.size() / 2));
    for (size_t i = 0; i < halves.size(); i += 2) mdec_send(halves[i] | uint32_t(halves[i + 1]) << 16);
    std::vector<uint16_t> mb_order;
    while (mdec_dma_read_ready()) {
        const uint32_t w = mdec_dma_read_word();
        mb_order.push_back(uint16_t(w));
        mb_order.push_back(uint16_t(w >> 16));
    }
    std::vector<uint16_t> pixels(size_t(p.width * p.height));
    // Too few or too many pixels give an empty result, which the caller's size check turns into a
    // failure.
    if (mb_order.size() != pixels.size()) return {};
    size_t at = 0;
    // Blocks run down a 16-pixel column before moving right. In a picture 32 wide and 32 high,
    // decoded pixel 256 opens the second block and lands at row 16, column 0, index 512. Width and
    // height must be multiples of 16.
    for (int mx = 0; mx < p.width; mx += 16)
        for (int my = 0; my < p.height; my += 16)
            for (int y = 0; y < 16; ++y)
                for (int x = 0; x < 16; ++x) pixels[size_t((my + y) * p.width + mx + x)] = mb_order[at++];
    return pixels;
}

TEST(MediaMaker, PicturesComeBackFromTheConsolesDecoderAsDrawn) {
    const MdecTables t = mdec_default_tables();
    for (int frame : {0, 5, 9}) {
        SCOPED_TRACE(frame);
        const RgbPicture p = demo_movie_picture(frame, 10);
        const std::vector<uint16_t> halves = mdec_encode_picture(p, t, MovieSpec{}.block_scale);
        ASSERT_EQ(halves.size() % 2, 0u);
        const std::vector<uint16_t> pixels = decode(p, t, halves);
        ASSERT_EQ(pixels.size(), size_t(p.width * p.height)) << "every macroblock decoded";
        // Against the picture at 5 bits a channel: close on average, and
        // nowhere far off (chroma is shared by 2 x 2 pixels).
        double sum = 0;
        int worst = 0;
        for (size_t i = 0; i < pixels.size(); ++i)
            for (int c = 0; c < 3; ++c) {
                // Rounds 8 bits to the nearest 5-bit step: 100 gives 104 >> 3 = 13, while 255
                // would give 32, hence the cap at 31. Channel c sits 5 * c bits up in the decoded
                // pixel.
                const int want = std::min(31, (p.rgb[i * 3 + size_t(c)] + 4) >> 3), got = (pixels[i] >> (5 * c)) & 31;
                sum += std::abs(want - got);
                worst = std::max(worst, std::abs(want - got));
            }
        // Both limits are in 5-bit steps, out of 31.
        EXPECT_LT(sum / double(pixels.size() * 3), 0.4);
        EXPECT_LE(worst, 12);
        // Small enough for the demo's single-speed stream: three sectors a picture.
        EXPECT_LE(halves.size() * 2, 3u * MOVIE_CHUNK_PAYLOAD_BYTES);
    }
}

// The drive's decoding of one mono 4-bit sector (18 groups, units 0..7 in
// turn, 28 samples each), continuing the history it is given.
std::vector<int16_t> xa_decode_mono(const std::vector<uint8_t>& payload, int32_t hist[2]) {
    static const int32_t k0[4] = {0, 60, 115, 98}, k1[4] = {0, 0, -52, -55};
    std::vector<int16_t> out;
    for (int g = 0; g < 18; ++g) {
        const uint8_t* group = payload.data() + g * 128;
        for (int u = 0; u < 8; ++u) {
            const int filter = (group[4 + u] >> 4) & 3, range = group[4 + u] & 15;
            // Range 0 shifts a sample up by 12 and range 12 not at all; 13 to 15 would make the
            // shift negative, so they count as no shift.
            const int shift = range < 13 ? 12 - range : 0;
            for (int i = 0; i < 28; ++i) {
                // The units are interleaved, two to a byte with the even one in the low half:
                // sample 3 of unit 5 is the high half of byte 16 + 12 + 2 = 30.
                const uint8_t b = group[16 + i * 4 + u / 2];
                // Moving the four bits to the top and back extends their sign: 15 becomes -1, 7
                // stays 7.
                const int32_t n = int32_t(uint32_t(u & 1 ? b >> 4 : b & 15) << 28) >> 28;
                // The prediction weighs the last two outputs in 64ths, rounded. With filter 2 and
                // history 1000, 500 it is (115000 - 26000 + 32) >> 6 = 1391; n = 3 with shift 4
                // adds 48, giving 1439.
                const int32_t s = std::clamp((n << shift) + ((hist[0] * k0[filter] + hist[1] * k1[filter] + 32) >> 6),
                                             -32768, 32767);
                // The older entry is saved before the newer is overwritten, and the history keeps
                // the clamped value, the one that was output.
                hist[1] = hist[0];
                hist[0] = s;
                out.push_back(int16_t(s));
            }
        }
    }
    return out;
}

TEST(MediaMaker, XaSoundDecodesBackToTheTone) {
    const std::vector<int16_t> tone = tone_samples(37800, 1200, 2 * k_xa_sector_samples, 9000, 756);
    // Encoder and decoder each carry their own history across both sectors; restarting it at the
    // second would predict from the wrong samples.
    int32_t enc_hist[2] = {0, 0}, dec_hist[2] = {0, 0};
    std::vector<int16_t> decoded;
    for (int s = 0; s < 2; ++s) {
        const std::vector<uint8_t> payload = xa_encode_mono_sector(tone.data() + s * k_xa_sector_samples, enc_hist);
        ASSERT_EQ(payload.size(), size_t(k_xa_payload_bytes));
        EXPECT_TRUE(std::all_of(payload.begin() + 18 * 128, payload.end(), [](uint8_t b) { return b == 0; }));
        const std::vector<int16_t> d = xa_decode_mono(payload, dec_hist);
        decoded.insert(decoded.end(), d.begin(), d.end());
    }
    ASSERT_EQ(decoded.size(), tone.size());
    double err = 0, energy = 0;
    for (size_t i = 0; i < tone.size(); ++i) {
        err += double(decoded[i] - tone[i]) * (decoded[i] - tone[i]);
        energy += double(tone[i]) * tone[i];
    }
    EXPECT_GT(energy, 0.0);
    EXPECT_LT(err, energy / 1000) << "better than 30 dB";
}

TEST(MediaMaker, ToneHasItsFrequencyAndFades) {
    const std::vector<int16_t> s = tone_samples(44100, 660, 44100, 9000, 882);
    ASSERT_EQ(s.size(), 44100u);
    EXPECT_EQ(s.front(), 0);
    EXPECT_EQ(s.back(), 0);
    int crossings = 0, peak = 0;
    // Counts sign changes, with zero taken as positive. One second at 660 Hz has two per cycle,
    // about 1320.
    for (size_t i = 1; i < s.size(); ++i) {
        crossings += (s[i - 1] < 0) != (s[i] < 0);
        peak = std::max(peak, std::abs(int(s[i])));
    }
    EXPECT_NEAR(crossings, 2 * 660, 4);
    EXPECT_NEAR(peak, 9000, 200);
}

TEST(MediaMaker, StreamHoldsTheHeaderEveryFrameAndInterleavedSound) {
    const MovieSpec spec;
    const std::vector<MovieSector> stream = movie_build_stream(spec);
    ASSERT_GT(stream.size(), 8u);
    MovieHeader h;
    // Copied out because the payload is a plain run of bytes, not a MovieHeader object.
    std::memcpy(&h, stream[0].payload.data(), sizeof h);
    EXPECT_EQ(h.magic, MOVIE_MAGIC);
    EXPECT_EQ(h.frames, spec.frames);
    EXPECT_EQ(h.stream_sectors, stream.size());
    EXPECT_LE(h.stream_sectors, 64u) << "the demo takes at most 64 sectors";
    // Sound for as long as the pictures show, one sector in 8.
    EXPECT_GE(h.xa_sectors * 4032 * 60, spec.frames * spec.vblanks_per_frame * 37800);
    int xa = 0, next_frame = 0, next_chunk = 0;
    // Starts at 1, as sector 0 is the header.
    for (size_t i = 1; i < stream.size(); ++i) {
        const MovieSector& s = stream[i];
        if (s.submode == MOVIE_SUBMODE_AUDIO) {
            EXPECT_TRUE(i % MOVIE_XA_INTERLEAVE == MOVIE_XA_SLOT || i == MOVIE_XA_LEAD_SLOT) << i;
            EXPECT_EQ(s.payload.size(), size_t(k_xa_payload_bytes));
            ++xa;
            continue;
        }
        ASSERT_EQ(s.submode, MOVIE_SUBMODE_VIDEO);
        ASSERT_EQ(s.payload.size(), size_t(MOVIE_SECTOR_BYTES));
        MovieChunk c;
        std::memcpy(&c, s.payload.data(), sizeof c);
        ASSERT_EQ(c.magic, MOVIE_CHUNK_MAGIC);
        // Filler is skipped before the order checks, so it may stand between chunks without moving
        // the expected frame or chunk.
        if (c.frame == MOVIE_FILLER_FRAME) continue;
        // Frames in order, each one's chunks one after another.
        EXPECT_EQ(c.frame, next_frame);
        EXPECT_EQ(c.chunk, next_chunk);
        EXPECT_EQ(c.frame_bytes % 4, 0u);
        EXPECT_LE(c.frame_bytes, uint32_t(c.chunks) * MOVIE_CHUNK_PAYLOAD_BYTES);
        // A frame of 3 chunks must bring 0, 1, 2 before the next frame may start at 0. A frame cut
        // short by the stream's end is never counted, so the last check fails.
        if (++next_chunk == c.chunks) {
            next_chunk = 0;
            ++next_frame;
        }
    }
    EXPECT_EQ(xa, h.xa_sectors);
    EXPECT_EQ(next_frame, spec.frames);
}

}  // namespace
