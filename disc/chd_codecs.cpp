// The CD codecs of CHD files. A compressed hunk of N frames holds a bit per
// frame telling that its sync and ECC were stripped (deflate, LZMA and
// Zstandard only), the stored size of the sector part, the N 2,352-byte
// sectors through the base codec, and then the N 96-byte subcodes.
#include "disc/chd_format.h"

#include <FLAC/stream_decoder.h>
#include <lzma.h>
#include <zlib.h>
#include <zstd.h>

#include <cstring>

struct ChdCodecs {
    z_stream inflate{};
    bool inflate_ready = false;
    lzma_stream lzma = LZMA_STREAM_INIT; // re-initialised per hunk, its memory reused
    bool lzma_used = false;
    ZSTD_DCtx* zstd = nullptr;
    FLAC__StreamDecoder* flac = nullptr;
    std::vector<uint8_t> sectors;  // N × 2,352
    std::vector<uint8_t> subcodes; // N × 96
};

namespace {

// --- CD-ROM error correction (P and Q parity of Reed-Solomon product code) ---

struct EccTables {
    uint8_t f[256];
    uint8_t b[256];
    EccTables() {
        for (int i = 0; i < 256; ++i) {
            const uint8_t j = uint8_t((i << 1) ^ ((i & 0x80) ? 0x11D : 0));
            f[i] = j;
            b[i ^ j] = uint8_t(i);
        }
    }
};
const EccTables k_ecc;

constexpr uint8_t k_sync[12] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};

// The parity covers bytes 12.. of the frame; Mode 2 counts its header as zeros.
uint8_t ecc_source(const uint8_t* frame, uint32_t offset) {
    return (frame[15] == 2 && offset < 4) ? 0 : frame[12 + offset];
}

void ecc_block(uint8_t* frame, uint32_t major_count, uint32_t minor_count, uint32_t major_mult, uint32_t minor_inc,
               uint8_t* dest) {
    const uint32_t size = major_count * minor_count;
    for (uint32_t major = 0; major < major_count; ++major) {
        uint32_t index = (major >> 1) * major_mult + (major & 1);
        uint8_t a = 0, b = 0;
        for (uint32_t minor = 0; minor < minor_count; ++minor) {
            const uint8_t v = ecc_source(frame, index);
            index += minor_inc;
            if (index >= size) index -= size;
            a ^= v;
            b ^= v;
            a = k_ecc.f[a];
        }
        a = k_ecc.b[k_ecc.f[a] ^ b];
        dest[major] = a;
        dest[major + major_count] = a ^ b;
    }
}

// Restores the sync pattern and the P and Q parity of a stripped frame.
void restore_sync_and_ecc(uint8_t* frame) {
    std::memcpy(frame, k_sync, sizeof k_sync);
    ecc_block(frame, 86, 24, 2, 86, frame + 0x81C);  // P: 172 bytes
    ecc_block(frame, 52, 43, 86, 88, frame + 0x8C8); // Q: 104 bytes
}

// --- base codecs: each fills exactly `out_len` bytes or fails ---

bool inflate_raw(ChdCodecs& c, const uint8_t* src, uint32_t len, uint8_t* out, uint32_t out_len) {
    if (!c.inflate_ready) {
        if (inflateInit2(&c.inflate, -MAX_WBITS) != Z_OK) return false;
        c.inflate_ready = true;
    } else if (inflateReset(&c.inflate) != Z_OK) {
        return false;
    }
    c.inflate.next_in = const_cast<Bytef*>(src);
    c.inflate.avail_in = len;
    c.inflate.next_out = out;
    c.inflate.avail_out = out_len;
    const int rc = inflate(&c.inflate, Z_FINISH);
    return (rc == Z_STREAM_END || rc == Z_OK || rc == Z_BUF_ERROR) && c.inflate.avail_out == 0;
}

// Raw LZMA1 (lc 3, lp 0, pb 2) without a header; the stream may end without
// an end marker, so decoding stops when the output is full.
bool lzma_raw(ChdCodecs& c, const uint8_t* src, uint32_t len, uint8_t* out, uint32_t out_len, uint32_t hunk_bytes) {
    lzma_options_lzma opt{};
    if (lzma_lzma_preset(&opt, 9)) return false;
    opt.lc = 3;
    opt.lp = 0;
    opt.pb = 2;
    opt.dict_size = hunk_bytes < LZMA_DICT_SIZE_MIN ? LZMA_DICT_SIZE_MIN : hunk_bytes;
    lzma_filter filters[2] = {{LZMA_FILTER_LZMA1, &opt}, {LZMA_VLI_UNKNOWN, nullptr}};
    lzma_stream& s = c.lzma;
    c.lzma_used = true;
    if (lzma_raw_decoder(&s, filters) != LZMA_OK) return false;
    s.next_in = src;
    s.avail_in = len;
    s.next_out = out;
    s.avail_out = out_len;
    lzma_ret rc = LZMA_OK;
    while (rc == LZMA_OK && s.avail_out > 0) {
        const size_t before_in = s.avail_in, before_out = s.avail_out;
        rc = lzma_code(&s, LZMA_RUN);
        if (rc == LZMA_OK && s.avail_in == before_in && s.avail_out == before_out) break; // input ran out
    }
    return s.avail_out == 0 && (rc == LZMA_OK || rc == LZMA_STREAM_END);
}

bool zstd_frame(ChdCodecs& c, const uint8_t* src, uint32_t len, uint8_t* out, uint32_t out_len) {
    if (!c.zstd && !(c.zstd = ZSTD_createDCtx())) return false;
    ZSTD_DCtx_reset(c.zstd, ZSTD_reset_session_only);
    ZSTD_inBuffer in{src, len, 0};
    ZSTD_outBuffer o{out, out_len, 0};
    while (o.pos < o.size) {
        const size_t before = in.pos + o.pos;
        const size_t rc = ZSTD_decompressStream(c.zstd, &o, &in);
        if (ZSTD_isError(rc)) return false;
        if (in.pos + o.pos == before) return false; // no progress: input ran out
    }
    return true;
}

// FLAC frames of 16-bit stereo at 44.1 kHz with no stream header of their
// own: one is made up in front, and samples are stored big-endian.
struct FlacJob {
    uint8_t header[42];
    const uint8_t* src;
    uint32_t len;
    uint64_t pos = 0; // in header + src
    uint8_t* out;
    uint32_t out_len;
    uint32_t written = 0;
    bool failed = false;
};

FLAC__StreamDecoderReadStatus flac_read(const FLAC__StreamDecoder*, FLAC__byte buffer[], size_t* bytes, void* data) {
    FlacJob& j = *static_cast<FlacJob*>(data);
    const uint64_t total = sizeof j.header + uint64_t(j.len);
    size_t n = 0;
    while (n < *bytes && j.pos < total) {
        buffer[n++] = j.pos < sizeof j.header ? j.header[j.pos] : j.src[j.pos - sizeof j.header];
        ++j.pos;
    }
    *bytes = n;
    return n ? FLAC__STREAM_DECODER_READ_STATUS_CONTINUE : FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM;
}

FLAC__StreamDecoderTellStatus flac_tell(const FLAC__StreamDecoder*, FLAC__uint64* offset, void* data) {
    *offset = static_cast<FlacJob*>(data)->pos;
    return FLAC__STREAM_DECODER_TELL_STATUS_OK;
}

FLAC__StreamDecoderWriteStatus flac_write(const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                          const FLAC__int32* const channels[], void* data) {
    FlacJob& j = *static_cast<FlacJob*>(data);
    if (frame->header.channels != 2 || frame->header.bits_per_sample != 16) {
        j.failed = true;
        return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
    }
    for (uint32_t i = 0; i < frame->header.blocksize; ++i)
        for (int ch = 0; ch < 2; ++ch) {
            if (j.written + 2 > j.out_len) {
                j.failed = true;
                return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
            }
            const uint16_t v = uint16_t(channels[ch][i]);
            j.out[j.written++] = uint8_t(v >> 8);
            j.out[j.written++] = uint8_t(v);
        }
    return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}

void flac_error(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void* data) {
    static_cast<FlacJob*>(data)->failed = true;
}

// The block size the encoder used: a hunk's samples halved until at most one sector's worth.
uint32_t flac_block_size(uint32_t bytes) {
    uint32_t block = bytes / 4;
    while (block > k_chd_cd_sector_bytes) block /= 2;
    return block;
}

// Decodes into out_len bytes; *consumed receives the compressed bytes used.
bool flac_decode(ChdCodecs& c, const uint8_t* src, uint32_t len, uint8_t* out, uint32_t out_len, uint32_t* consumed) {
    if (!c.flac && !(c.flac = FLAC__stream_decoder_new())) return false;
    FlacJob j{};
    j.src = src;
    j.len = len;
    j.out = out;
    j.out_len = out_len;
    // "fLaC", then the last (and only) metadata block: stream information.
    uint8_t* h = j.header;
    std::memcpy(h, "fLaC", 4);
    h[4] = 0x80;
    h[5] = 0;
    h[6] = 0;
    h[7] = 34;
    const uint32_t block = flac_block_size(out_len);
    h[8] = uint8_t(block >> 8); // minimum and maximum block size
    h[9] = uint8_t(block);
    h[10] = uint8_t(block >> 8);
    h[11] = uint8_t(block);
    std::memset(h + 12, 0, 30); // frame sizes unknown, MD5 unset
    // 44,100 Hz (20 bits), 2 channels (3 bits, minus one), 16 bits (5 bits, minus one), samples unknown.
    const uint32_t rate = 44100;
    h[18] = uint8_t(rate >> 12);
    h[19] = uint8_t(rate >> 4);
    h[20] = uint8_t((rate & 0xF) << 4 | (2 - 1) << 1 | ((16 - 1) >> 4));
    h[21] = uint8_t(((16 - 1) & 0xF) << 4);

    if (FLAC__stream_decoder_init_stream(c.flac, flac_read, nullptr, flac_tell, nullptr, nullptr, flac_write,
                                         nullptr, flac_error, &j) != FLAC__STREAM_DECODER_INIT_STATUS_OK)
        return false;
    bool ok = FLAC__stream_decoder_process_until_end_of_metadata(c.flac);
    while (ok && !j.failed && j.written < out_len) {
        ok = FLAC__stream_decoder_process_single(c.flac);
        const FLAC__StreamDecoderState st = FLAC__stream_decoder_get_state(c.flac);
        if (st == FLAC__STREAM_DECODER_END_OF_STREAM || st == FLAC__STREAM_DECODER_ABORTED) break;
    }
    FLAC__uint64 position = 0;
    ok = ok && !j.failed && j.written == out_len && FLAC__stream_decoder_get_decode_position(c.flac, &position) &&
         position >= sizeof j.header && position - sizeof j.header <= len;
    if (ok) *consumed = uint32_t(position - sizeof j.header);
    FLAC__stream_decoder_finish(c.flac);
    return ok;
}

ChdError decode_cd(ChdCodecs& c, uint32_t tag, const uint8_t* src, uint32_t len, uint8_t* out, uint32_t hunk_bytes) {
    const uint32_t frames = hunk_bytes / k_chd_cd_frame_bytes;
    const uint32_t sector_bytes = frames * k_chd_cd_sector_bytes;
    const uint32_t subcode_bytes = frames * k_chd_cd_subcode_bytes;
    c.sectors.resize(sector_bytes);
    c.subcodes.resize(subcode_bytes);

    const uint32_t ecc_bytes = tag == k_chd_codec_cdfl ? 0 : (frames + 7) / 8;
    if (tag == k_chd_codec_cdfl) {
        uint32_t used = 0;
        if (!flac_decode(c, src, len, c.sectors.data(), sector_bytes, &used)) return ChdError::decompression_error;
        if (!inflate_raw(c, src + used, len - used, c.subcodes.data(), subcode_bytes))
            return ChdError::decompression_error;
    } else {
        const uint32_t size_bytes = hunk_bytes < 65536 ? 2 : 3;
        const uint32_t head = ecc_bytes + size_bytes;
        if (len < head) return ChdError::decompression_error;
        const uint32_t base_len = chd_be(src + ecc_bytes, int(size_bytes));
        if (base_len > len - head) return ChdError::decompression_error;
        const uint8_t* base = src + head;
        const uint8_t* sub = base + base_len;
        const uint32_t sub_len = len - head - base_len;
        bool ok = false;
        if (tag == k_chd_codec_cdzl)
            ok = inflate_raw(c, base, base_len, c.sectors.data(), sector_bytes) &&
                 inflate_raw(c, sub, sub_len, c.subcodes.data(), subcode_bytes);
        else if (tag == k_chd_codec_cdlz)
            ok = lzma_raw(c, base, base_len, c.sectors.data(), sector_bytes, sector_bytes) &&
                 inflate_raw(c, sub, sub_len, c.subcodes.data(), subcode_bytes);
        else
            ok = zstd_frame(c, base, base_len, c.sectors.data(), sector_bytes) &&
                 zstd_frame(c, sub, sub_len, c.subcodes.data(), subcode_bytes);
        if (!ok) return ChdError::decompression_error;
    }

    for (uint32_t f = 0; f < frames; ++f) {
        uint8_t* frame = out + size_t(f) * k_chd_cd_frame_bytes;
        std::memcpy(frame, &c.sectors[size_t(f) * k_chd_cd_sector_bytes], k_chd_cd_sector_bytes);
        std::memcpy(frame + k_chd_cd_sector_bytes, &c.subcodes[size_t(f) * k_chd_cd_subcode_bytes],
                    k_chd_cd_subcode_bytes);
        if (ecc_bytes && (src[f / 8] & (1u << (f % 8)))) restore_sync_and_ecc(frame);
    }
    return ChdError::none;
}

} // namespace

ChdCodecs* chd_codecs_create() { return new ChdCodecs; }

void chd_codecs_destroy(ChdCodecs* c) {
    if (!c) return;
    if (c->inflate_ready) inflateEnd(&c->inflate);
    if (c->lzma_used) lzma_end(&c->lzma);
    if (c->zstd) ZSTD_freeDCtx(c->zstd);
    if (c->flac) FLAC__stream_decoder_delete(c->flac);
    delete c;
}

bool chd_codec_supported(uint32_t tag) {
    return tag == k_chd_codec_cdzl || tag == k_chd_codec_cdlz || tag == k_chd_codec_cdzs || tag == k_chd_codec_cdfl;
}

ChdError chd_codec_decode(ChdCodecs* c, uint32_t tag, const uint8_t* src, uint32_t len, uint8_t* out,
                          uint32_t hunk_bytes) {
    if (!c || !chd_codec_supported(tag) || hunk_bytes % k_chd_cd_frame_bytes != 0) return ChdError::unsupported_codec;
    return decode_cd(*c, tag, src, len, out, hunk_bytes);
}
