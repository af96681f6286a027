// CD-ROM audio: the XA stream state and CD-DA playback of audio tracks, one
// 2,352-byte frame (588 stereo frames at 44.1 kHz) per single-speed sector
// period, with the optional position reports to the guest.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/device_ports.h"
#include "disc/cdrom_internal.h"
#include "disc/iso_reader_c.h"

void cd_xa_reset() {
    g_cd.xa_hist_l[0] = g_cd.xa_hist_l[1] = 0;
    g_cd.xa_hist_r[0] = g_cd.xa_hist_r[1] = 0;
    g_cd.xa_stream_file = 0xFF;
    g_cd.xa_stream_channel = 0xFF;
    g_cd.xa_stream_coding = 0xFF;
    g_cd.xa_stream_active = 0;
}

void cd_cdda_stop() {
    g_cd.cdda_playing = 0;
    g_cd.cdda_track = 0;
    g_cd.cdda_delay = 0;
    g_cd.cdda_data_end_pending = 0;
}

void cd_cdda_start(int32_t track, int32_t lba, int32_t first_delay) {
    g_cd.cdda_playing = 1;
    g_cd.cdda_track = track;
    g_cd.cdda_lba = lba;
    g_cd.cdda_delay = first_delay;
    g_cd.cdda_data_end_pending = 0;
}

namespace {

constexpr int32_t k_cdda_frames = CD_RAW_BYTES / 4;
constexpr int32_t k_max_sectors_per_step = 16;

int16_t s_cdda[k_cdda_frames * 2];  // file-static: guest fibers have small stacks

uint8_t bcd(int32_t n) { return uint8_t(((n / 10) % 10) * 16 + n % 10); }

void load_frame() {
    uint8_t raw[CD_RAW_BYTES];
    if (!iso_handle || g_cd.cdda_lba < 0 || !iso_read_raw_sector(iso_handle, g_cd.cdda_lba, raw, CD_RAW_BYTES)) {
        std::memset(s_cdda, 0, sizeof s_cdda);
        return;
    }
    for (int32_t i = 0; i < k_cdda_frames * 2; ++i) s_cdda[i] = int16_t(raw[i * 2] | (raw[i * 2 + 1] << 8));
}

// Every tenth frame of a second: absolute and relative positions alternate.
void report_position() {
    const int32_t abs = std::max(g_cd.cdda_lba + 150, 0);
    const int32_t f = (abs % 4500) % 75;
    if (f % 10 != 0 || g_cd.irq_flag != 0) return;
    const int32_t start = int32_t(iso_track_start_lba(iso_handle, g_cd.cdda_track));
    int32_t peak = 0;
    for (int32_t i = 0; i < k_cdda_frames; ++i) peak = std::max(peak, std::abs(int32_t(s_cdda[i * 2])));
    peak = std::min(peak, 0x7FFF);
    uint8_t r[8];
    r[0] = g_cd.stat_reg;
    r[1] = bcd(g_cd.cdda_track);
    r[2] = g_cd.cdda_lba >= start ? 1 : 0;
    if ((f / 10) & 1) {
        const int32_t rel = std::abs(g_cd.cdda_lba - start);
        r[3] = bcd(rel / 4500);
        r[4] = uint8_t(bcd((rel % 4500) / 75) | 0x80);
        r[5] = bcd(rel % 75);
    } else {
        r[3] = bcd(abs / 4500);
        r[4] = bcd((abs % 4500) / 75);
        r[5] = bcd(abs % 75);
    }
    r[6] = uint8_t(peak & 0xFF);
    r[7] = uint8_t(peak >> 8);
    cd_response_set(r, 8);
    cd_set_irq(1);
    cd_fire_irq();
}

void answer_data_end() {
    cd_response_set(&g_cd.stat_reg, 1);
    cd_set_irq(4);
    cd_fire_irq();
}

// After the sector at the end of the current track: go on into the next audio
// track, or stop with INT4 (owed while another interrupt waits).
void end_of_track_check() {
    const int32_t tracks = iso_track_count(iso_handle);
    const int32_t end = g_cd.cdda_track > 0 && g_cd.cdda_track < tracks
                            ? int32_t(iso_track_pregap_lba(iso_handle, g_cd.cdda_track + 1))
                            : int32_t(iso_sector_count(iso_handle));
    if (g_cd.cdda_lba < end) return;
    const int32_t next = g_cd.cdda_track + 1;
    if ((g_cd.mode_reg & CD_MODE_AUTOPAUSE) || next > tracks || !iso_track_is_audio(iso_handle, next)) {
        cd_cdda_stop();
        g_cd.stat_reg &= uint8_t(~CD_STAT_PLAYING);
        if (g_cd.irq_flag == 0)
            answer_data_end();
        else
            g_cd.cdda_data_end_pending = 1;
        return;
    }
    g_cd.cdda_track = next;
}

void play_one_sector() {
    load_frame();
    if (g_cd.mode_reg & CD_MODE_REPORT) report_position();
    if (g_cd.cd_muted) std::memset(s_cdda, 0, sizeof s_cdda);
    cd_apply_volume(s_cdda, k_cdda_frames);
    g_psx_spu_ops.cd_audio_push(s_cdda, k_cdda_frames);
    g_cd.cdda_sectors_played += 1;
    cd_trace('a', 0, uint32_t(g_cd.cdda_lba), uint8_t(g_cd.cdda_track));
    g_cd.cdda_delay += int32_t(CD_PERIOD_1X);
    g_cd.cdda_lba += 1;
    end_of_track_check();
}

}  // namespace

void cd_process_cdda_stream(uint32_t elapsed) {
    if (g_cd.cdda_playing) {
        // A long advance cannot wrap the signed delay: a late step plays at most 16 sectors anyway.
        const int64_t delay = int64_t(g_cd.cdda_delay) - int64_t(elapsed);
        g_cd.cdda_delay = int32_t(std::max<int64_t>(delay, INT32_MIN));
        for (int32_t n = 0; n < k_max_sectors_per_step && g_cd.cdda_playing && g_cd.cdda_delay <= 0; ++n)
            play_one_sector();
        if (g_cd.cdda_playing && g_cd.cdda_delay <= 0) g_cd.cdda_delay = int32_t(CD_PERIOD_1X);
    }
    if (g_cd.cdda_data_end_pending && g_cd.irq_flag == 0) {
        g_cd.cdda_data_end_pending = 0;
        answer_data_end();
    }
}

int cdrom_xa_stream_active() { return g_cd.xa_stream_active; }
