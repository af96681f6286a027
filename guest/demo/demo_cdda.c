/*
 * Starts a CD audio track on a fresh press of Circle and records the drive's answer.
 */
#include "demo/demo_cdda.h"

#include "demo/demo_results.h"
#include "lib/cdrom.h"

#define R ((volatile DemoResults *)DEMO_RESULTS_ADDR)

#define CIRCLE 0x2000u

/* Play starts the track at its beginning; auto-pause stops it at its end. */
static int play_track(unsigned track) {
    int status = -1;
    if (cd_open() == CD_OK) {
        const unsigned char mode = CD_MODE_AUTO_PAUSE;
        /* The drive takes the track number in BCD: 12 becomes 0x12. */
        const unsigned char bcd = (unsigned char)((track / 10u) << 4 | track % 10u);
        if (cd_command(CD_CMD_SETMODE, &mode, 1) >= 0) status = cd_command(CD_CMD_PLAY, &bcd, 1);
    }
    cd_close();
    return status;
}

static unsigned s_held;

void cdda_frame(unsigned held) {
    const unsigned pressed = held & ~s_held;
    s_held = held;
    if (!(pressed & CIRCLE)) return;
    /* The status is -1, stored as 0xFFFFFFFF, when the drive does not open; the play is counted
       all the same. */
    R->cdda_status = (unsigned)play_track(DEMO_CDDA_TRACK);
    R->cdda_plays++;
}
