/*
 * Streams a movie from disc into RAM, then decodes and shows it picture by picture. movie_play
 * prepares the drive and gives it the sector slots; play then wakes once per VBlank. There
 * sort_sectors checks the new arrivals and notes where frames begin, complete_frame tells whether
 * the next one is whole, and show_frame decodes and uploads it. These steps share the slots and
 * the static bookkeeping, and nothing is shown before a usable header has come.
 */
#include "demo/demo_movie.h"

#include "demo/demo_draw.h"
#include "demo/demo_results.h"
#include "demo/movie_format.h"
#include "lib/cdrom.h"
#include "lib/hw.h"
#include "lib/mdec.h"

#define R ((volatile DemoResults *)DEMO_RESULTS_ADDR)
#define TOTALS ((volatile unsigned short *)DEMO_MOVIE_TOTALS_ADDR)
#define MOVIE_ID (*(volatile unsigned char *)DEMO_MOVIE_ID_ADDR)

#define MOVIE_NAME "MOVIE.STR"
#define MAX_FRAMES 32u
#define MAX_CHUNKS 8u
#define MAX_W 160u
#define MAX_H 128u
#define SECTOR_WORDS (MOVIE_SECTOR_BYTES / 4u)
#define PAYLOAD_WORDS (MOVIE_CHUNK_PAYLOAD_BYTES / 4u)
/* A stream that sends nothing new and shows nothing for this long is given up. */
#define STALL_VBLANKS 120u
/* Slots stay below 64, so this value cannot be one; 0 could not serve, being a valid slot. */
#define NO_SLOT 0xFFu

/* Laid over fixed RAM. Pixels take 16 bits each, so the largest picture, 160 x 128, needs 10240
   words. */
typedef struct MovieRam {
    unsigned sectors[DEMO_MOVIE_MAX_SECTORS][SECTOR_WORDS];
    unsigned input[MAX_CHUNKS * PAYLOAD_WORDS];
    unsigned pixels[MAX_W * MAX_H / 2u];
} MovieRam;
_Static_assert(sizeof(MovieRam) <= DEMO_MOVIE_RAM_BYTES, "movie RAM size");

#define RAM ((MovieRam *)DEMO_MOVIE_RAM_ADDR)
static MovieHeader s_header;
static int s_have_header;
static unsigned s_movie_sectors;
static unsigned char s_first_slot[MAX_FRAMES];
static unsigned char s_chunks_seen[MAX_FRAMES];

static void copy_words(unsigned *dst, const unsigned *src, unsigned n) {
    for (unsigned i = 0; i < n; i++) dst[i] = src[i];
}

/* The limits keep pictures inside MovieRam and frame numbers inside the per-frame arrays. Sizes
   must be multiples of 16 because show_frame uploads whole 16-pixel columns. */
static int header_usable(const MovieHeader *h) {
    return h->version == MOVIE_VERSION && h->frames > 0 && h->frames <= MAX_FRAMES && h->width > 0 &&
           h->width <= MAX_W && h->height > 0 && h->height <= MAX_H && (h->width & 15u) == 0 &&
           (h->height & 15u) == 0 && h->vblanks_per_frame > 0;
}

/* Takes note of the sectors that came in slots [from, to). 0 when the
   stream is not one this demo can play. */
static int sort_sectors(unsigned from, unsigned to) {
    for (unsigned i = from; i < to; i++) {
        const unsigned *w = RAM->sectors[i];
        /* Only the first header counts; a later one matches neither branch and is passed over. */
        if (w[0] == MOVIE_MAGIC && !s_have_header) {
            copy_words((unsigned *)&s_header, w, sizeof s_header / 4u);
            if (!header_usable(&s_header)) return 0;
            s_have_header = 1;
            s_movie_sectors++;
            mdec_set_tables(s_header.quant, s_header.scale);
            TOTALS[MOVIE_ID] = s_header.frames;
        } else if (w[0] == MOVIE_CHUNK_MAGIC) {
            const MovieChunk *c = (const MovieChunk *)w;
            s_movie_sectors++;
            /* Filler counts as a sector taken but belongs to no frame, so it must leave before the
               range checks. */
            if (c->frame == MOVIE_FILLER_FRAME) continue;
            /* These checks protect later steps: frame indexes the arrays, at most 8 chunks fit the
               input buffer, and frame_bytes must be whole words for the decoder. */
            if (c->frame >= MAX_FRAMES || c->chunk >= c->chunks || c->chunks > MAX_CHUNKS ||
                c->frame_bytes > c->chunks * MOVIE_CHUNK_PAYLOAD_BYTES || (c->frame_bytes & 3u))
                return 0;
            if (c->chunk == 0) s_first_slot[c->frame] = (unsigned char)i;
            /* A repeated chunk pushes this past the expected count, and complete_frame then
               refuses the frame. */
            s_chunks_seen[c->frame]++;
        }
    }
    return 1;
}

/* A frame is complete when all its chunks came, one after another. */
static const MovieChunk *complete_frame(unsigned f) {
    const unsigned first_slot = s_first_slot[f];
    if (first_slot == NO_SLOT) return 0;
    const MovieChunk *first = (const MovieChunk *)RAM->sectors[first_slot];
    /* The range check comes before the loop reads the slots. With first slot 5 and 3 chunks, slots
       5, 6 and 7 must hold chunks 0, 1 and 2. */
    if (s_chunks_seen[f] != first->chunks || first_slot + first->chunks > DEMO_MOVIE_MAX_SECTORS) return 0;
    for (unsigned c = 0; c < first->chunks; c++) {
        const MovieChunk *k = (const MovieChunk *)RAM->sectors[first_slot + c];
        if (k->magic != MOVIE_CHUNK_MAGIC || k->frame != f || k->chunk != c) return 0;
    }
    return first;
}

/* Rotates before the XOR, so the same words in another order give another checksum. */
static unsigned stir(unsigned acc, unsigned w) {
    return (acc << 1 | acc >> 31) ^ w;
}

/* The frame's input gathered, decoded, checked and copied into VRAM a
   column of macroblocks at a time. */
static void show_frame(const MovieChunk *first) {
    const unsigned w = s_header.width, h = s_header.height;
    /* Skips each sector's 4-word chunk header and closes the payloads up. Whole payloads are
       copied, but the decoder is told only frame_bytes, so padding in the last one is not decoded. */
    for (unsigned c = 0; c < first->chunks; c++)
        copy_words(RAM->input + c * PAYLOAD_WORDS, RAM->sectors[s_first_slot[first->frame] + c] + 4, PAYLOAD_WORDS);
    const unsigned out_words = w * h / 2u;
    mdec_decode(RAM->input, first->frame_bytes / 4u, RAM->pixels, out_words);
    /* Continues from the previous picture's value, so the result covers the whole movie. */
    unsigned acc = R->movie_checksum;
    for (unsigned i = 0; i < out_words; i++) acc = stir(acc, RAM->pixels[i]);
    R->movie_checksum = acc;
    const unsigned x = DEMO_MOVIE_SCREEN_X + (DEMO_SCREEN_W - w) / 2u;
    const unsigned y = DEMO_MOVIE_SCREEN_Y + (DEMO_SCREEN_H - h) / 2u;
    /* The pixels lie column after column, not row by row across the picture, so each column starts
       8 * h words after the last. At 160 x 128 that is ten uploads of 1024 words. */
    for (unsigned col = 0; col < w / 16u; col++) hw_gpu_load_image(x + col * 16u, y, 16u, h, RAM->pixels + col * 8u * h);
}

static void show_black_screen(void) {
    const unsigned fill[3] = {GP0_FILL(0), GP0_XY(DEMO_MOVIE_SCREEN_X, DEMO_MOVIE_SCREEN_Y),
                              GP0_XY(DEMO_SCREEN_W, DEMO_SCREEN_H)};
    hw_gp0_words(fill, 3u);
    hw_gp1(GP1_DISPLAY_START(DEMO_MOVIE_SCREEN_X, DEMO_MOVIE_SCREEN_Y));
}

/* Plays until every picture (or as many as the lengths table now allows)
   has shown; 0 when the stream broke off or made no sense. */
static int play(unsigned sectors, void (*wait_vblank)(void)) {
    unsigned taken = 0, shown = 0, due = 0, quiet = 0, vblanks = 0;
    int ok = 1;
    for (;;) {
        wait_vblank();
        vblanks++;
        /* The slots fill in order, so sectors asked for minus those still wanted is the end of the
           filled range: 40 asked and 33 wanted means slots 0 to 6 are in. */
        const unsigned now = sectors - cd_sectors_wanted();
        if (now != taken) {
            ok = sort_sectors(taken, now);
            taken = now;
            quiet = 0;
        } else {
            quiet++;
        }
        if (!ok) break;
        if (s_have_header) {
            /* Read again at each VBlank, so lowering the entry during play takes effect at once. */
            unsigned limit = TOTALS[MOVIE_ID];
            if (limit > s_header.frames) limit = s_header.frames;
            /* The last picture stays for its time; a shortened movie ends at once. */
            if (shown >= limit && (vblanks >= due || limit < s_header.frames)) break;
            /* Frames go strictly in order; a late one is waited for, not skipped. */
            const MovieChunk *first = shown < limit && vblanks >= due ? complete_frame(shown) : 0;
            if (first) {
                show_frame(first);
                shown++;
                /* Counted from the actual showing, so a delay moves all later pictures. At 4
                   VBlanks each, a picture shown at 17 makes the next due at 21. */
                due = vblanks + s_header.vblanks_per_frame;
                quiet = 0;
            }
        }
        if (quiet > STALL_VBLANKS) {
            ok = 0;
            break;
        }
    }
    R->movie_frames = shown;
    R->movie_vblanks = vblanks;
    return ok;
}

void movie_play(void (*wait_vblank)(void)) {
    /* No disc is no failure: the error field stays untouched. */
    if (cd_open() != CD_OK) {
        cd_close();
        return;
    }
    CdFile f;
    int ok = cd_find_file(MOVIE_NAME, &f) && f.size >= MOVIE_SECTOR_BYTES;
    if (ok) {
        unsigned sectors = f.size / MOVIE_SECTOR_BYTES;
        if (sectors > DEMO_MOVIE_MAX_SECTORS) sectors = DEMO_MOVIE_MAX_SECTORS;
        for (unsigned i = 0; i < MAX_FRAMES; i++) s_first_slot[i] = NO_SLOT;
        MOVIE_ID = 0;
        /* A placeholder no real length reaches, until sort_sectors writes the header's frame
           count. */
        TOTALS[0] = 0xFFFFu;
        mdec_reset();
        show_black_screen();
        const unsigned char mode = CD_MODE_XA_ADPCM | CD_MODE_XA_FILTER;
        const unsigned char filter[2] = {MOVIE_XA_FILE, MOVIE_XA_CHANNEL};
        ok = cd_command(CD_CMD_SETMODE, &mode, 1) >= 0 && cd_command(CD_CMD_SETFILTER, filter, 2) >= 0 &&
             cd_setloc(f.lba) >= 0;
        if (ok) {
            /* The slots must be handed over before the read starts, since sectors may arrive right
               after the command. */
            cd_take_sectors(RAM->sectors, sectors);
            ok = cd_command(CD_CMD_READS, 0, 0) >= 0 && play(sectors, wait_vblank);
        }
        /* Sent even when setup or play failed, so the drive stops before the slots are withdrawn
           below. */
        if (cd_command(CD_CMD_PAUSE, 0, 0) < 0 || cd_completion() < 0) ok = 0;
        cd_take_sectors(0, 0);
        R->movie_sectors = s_movie_sectors;
    }
    /* An error recorded earlier is kept. */
    if (!ok && !R->error) R->error = DEMO_ERR_MOVIE;
    cd_close();
}
