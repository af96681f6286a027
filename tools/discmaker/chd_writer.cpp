// CHD version 5 writer for test fixtures. Everything is built in memory; the
// file is header, hunks, hunk map, then the metadata list.
#include "tools/discmaker/chd_writer.h"

#include "platform/file_atomic.h"
#include "tools/discmaker/cd_sector.h"

#include <FLAC/stream_encoder.h>
#include <lzma.h>
#include <zlib.h>
#include <zstd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>

namespace {

// A CHD frame is the 2,352-byte sector followed by its 96 bytes of subcode.
constexpr uint32_t k_frame = 2448;
constexpr uint32_t k_sector = 2352;
constexpr uint32_t k_sub = 96;
constexpr uint32_t k_header = 124;

using Bytes = std::vector<uint8_t>;

// Appends the low `bytes` bytes of `v`, highest first; set_be writes the same form over bytes that
// already exist.
void put_be(Bytes& out, uint64_t v, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) out.push_back(uint8_t(v >> (8 * i)));
}
void set_be(uint8_t* p, uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) p[i] = uint8_t(v >> (8 * (bytes - 1 - i)));
}

// CRC-16 over polynomial 0x1021, highest bit first, starting from 0xFFFF. It covers a hunk before
// compression, and the expanded map in encode_map.
uint16_t crc16(const uint8_t* p, size_t n) {
    uint16_t crc = 0xFFFF;
    for (size_t i = 0; i < n; ++i) {
        crc ^= uint16_t(p[i] << 8);
        for (int b = 0; b < 8; ++b) crc = uint16_t(crc & 0x8000 ? (crc << 1) ^ 0x1021 : crc << 1);
    }
    return crc;
}

// The tag is the codec's name as four ASCII letters, the first in the highest byte; 0 marks a file
// without compression.
uint32_t codec_tag(ChdWriterCodec c) {
    switch (c) {
    case ChdWriterCodec::cdzl: return 0x63647a6c;
    case ChdWriterCodec::cdlz: return 0x63646c7a;
    case ChdWriterCodec::cdzs: return 0x63647a73;
    case ChdWriterCodec::cdfl: return 0x6364666c;
    case ChdWriterCodec::none: break;
    }
    return 0;
}

// Packs fields highest bit first with no gaps. After put(1, 4) and put(2, 3) the only byte is 0x14
// and `used` is 7; the next bit fills that byte, and `used` returns to 0 so that the following bit
// starts a new one.
struct BitWriter {
    Bytes bytes;
    uint32_t used = 0; // bits in the last byte
    void put(uint64_t v, int count) {
        for (int i = count - 1; i >= 0; --i) {
            if (used == 0) bytes.push_back(0);
            if ((v >> i) & 1) bytes.back() |= uint8_t(0x80 >> used);
            used = (used + 1) & 7;
        }
    }
};

// Smallest field width that holds `v`: 5 gives 3, and 0 gives 0, in which case put writes nothing
// for the field. `v` must stay below 2^63 so that the shift count never reaches 64.
int bits_for(uint64_t v) {
    int n = 0;
    while (v >> n) ++n;
    return n;
}

// --- encoders ---

bool deflate_raw(const uint8_t* src, size_t len, Bytes& out) {
    // Negative window bits select raw deflate, without zlib header or checksum. The deflateBound
    // size lets a single Z_FINISH call complete the stream.
    z_stream z{};
    if (deflateInit2(&z, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) return false;
    out.resize(deflateBound(&z, uLong(len)));
    z.next_in = const_cast<Bytef*>(src);
    z.avail_in = uInt(len);
    z.next_out = out.data();
    z.avail_out = uInt(out.size());
    const int rc = deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return rc == Z_STREAM_END;
}

bool lzma_raw(const uint8_t* src, size_t len, Bytes& out) {
    lzma_options_lzma opt{};
    if (lzma_lzma_preset(&opt, 9)) return false;
    // A raw LZMA stream has no header to carry these settings, so a decoder has to be set up with
    // matching values; changing them here makes the output unreadable to it.
    opt.lc = 3;
    opt.lp = 0;
    opt.pb = 2;
    opt.dict_size = 1u << 16;
    lzma_filter filters[2] = {{LZMA_FILTER_LZMA1, &opt}, {LZMA_VLI_UNKNOWN, nullptr}};
    lzma_stream s = LZMA_STREAM_INIT;
    if (lzma_raw_encoder(&s, filters) != LZMA_OK) return false;
    // Room for data that grows. If it still ran out, lzma_code would not return LZMA_STREAM_END
    // and the function would report failure.
    out.resize(len + len / 2 + 1024);
    s.next_in = src;
    s.avail_in = len;
    s.next_out = out.data();
    s.avail_out = out.size();
    const lzma_ret rc = lzma_code(&s, LZMA_FINISH);
    out.resize(s.total_out);
    lzma_end(&s);
    return rc == LZMA_STREAM_END;
}

bool zstd_frame(const uint8_t* src, size_t len, Bytes& out) {
    out.resize(ZSTD_compressBound(len));
    const size_t n = ZSTD_compress(out.data(), out.size(), src, len, 19);
    if (ZSTD_isError(n)) return false;
    out.resize(n);
    return true;
}

// The encoder calls this with `samples` at 0 for its stream header and metadata, and above 0 for
// audio frames. `data` is the output vector given to init_stream.
FLAC__StreamEncoderWriteStatus flac_collect(const FLAC__StreamEncoder*, const FLAC__byte buffer[], size_t bytes,
                                            uint32_t samples, uint32_t, void* data) {
    if (samples > 0) { // frames only: the reader makes up its own stream header
        Bytes& out = *static_cast<Bytes*>(data);
        out.insert(out.end(), buffer, buffer + bytes);
    }
    return FLAC__STREAM_ENCODER_WRITE_STATUS_OK;
}

// 16-bit big-endian stereo samples.
bool flac_frames(const uint8_t* src, size_t len, Bytes& out) {
    FLAC__StreamEncoder* enc = FLAC__stream_encoder_new();
    if (!enc) return false;
    // Four bytes make one stereo sample. The block is halved until it is at most 2,352: 8 frames
    // are 18,816 bytes, or 4,704 samples, which gives blocks of 2,352.
    uint32_t block = uint32_t(len / 4);
    while (block > k_sector) block /= 2;
    bool ok = FLAC__stream_encoder_set_channels(enc, 2) && FLAC__stream_encoder_set_bits_per_sample(enc, 16) &&
              FLAC__stream_encoder_set_sample_rate(enc, 44100) && FLAC__stream_encoder_set_blocksize(enc, block) &&
              FLAC__stream_encoder_set_compression_level(enc, 8) &&
              FLAC__stream_encoder_init_stream(enc, flac_collect, nullptr, nullptr, nullptr, &out) ==
                  FLAC__STREAM_ENCODER_INIT_STATUS_OK;
    if (ok) {
        std::vector<FLAC__int32> samples(len / 2);
        // Joins the bytes highest first, then sign-extends through int16_t; chd_write has already
        // turned audio tracks to this byte order.
        for (size_t i = 0; i < samples.size(); ++i) samples[i] = int16_t(uint16_t(src[2 * i] << 8 | src[2 * i + 1]));
        ok = FLAC__stream_encoder_process_interleaved(enc, samples.data(), uint32_t(samples.size() / 2));
        // Finish flushes the last block through flac_collect, so `out` is complete only after it.
        // It stands before the && so that it also runs when processing failed.
        ok = FLAC__stream_encoder_finish(enc) && ok;
    }
    FLAC__stream_encoder_delete(enc);
    return ok;
}

// A Mode 2 frame whose sync and parity can be rebuilt from the rest: those
// bytes are stripped (zeroed) and flagged.
bool strip_sync_and_ecc(uint8_t* frame) {
    static const uint8_t sync[12] = {0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0};
    if (std::memcmp(frame, sync, 12) != 0 || frame[15] != 2) return false;
    // Parity is recomputed on a copy, so a frame that does not match stays untouched. Offset 0x81C
    // is 2076, where the parity begins; a frame whose last 276 bytes hold something else, such as
    // Form 2 data, fails the comparison and is kept whole.
    uint8_t copy[k_sector];
    std::memcpy(copy, frame, k_sector);
    cd_fill_ecc(copy);
    if (std::memcmp(copy + 0x81C, frame + 0x81C, k_sector - 0x81C) != 0) return false;
    std::memset(frame, 0, 12);
    std::memset(frame + 0x81C, 0, k_sector - 0x81C);
    return true;
}

// One hunk of whole frames through a CD codec.
bool compress_cd_hunk(ChdWriterCodec codec, const uint8_t* hunk, uint32_t hunk_bytes, Bytes& out) {
    const uint32_t frames = hunk_bytes / k_frame;
    Bytes sectors(size_t(frames) * k_sector), subs(size_t(frames) * k_sub);
    const uint32_t ecc_bytes = codec == ChdWriterCodec::cdfl ? 0 : (frames + 7) / 8;
    out.assign(ecc_bytes, 0);
    for (uint32_t f = 0; f < frames; ++f) {
        uint8_t* s = &sectors[size_t(f) * k_sector];
        std::memcpy(s, hunk + size_t(f) * k_frame, k_sector);
        std::memcpy(&subs[size_t(f) * k_sub], hunk + size_t(f) * k_frame + k_sector, k_sub);
        // One bit per frame, lowest bit first: frame 10 is bit 2 of byte 1. The bit tells a reader
        // to rebuild sync and parity, so it may be set only when the strip succeeded.
        if (ecc_bytes && strip_sync_and_ecc(s)) out[f / 8] |= uint8_t(1u << (f % 8));
    }
    Bytes base, sub;
    bool ok = false;
    switch (codec) {
    case ChdWriterCodec::cdzl:
        ok = deflate_raw(sectors.data(), sectors.size(), base) && deflate_raw(subs.data(), subs.size(), sub);
        break;
    case ChdWriterCodec::cdlz:
        ok = lzma_raw(sectors.data(), sectors.size(), base) && deflate_raw(subs.data(), subs.size(), sub);
        break;
    case ChdWriterCodec::cdzs:
        ok = zstd_frame(sectors.data(), sectors.size(), base) && zstd_frame(subs.data(), subs.size(), sub);
        break;
    case ChdWriterCodec::cdfl:
        ok = flac_frames(sectors.data(), sectors.size(), base) && deflate_raw(subs.data(), subs.size(), sub);
        break;
    case ChdWriterCodec::none: break;
    }
    if (!ok) return false;
    // The length marks where the subcode starts. Its width follows the hunk size, not the packed
    // size: 8 frames are 19,584 bytes and take 2 bytes, 27 frames are 66,096 and take 3.
    if (codec != ChdWriterCodec::cdfl) put_be(out, base.size(), hunk_bytes < 65536 ? 2 : 3);
    out.insert(out.end(), base.begin(), base.end());
    out.insert(out.end(), sub.begin(), sub.end());
    return true;
}

// --- the compressed map: hunk types through a fixed canonical Huffman code ---

enum : uint8_t { t_codec0 = 0, t_none = 4, t_self = 5, t_rle_small = 7, t_rle_large = 8, t_self_0 = 9, t_self_1 = 10 };

// Code lengths of the 16 symbols (a complete code; every nibble value needs one).
constexpr uint8_t k_lengths[16] = {3, 5, 5, 5, 2, 4, 5, 3, 4, 4, 4, 5, 6, 6, 5, 5};

// Derives the code values from k_lengths alone, so the map needs to store only the lengths.
struct TypeCode {
    uint32_t code[16];
    TypeCode() {
        // Codes are given out from the longest length down, counting up within a length.
        uint32_t next[8] = {};
        uint32_t start = 0;
        for (int len = 7; len >= 1; --len) {
            uint32_t count = 0;
            for (uint8_t l : k_lengths) count += l == len;
            next[len] = start;
            // Halving turns the first unused code of one length into the first code of the next
            // shorter one. The two codes of length 6 are 0 and 1, so length 5 starts at 1; its
            // seven codes end at 7, so length 4 starts at 4. Symbol 4 ends up as binary 11, symbol
            // 0 as 100.
            start = (start + count) >> 1;
        }
        for (int s = 0; s < 16; ++s) code[s] = next[k_lengths[s]]++;
    }
    void put(BitWriter& w, int sym) const { w.put(code[sym], k_lengths[sym]); }
};

// Writes the lengths as nibbles, with 1 as an escape: 1, length, run - 3 stands for a run. The
// three 5s after the first entry become 1, 5, 0. A length of 1 itself must be written as 1, 1.
// Runs stop at 18 so that run - 3 fits a nibble.
void put_lengths(BitWriter& w) {
    for (int i = 0; i < 16;) {
        int run = 1;
        while (i + run < 16 && k_lengths[i + run] == k_lengths[i] && run < 18) ++run;
        if (run >= 3 && k_lengths[i] != 1) {
            w.put(1, 4);
            w.put(k_lengths[i], 4);
            w.put(uint32_t(run - 3), 4);
            i += run;
        } else {
            if (k_lengths[i] == 1) w.put(1, 4);
            w.put(k_lengths[i], 4);
            ++i;
        }
    }
}

struct HunkEntry {
    uint8_t type = t_none; // as coded: codec0, none, self, self_0, self_1
    // Packed size, set only for t_codec0; a raw hunk's size is known from the hunk size.
    uint32_t length = 0;
    uint64_t offset = 0; // file offset, or the referenced hunk
    // Taken over the uncompressed hunk; stays 0 for references to another hunk.
    uint16_t crc = 0;
};

// The bit stream holds the code lengths, then the types of all hunks, then the remaining fields in
// hunk order. Offsets of stored hunks are not written: they follow from first_offset and the
// lengths, which is why chd_write must append hunks in order without gaps.
Bytes encode_map(const std::vector<HunkEntry>& hunks, uint64_t first_offset, uint32_t hunk_bytes) {
    uint32_t max_len = 0;
    uint64_t max_self = 0;
    // Only values that are written count towards the widths; t_self_0 and t_self_1 carry no field.
    for (const HunkEntry& h : hunks) {
        if (h.type == t_codec0 && h.length > max_len) max_len = h.length;
        if (h.type == t_self && h.offset > max_self) max_self = h.offset;
    }
    const int length_bits = bits_for(max_len), self_bits = bits_for(max_self);

    BitWriter w;
    put_lengths(w);
    static const TypeCode k_code;
    for (size_t i = 0; i < hunks.size();) {
        const uint8_t t = hunks[i].type;
        k_code.put(w, t);
        // `rest` counts the repeats after the type just written.
        size_t rest = 0;
        while (i + 1 + rest < hunks.size() && hunks[i + 1 + rest].type == t) ++rest;
        i += 1 + rest;
        while (rest > 0) {
            if (rest >= 19) {
                // A long run covers 19 to 274 repeats, as n - 19 must fit two nibbles. With 39
                // repeats, n - 19 is 20 and the nibbles are 1 and 4. What is left over goes round
                // the loop again.
                const size_t n = rest < 274 ? rest : 274;
                k_code.put(w, t_rle_large);
                k_code.put(w, int((n - 19) >> 4));
                k_code.put(w, int((n - 19) & 15));
                rest -= n;
            } else if (rest >= 3) {
                k_code.put(w, t_rle_small);
                k_code.put(w, int(rest - 3));
                rest = 0;
            } else {
                // One or two repeats are written out, as the short run form starts at 3.
                k_code.put(w, t);
                --rest;
            }
        }
    }
    // The map as a reader would expand it, 12 bytes per hunk. The checksum covers this form and
    // not the bit stream, so the short reference types are turned back into t_self with the full
    // hunk number.
    Bytes decoded;
    for (const HunkEntry& h : hunks) {
        switch (h.type) {
        case t_codec0: w.put(h.length, length_bits); w.put(h.crc, 16); break;
        case t_none: w.put(h.crc, 16); break;
        case t_self: w.put(h.offset, self_bits); break;
        default: break;
        }
        const bool self = h.type == t_self || h.type == t_self_0 || h.type == t_self_1;
        decoded.push_back(self ? uint8_t(t_self) : h.type);
        put_be(decoded, self ? 0 : (h.type == t_none ? hunk_bytes : h.length), 3);
        put_be(decoded, h.offset, 6);
        put_be(decoded, self ? 0 : h.crc, 2);
    }
    Bytes out;
    // The map header takes 16 bytes, and the bit stream follows it directly.
    put_be(out, w.bytes.size(), 4);
    put_be(out, first_offset, 6);
    put_be(out, crc16(decoded.data(), decoded.size()), 2);
    out.push_back(uint8_t(length_bits));
    out.push_back(uint8_t(self_bits));
    out.push_back(0); // parent bits
    out.push_back(0);
    out.insert(out.end(), w.bytes.begin(), w.bytes.end());
    return out;
}

// FRAMES is the track's own count, a stored pregap included but the padding to 4 frames left out.
std::string track_text(const ChdWriterTrack& t, size_t index, bool old_tags) {
    char text[256];
    const uint32_t frames = uint32_t(t.frames.size() / k_sector);
    if (old_tags)
        std::snprintf(text, sizeof text, "TRACK:%zu TYPE:%s SUBTYPE:NONE FRAMES:%u", index + 1, t.type.c_str(),
                      frames);
    else
        std::snprintf(text, sizeof text, "TRACK:%zu TYPE:%s SUBTYPE:NONE FRAMES:%u PREGAP:%u PGTYPE:%s%s PGSUB:NONE "
                      "POSTGAP:0", index + 1, t.type.c_str(), frames, t.pregap, t.pregap_stored ? "V" : "",
                      t.type.c_str());
    return text;
}

bool fail(std::string* error, const std::string& why) {
    if (error) *error = why;
    return false;
}

} // namespace

bool chd_writer_codec_from_name(const std::string& name, ChdWriterCodec* codec) {
    static const std::map<std::string, ChdWriterCodec> k_names = {{"none", ChdWriterCodec::none},
                                                                  {"cdzl", ChdWriterCodec::cdzl},
                                                                  {"cdlz", ChdWriterCodec::cdlz},
                                                                  {"cdzs", ChdWriterCodec::cdzs},
                                                                  {"cdfl", ChdWriterCodec::cdfl}};
    const auto it = k_names.find(name);
    // An unknown name leaves `*codec` as it was.
    if (it == k_names.end()) return false;
    *codec = it->second;
    return true;
}

// Lays out all tracks as one run of CHD frames, cuts it into hunks, then appends hunks, map and
// metadata to `file`. The header comes last because it needs the offsets of the map and the
// metadata.
bool chd_write(const std::string& path, const ChdWriterSpec& spec, std::string* error) {
    if (spec.tracks.empty() || spec.frames_per_hunk == 0) return fail(error, "no tracks or no frames per hunk");
    const uint32_t hunk_bytes = spec.frames_per_hunk * k_frame;

    // CHD frames: each track from a multiple of 4, audio big-endian, zero subcode.
    Bytes frames;
    for (const ChdWriterTrack& t : spec.tracks) {
        if (t.frames.empty() || t.frames.size() % k_sector != 0) return fail(error, "track of no whole frames");
        const size_t n = t.frames.size() / k_sector;
        // A track of 10 frames takes 12; the two extra frames stay zero.
        const size_t padded = (n + 3) / 4 * 4;
        for (size_t f = 0; f < padded; ++f) {
            const size_t at = frames.size();
            frames.resize(at + k_frame, 0);
            if (f >= n) continue;
            std::memcpy(&frames[at], t.frames.data() + f * k_sector, k_sector);
            if (t.type == "AUDIO")
                for (size_t i = 0; i < k_sector; i += 2) std::swap(frames[at + i], frames[at + i + 1]);
        }
    }
    // The logical size counts the track padding but not the fill of the last hunk: 12 frames are
    // 29,376 bytes, although two hunks of 8 frames hold 39,168.
    const uint64_t logical = frames.size();
    const size_t hunk_count = (frames.size() + hunk_bytes - 1) / hunk_bytes;
    frames.resize(hunk_count * hunk_bytes, 0);

    Bytes file(k_header, 0);
    const bool compressed = spec.codec != ChdWriterCodec::none;
    // This also keeps number 0 free: an uncompressed map entry is file offset / hunk size, and 0
    // there means a hunk of zeros.
    if (!compressed) file.resize(hunk_bytes, 0); // hunks sit at multiples of the hunk size
    const uint64_t first_offset = file.size();
    std::vector<HunkEntry> hunks(hunk_count);
    std::map<std::string, size_t> seen; // hunk contents → first hunk with them
    uint64_t last_self = 0;
    Bytes map;
    for (size_t i = 0; i < hunk_count; ++i) {
        const uint8_t* data = &frames[i * hunk_bytes];
        HunkEntry& h = hunks[i];
        if (!compressed) {
            if (std::all_of(data, data + hunk_bytes, [](uint8_t b) { return b == 0; })) {
                put_be(map, 0, 4); // never written: zeros
                continue;
            }
            put_be(map, file.size() / hunk_bytes, 4);
            file.insert(file.end(), data, data + hunk_bytes);
            continue;
        }
        std::string key(reinterpret_cast<const char*>(data), hunk_bytes);
        const auto it = seen.find(key);
        if (it != seen.end()) {
            h.offset = it->second;
            // Short forms for the same target as the previous reference, or the one after it. If
            // hunks 5, 6 and 7 repeat 2, 3 and 3, they become t_self, t_self_1 and t_self_0. The
            // start value 0 of last_self counts as a previous reference.
            h.type = h.offset == last_self ? t_self_0 : h.offset == last_self + 1 ? t_self_1 : t_self;
            last_self = h.offset;
            continue;
        }
        seen.emplace(std::move(key), i);
        h.crc = crc16(data, hunk_bytes);
        h.offset = file.size();
        Bytes packed;
        if (!compress_cd_hunk(spec.codec, data, hunk_bytes, packed)) return fail(error, "hunk compression failed");
        // Data that does not shrink is stored as it is, so a stored hunk never exceeds the hunk
        // size.
        if (packed.size() < hunk_bytes) {
            h.type = t_codec0;
            h.length = uint32_t(packed.size());
            file.insert(file.end(), packed.begin(), packed.end());
        } else {
            h.type = t_none;
            file.insert(file.end(), data, data + hunk_bytes);
        }
    }
    const uint64_t map_offset = file.size();
    if (compressed) map = encode_map(hunks, first_offset, hunk_bytes);
    file.insert(file.end(), map.begin(), map.end());

    std::vector<std::pair<uint32_t, std::string>> items = spec.metadata;
    if (items.empty())
        for (size_t i = 0; i < spec.tracks.size(); ++i)
            items.emplace_back(spec.old_track_tags ? 0x43485452 : 0x43485432,
                               track_text(spec.tracks[i], i, spec.old_track_tags));
    const uint64_t meta_offset = file.size();
    for (size_t i = 0; i < items.size(); ++i) {
        const std::string& text = items[i].second;
        // file.size() is still this item's start here, so the value must be computed before the
        // item is appended. The item header takes 16 bytes (4 + 1 + 3 + 8) and the text ends in a
        // zero byte; a `next` of 0 ends the list.
        const uint64_t next = i + 1 < items.size() ? file.size() + 16 + text.size() + 1 : 0;
        put_be(file, items[i].first, 4);
        file.push_back(0x01); // flags: checksummed
        put_be(file, text.size() + 1, 3);
        put_be(file, next, 8);
        file.insert(file.end(), text.begin(), text.end());
        file.push_back(0);
    }

    // Taken only after the last append, since growing the vector may move its bytes.
    uint8_t* h = file.data();
    std::memcpy(h, "MComprHD", 8);
    set_be(h + 8, k_header, 4);
    set_be(h + 12, 5, 4);
    // Only the first codec slot is filled, the one that t_codec0 refers to.
    set_be(h + 16, codec_tag(spec.codec), 4);
    set_be(h + 32, logical, 8);
    set_be(h + 40, map_offset, 8);
    set_be(h + 48, items.empty() ? 0 : meta_offset, 8);
    set_be(h + 56, hunk_bytes, 4);
    set_be(h + 60, k_frame, 4);
    // Checksums of the data (bytes 64..103) are left zero; the reader does not use them.

    if (!platform_write_file_atomic(path.c_str(), file.data(), file.size())) return fail(error, "cannot write " + path);
    return true;
}
