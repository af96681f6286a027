/* The demo's save on memory card 1: one file of one block (a directory entry
   in sector 1, the save record in sector 64). It is read back at start; in
   play mode Triangle writes it, one more save each press. */
#pragma once

#define DEMO_CARD_DIR_SECTOR 1u
#define DEMO_CARD_SAVE_SECTOR 64u
#define DEMO_SAVE_MAGIC 0x56534456u /* "VDSV" */
#define DEMO_CARD_FILE_NAME "BAVNDR-00001DEMO"

/* card_status in the result block. */
#define DEMO_CARD_UNREAD 0u
#define DEMO_CARD_ABSENT 1u  /* no card in port 1 */
#define DEMO_CARD_EMPTY 2u   /* a card without the demo's save */
#define DEMO_CARD_LOADED 3u  /* the save read back */
#define DEMO_CARD_BAD 4u     /* the card or the save could not be read */

/* The save record: the first words of sector 64. */
typedef struct DemoSave {
    unsigned magic;   /* DEMO_SAVE_MAGIC */
    unsigned count;   /* saves made so far, this one included */
    unsigned frame;   /* the frame it was made on */
    unsigned notes;   /* notes played until then */
    unsigned check;   /* the sum of the words above, plus 1 */
} DemoSave;

#ifndef __cplusplus
/* Reads the save from card 1 into the result block. */
void card_load_at_start(void);
/* Writes the save when Triangle went down on this frame (`held`: the
   buttons held, active high). */
void card_frame(unsigned frame, unsigned held);
#endif
