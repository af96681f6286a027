/* Memory cards in controller ports 1 and 2: 1,024 sectors of 128 bytes, read
   and written one sector at a time through the serial port. */
#pragma once

#define CARD_SECTOR_BYTES 128u
#define CARD_SECTORS 1024u

/* Results. */
#define CARD_OK 0
#define CARD_NONE 1     /* no card answered the select */
#define CARD_BROKEN 2   /* the exchange broke off or its frame was wrong */
#define CARD_CHECKSUM 3 /* read: the data's checksum did not match */
#define CARD_REFUSED 4  /* write: the card did not answer 'G' */

int card_read_sector(unsigned port, unsigned sector, unsigned char out[CARD_SECTOR_BYTES]);
/* *result receives the card's last byte ('G' good, 'N' bad checksum, 0xFF bad sector). */
int card_write_sector(unsigned port, unsigned sector, const unsigned char data[CARD_SECTOR_BYTES], unsigned *result);
