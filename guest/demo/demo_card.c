/*
 * Keeps a small save record on the card in port 1 and reports through the result block. Loading
 * checks the directory entry, then the record, and leaves a status and the old save count; saving
 * writes both sectors afresh and counts up from there. One sector buffer serves every step, so
 * each read or build replaces what the step before left in it.
 */
#include "demo/demo_card.h"

#include "demo/demo_results.h"
#include "lib/card.h"

#define R ((volatile DemoResults *)DEMO_RESULTS_ADDR)

#define PORT 0u
#define TRIANGLE 0x1000u
/* Directory entry: in use, the first block of its file. */
#define DIR_IN_USE_FIRST 0x51u
#define BLOCK_BYTES 8192u

static unsigned char s_sector[CARD_SECTOR_BYTES] __attribute__((aligned(4)));
static unsigned s_held;

/* The extra 1 keeps a record of zeros from passing: its sum would be 1 and its check word 0. */
static unsigned save_check(const DemoSave *s) {
    return s->magic + s->count + s->frame + s->notes + 1u;
}

/* Compares up to the NUL of b, so whatever follows the name in the entry does not matter. */
static int names_match(const unsigned char *a, const char *b) {
    for (unsigned i = 0; b[i]; i++)
        if (a[i] != (unsigned char)b[i]) return 0;
    return 1;
}

/* The directory entry of the save: in use, one block, its name, and the XOR
   of the other bytes in its last one. */
static void make_dir_entry(unsigned char *e) {
    for (unsigned i = 0; i < CARD_SECTOR_BYTES; i++) e[i] = 0;
    e[0] = DIR_IN_USE_FIRST;
    e[4] = (unsigned char)BLOCK_BYTES;
    e[5] = (unsigned char)(BLOCK_BYTES >> 8);
    e[8] = 0xFFu; /* no next block */
    e[9] = 0xFFu;
    const char *name = DEMO_CARD_FILE_NAME;
    for (unsigned i = 0; name[i]; i++) e[10 + i] = (unsigned char)name[i];
    unsigned x = 0;
    for (unsigned i = 0; i < CARD_SECTOR_BYTES - 1u; i++) x ^= e[i];
    e[CARD_SECTOR_BYTES - 1u] = (unsigned char)x;
}

void card_load_at_start(void) {
    int r = card_read_sector(PORT, DEMO_CARD_DIR_SECTOR, s_sector);
    if (r == CARD_NONE) {
        R->card_status = DEMO_CARD_ABSENT;
        return;
    }
    if (r != CARD_OK) {
        R->card_status = DEMO_CARD_BAD;
        return;
    }
    if (s_sector[0] != DIR_IN_USE_FIRST || !names_match(s_sector + 10, DEMO_CARD_FILE_NAME)) {
        R->card_status = DEMO_CARD_EMPTY;
        return;
    }
    /* This points into the buffer that still holds the directory entry; its fields count only
       after the second read, which the order of the tests below ensures. */
    const DemoSave *save = (const DemoSave *)s_sector;
    if (card_read_sector(PORT, DEMO_CARD_SAVE_SECTOR, s_sector) != CARD_OK || save->magic != DEMO_SAVE_MAGIC ||
        save->check != save_check(save)) {
        R->card_status = DEMO_CARD_BAD;
        return;
    }
    R->card_status = DEMO_CARD_LOADED;
    R->card_save_count = save->count;
}

/* The directory entry, then the record. */
static void save(unsigned frame) {
    unsigned result = 0xFFu;
    make_dir_entry(s_sector);
    if (card_write_sector(PORT, DEMO_CARD_DIR_SECTOR, s_sector, &result) == CARD_OK) {
        for (unsigned i = 0; i < CARD_SECTOR_BYTES; i++) s_sector[i] = 0;
        DemoSave *s = (DemoSave *)s_sector;
        s->magic = DEMO_SAVE_MAGIC;
        /* With 3 loaded and 2 saves made in this run, the next record says 6. */
        s->count = R->card_save_count + R->card_saves + 1u;
        s->frame = frame;
        s->notes = R->notes;
        s->check = save_check(s);
        if (card_write_sector(PORT, DEMO_CARD_SAVE_SECTOR, s_sector, &result) == CARD_OK) R->card_saves++;
    }
    R->card_result = result;
}

void card_frame(unsigned frame, unsigned held) {
    /* A button kept down is in s_held as well, so one press saves once. */
    if (held & ~s_held & TRIANGLE) save(frame);
    s_held = held;
}
