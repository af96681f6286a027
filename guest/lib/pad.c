/*
 * Starts from an idle reply and overwrites it with the bytes that arrived between select and
 * deselect.
 */
#include "lib/pad.h"

#include "lib/sio.h"

int pad_read(unsigned port, PadReply *out) {
    unsigned char bytes[9];
    unsigned n = 0;
    int ack = 1;
    out->id = 0;
    out->buttons = 0xFFFFu;
    out->rx = out->ry = out->lx = out->ly = 0x80u;
    sio_select(port);
    static const unsigned char k_poll[9] = {0x01u, 0x42u, 0, 0, 0, 0, 0, 0, 0};
    /* n counts the last, unacknowledged byte too: a pad stopping after five leaves n = 5. */
    for (n = 0; n < 9u && ack; n++) bytes[n] = (unsigned char)sio_exchange(k_poll[n], &ack);
    sio_deselect();
    if (n < 5u || bytes[2] != 0x5Au) return 0;
    out->id = bytes[1];
    out->buttons = bytes[3] | ((unsigned)bytes[4] << 8);
    if (n >= 9u) {
        out->rx = bytes[5];
        out->ry = bytes[6];
        out->lx = bytes[7];
        out->ly = bytes[8];
    }
    return 1;
}
