// CD-ROM audio: the XA-ADPCM stream and CD-DA playback state, and the points
// where the read stream and the commands hand audio over. Decoding and
// playback are not built yet: no sector is taken as audio and CD-DA advances
// no sectors, so Play leaves the drive in its playing state without output.
#include "devices/spu.h"
#include "disc/cdrom_internal.h"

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

int cd_maybe_deliver_xa_audio(const uint8_t*, int32_t, uint8_t, uint8_t, uint8_t, uint8_t, uint8_t) { return 0; }

void cd_process_cdda_stream(uint32_t) {}

int cdrom_xa_stream_active() { return g_cd.xa_stream_active; }
