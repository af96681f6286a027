// Real-time XA-ADPCM sectors: decoded as they are read, resampled to 44.1 kHz,
// mixed through the CD volume matrix and handed to the SPU's CD input. Audio
// sectors never reach the data ring.
#include <algorithm>
#include <cstdint>

#include "core/device_ports.h"
#include "core/diag_hooks.h"
#include "disc/cdrom_internal.h"

namespace {

// Turns one raw Mode 2 sector into stereo samples and pushes them to the SPU in a single call.
// cd_maybe_deliver_xa_audio is the gate: it returns 0 for a sector it does not take; otherwise it
// decodes into s_source, resamples into s_output, scales that in place and returns 1. Predictor
// history and the identity of the current stream live in g_cd, because both must outlast a sector.
// Both sample buffers are overwritten by the next accepted sector.
constexpr int32_t k_groups = 18;
constexpr int32_t k_group_bytes = 128;
// 12 sync, 4 header and 8 subheader bytes come first. The groups end at 24 + 18 * 128 = 2328, so a
// frame must hold at least that many bytes.
constexpr int32_t k_group_base = 24;     // first sound group in the raw frame
constexpr int32_t k_words_per_unit = 28;
constexpr int32_t k_max_source = 4032;   // mono: 18 groups x 8 units x 28 samples
// 4032 * 44100 / 18900 = 9408 exactly, the longest output a sector can give.
constexpr int32_t k_max_output = 9408;   // mono at 18.9 kHz
constexpr int32_t k_out_rate = 44100;
constexpr uint32_t k_trace_type_silence = 9;
constexpr int32_t k_silence_min_run = 64;

// Filter pairs; only the first four are reachable through a 2-bit filter field.
constexpr int32_t k0[5] = {0, 60, 115, 98, 122};
constexpr int32_t k1[5] = {0, 0, -52, -55, -60};

// Interleaved stereo frames. File-static: the decoder may run on a guest fiber
// with a small stack, and it never runs re-entrantly.
int16_t s_source[k_max_source * 2];
int16_t s_output[k_max_output * 2];

int16_t clamp16(int32_t v) { return int16_t(std::clamp(v, -32768, 32767)); }

struct UnitParams {
    int32_t filter;
    int32_t shift;
};

// Ranges 13 to 15 get shift 0, which keeps the shift from going negative. Example: 0x25 gives
// filter 2 and shift 12 - 5 = 7.
UnitParams unit_params(uint8_t b) {
    const int32_t range = b & 0x0F;
    return {(b >> 4) & 3, range < 13 ? 12 - range : 0};
}

// hist[0] is the latest sample and hist[1] the one before. With empty history, filter 0 and shift
// 12, nibble 0xF is -1 and yields -4096.
int32_t decode_nibble(int32_t nibble, UnitParams p, int32_t* hist) {
    const int32_t n = int32_t(uint32_t(nibble) << 28) >> 28;  // sign-extend 4 bits
    // The coefficients are in 64ths; adding 32 before the shift rounds to nearest.
    const int32_t predicted = (hist[0] * k0[p.filter] + hist[1] * k1[p.filter] + 32) >> 6;
    // The clamped value is what enters the history, so later predictions build on exactly what was
    // output.
    const int32_t sample = clamp16(n * (1 << p.shift) + predicted);
    hist[1] = hist[0];
    hist[0] = sample;
    return sample;
}

int32_t decode_mono(const uint8_t* frame) {
    int32_t* hist = g_cd.xa_hist_l;
    int32_t count = 0;
    for (int32_t g = 0; g < k_groups; ++g) {
        const uint8_t* group = frame + k_group_base + g * k_group_bytes;
        for (int32_t u = 0; u < 8; ++u) {
            const UnitParams p = unit_params(group[4 + u]);
            for (int32_t w = 0; w < k_words_per_unit; ++w) {
                // Eight units are interleaved by nibble: u / 2 picks the byte in each 4-byte word,
                // and odd units use its high half. Unit 5, word 1 is the high nibble of group byte
                // 16 + 4 + 2 = 22.
                const uint8_t b = group[16 + w * 4 + u / 2];
                const int16_t s = int16_t(decode_nibble((u & 1) ? b >> 4 : b & 0x0F, p, hist));
                s_source[count * 2] = s;
                s_source[count * 2 + 1] = s;
                ++count;
            }
        }
    }
    // Mono runs on the left history alone; copying it keeps the right one in step.
    g_cd.xa_hist_r[0] = g_cd.xa_hist_l[0];
    g_cd.xa_hist_r[1] = g_cd.xa_hist_l[1];
    return count;
}

int32_t decode_stereo(const uint8_t* frame) {
    int32_t count = 0;
    for (int32_t g = 0; g < k_groups; ++g) {
        const uint8_t* group = frame + k_group_base + g * k_group_bytes;
        for (int32_t pair = 0; pair < 4; ++pair) {
            const UnitParams pl = unit_params(group[4 + pair * 2]);
            const UnitParams pr = unit_params(group[4 + pair * 2 + 1]);
            for (int32_t w = 0; w < k_words_per_unit; ++w) {
                // Left and right share a byte, left in the low nibble, and each side has its own
                // parameters and history. A sector gives 18 * 4 * 28 = 2016 frames.
                const uint8_t b = group[16 + w * 4 + pair];
                s_source[count * 2] = int16_t(decode_nibble(b & 0x0F, pl, g_cd.xa_hist_l));
                s_source[count * 2 + 1] = int16_t(decode_nibble(b >> 4, pr, g_cd.xa_hist_r));
                ++count;
            }
        }
    }
    return count;
}

// Reports every run of at least 64 all-zero frames to the audio event ring.
void trace_silence(const int16_t* frames, int32_t count, int32_t lba, uint32_t flag) {
    int32_t run = 0;
    // end is one past the run, so end - run is its first frame. Length takes the low 14 bits and
    // start the next 14, leaving bit 28 free for flag; both fit, as a buffer has at most 9408
    // frames.
    auto flush = [&](int32_t end) {
        if (run >= k_silence_min_run)
            g_psx_audio_trace.event(k_trace_type_silence, uint32_t(lba),
                              flag | (uint32_t(std::min(run, 16383)) + (uint32_t(end - run) << 14)));
        run = 0;
    };
    for (int32_t i = 0; i < count; ++i) {
        if (frames[i * 2] == 0 && frames[i * 2 + 1] == 0)
            ++run;
        else
            flush(i);
    }
    // A run that reaches the end of the buffer has no non-zero frame after it to report it.
    flush(count);
}

// Linear interpolation from rate to 44.1 kHz, starting afresh with every sector.
int32_t resample(int32_t count, int32_t rate) {
    int32_t out = 0;
    int32_t j = 0;
    // Position between frames j and j + 1, in 44100ths. At 18.9 kHz it goes 0, 18900, 37800, then
    // 56700 wraps to 12600 and j advances.
    int32_t v = 0;
    while (j < count && out < k_max_output) {
        const int16_t* a = s_source + j * 2;
        // The last frame has no successor, so it is held instead of reading past the decoded data.
        const int16_t* b = j + 1 < count ? a + 2 : a;
        // 64 bits are needed: a difference of 65535 times v can exceed the int32_t range.
        for (int32_t c = 0; c < 2; ++c) s_output[out * 2 + c] = int16_t(a[c] + int64_t(b[c] - a[c]) * v / k_out_rate);
        ++out;
        v += rate;
        // One subtraction is enough because both rates are below 44100.
        if (v >= k_out_rate) {
            ++j;
            v -= k_out_rate;
        }
    }
    return out;
}

uint32_t pack_stream(uint8_t file, uint8_t channel, uint8_t coding) {
    return (uint32_t(file) << 16) | (uint32_t(channel) << 8) | coding;
}

}  // namespace

void cd_apply_volume(int16_t* frames, int32_t count) {
    const uint8_t* v = g_cd.cd_decode_vol;
    // 0x80 is unity gain, so this matrix would change nothing.
    if (v[0] == 0x80 && v[1] == 0 && v[2] == 0 && v[3] == 0x80) return;
    for (int32_t i = 0; i < count; ++i) {
        const int32_t l = frames[i * 2];
        const int32_t r = frames[i * 2 + 1];
        // v[0] and v[2] feed the left output, v[1] and v[3] the right. Gains reach almost 2 and
        // two terms are added, hence the clamp.
        frames[i * 2] = clamp16(((l * v[0]) >> 7) + ((r * v[2]) >> 7));
        frames[i * 2 + 1] = clamp16(((l * v[1]) >> 7) + ((r * v[3]) >> 7));
    }
}

int cd_maybe_deliver_xa_audio(const uint8_t* frame, int32_t lba, uint8_t mode, uint8_t file, uint8_t channel,
                              uint8_t submode, uint8_t coding) {
    // Submode bits 0x04 (audio) and 0x40 (real time) must both be set. This and the checks below
    // come before any stream state changes, so a rejected sector leaves the running stream's
    // history alone.
    if (!(g_cd.mode_reg & CD_MODE_XA_ADPCM) || g_cd.cd_muted || mode != 2 || (submode & 0x44) != 0x44) return 0;
    if ((g_cd.mode_reg & CD_MODE_XA_FILTER) && (file != g_cd.filter_file || channel != g_cd.filter_channel)) {
        cd_trace('a', 0, pack_stream(file, channel, coding), 0);
        return 0;
    }
    // Bits 2-3 of coding give the rate, 0 for 37.8 kHz and 1 for 18.9 kHz; bits 4-5 must be 0, for
    // 4-bit samples. The decoders and buffer sizes rely on this.
    const int32_t rate_code = (coding >> 2) & 3;
    if (rate_code >= 2 || ((coding >> 4) & 3) != 0) {
        cd_trace('X', 0, pack_stream(file, channel, coding), 0);
        return 0;
    }

    const bool same_stream = g_cd.xa_stream_active && file == g_cd.xa_stream_file &&
                             channel == g_cd.xa_stream_channel && coding == g_cd.xa_stream_coding;
    // History from another stream would make the first predictions wrong. The identity is stored
    // after the reset so that the reset cannot undo it.
    if (!same_stream) {
        cd_xa_reset();
        g_cd.xa_stream_active = 1;
        g_cd.xa_stream_file = file;
        g_cd.xa_stream_channel = channel;
        g_cd.xa_stream_coding = coding;
    }

    const int32_t decoded = (coding & 1) ? decode_stereo(frame) : decode_mono(frame);
    trace_silence(s_source, decoded, lba, 0);
    const int32_t count = resample(decoded, rate_code == 0 ? 37800 : 18900);
    cd_apply_volume(s_output, count);
    // The extra flag bit tells silence in the final output from silence in the decoded source
    // traced above.
    trace_silence(s_output, count, lba, 0x10000000u);
    g_psx_spu_ops.cd_audio_push(s_output, count);
    cd_trace('A', 0,
             (uint32_t(file) << 24) | (uint32_t(channel) << 16) | (uint32_t(coding) << 8) |
                 ((uint32_t(count) >> 5) & 0xFF),
             0);
    return 1;
}
