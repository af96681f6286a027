/*
 * Reads or writes one memory card sector as a single byte-by-byte exchange over the serial port.
 * Both public calls open with begin, send the sector number high byte first and use send_all for
 * runs of bytes whose replies are kept; the ack from each sio_exchange decides whether the next
 * byte may go out. Both end in sio_deselect whatever happened, so the port is released on errors
 * too.
 */
#include "lib/card.h"

#include "lib/sio.h"

#define CARD_SELECT 0x81u
#define CARD_READ 0x52u  /* 'R' */
#define CARD_WRITE 0x57u /* 'W' */
#define CARD_GOOD 0x47u  /* 'G' */

/* The bytes every exchange begins with: select, command, two of the card's
   ID bytes (0x5A 0x5D). CARD_NONE when nothing acknowledged the select. */
static int begin(unsigned port, unsigned cmd) {
    int ack = 0;
    sio_select(port);
    sio_exchange(CARD_SELECT, &ack);
    if (!ack) return CARD_NONE;
    sio_exchange(cmd, &ack);
    /* A card did answer the select, so silence from here on counts as a broken exchange and not as
       an absent card. */
    if (!ack) return CARD_BROKEN;
    unsigned id1 = sio_exchange(0, &ack);
    if (!ack) return CARD_BROKEN;
    unsigned id2 = sio_exchange(0, &ack);
    return ack && id1 == 0x5Au && id2 == 0x5Du ? CARD_OK : CARD_BROKEN;
}

/* Sends n bytes; each but the exchange's last must be acknowledged. */
static int send_all(const unsigned char *bytes, unsigned n, unsigned char *replies) {
    int ack = 1;
    for (unsigned i = 0; i < n; i++) {
        /* Tests the ack of the byte before; that of the last byte is left for the caller to judge. */
        if (!ack) return 0;
        replies[i] = (unsigned char)sio_exchange(bytes[i], &ack);
    }
    return ack;
}

/* Data lands in out as it arrives, so out may hold a partial or bad sector unless the result is
   CARD_OK. */
int card_read_sector(unsigned port, unsigned sector, unsigned char out[CARD_SECTOR_BYTES]) {
    int r = begin(port, CARD_READ);
    if (r == CARD_OK) {
        int ack = 0;
        const unsigned char msb = (unsigned char)(sector >> 8), lsb = (unsigned char)sector;
        sio_exchange(msb, &ack);
        if (ack) sio_exchange(lsb, &ack);
        /* Command acknowledge (0x5C 0x5D), then the sector number echoed. */
        unsigned char head[4];
        static const unsigned char k_zero[4];
        if (!ack || !send_all(k_zero, 4, head) || head[0] != 0x5Cu || head[1] != 0x5Du || head[2] != msb ||
            head[3] != lsb) {
            r = CARD_BROKEN;
        } else {
            /* The checksum is an XOR over both sector number bytes and the data: sector 0x123
               starts it at 0x01 ^ 0x23 = 0x22. */
            unsigned sum = msb ^ lsb;
            for (unsigned i = 0; i < CARD_SECTOR_BYTES && ack; i++) {
                out[i] = (unsigned char)sio_exchange(0, &ack);
                sum ^= out[i];
            }
            unsigned checksum = ack ? sio_exchange(0, &ack) : 0;
            unsigned end = ack ? sio_exchange(0, &ack) : 0;
            /* A lost ack leaves end at 0, so a broken exchange is reported as such before its
               checksum is compared. */
            if (end != CARD_GOOD) r = CARD_BROKEN;
            else if (checksum != (sum & 0xFFu)) r = CARD_CHECKSUM;
        }
    }
    sio_deselect();
    return r;
}

/* An exchange that breaks off early leaves *result at 0xFF. */
int card_write_sector(unsigned port, unsigned sector, const unsigned char data[CARD_SECTOR_BYTES], unsigned *result) {
    *result = 0xFFu;
    int r = begin(port, CARD_WRITE);
    if (r == CARD_OK) {
        int ack = 0;
        const unsigned char msb = (unsigned char)(sector >> 8), lsb = (unsigned char)sector;
        unsigned sum = msb ^ lsb;
        sio_exchange(msb, &ack);
        if (ack) sio_exchange(lsb, &ack);
        for (unsigned i = 0; i < CARD_SECTOR_BYTES && ack; i++) {
            sio_exchange(data[i], &ack);
            sum ^= data[i];
        }
        unsigned char tail[3];
        /* The two zeros only clock in the card's acknowledge bytes, so the reply to the checksum
           itself is not checked. */
        const unsigned char out[3] = {(unsigned char)sum, 0, 0};
        if (!ack || !send_all(out, 3, tail) || tail[1] != 0x5Cu || tail[2] != 0x5Du) {
            r = CARD_BROKEN;
        } else {
            *result = sio_exchange(0, &ack);
            if (*result != CARD_GOOD) r = CARD_REFUSED;
        }
    }
    sio_deselect();
    return r;
}
