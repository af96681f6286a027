/* The demo's result block: what it did, at a fixed RAM address, written by the
   demo and read back by the host. Only values that depend on the frame number
   and the thread hand-offs are kept here, never raw interrupt counts, so two
   runs that move interrupts by a few cycles end with the same block.
   Shared by the guest program (C) and the host tests (C++). */
#pragma once
#include <stdint.h>

#define DEMO_RESULTS_ADDR 0x801F0000u
#define DEMO_RESULTS_BYTES 256u
#define DEMO_RESULTS_MAGIC 0x4F4D4544u /* "DEMO" */
#define DEMO_FRAMES 120u

/* state */
#define DEMO_STATE_RUNNING 1u
#define DEMO_STATE_DONE 2u

/* flags: set once when the condition held, or (the _EVERY_ flags) set at the
   start and cleared by the first frame that misses it. */
#define DEMO_FLAG_EVENTS_OPEN 0x0001u         /* the three events opened and enabled */
#define DEMO_FLAG_THREAD_OPEN 0x0002u         /* the worker thread opened */
#define DEMO_FLAG_VBLANK_EVERY_FRAME 0x0004u  /* the VBlank handler ran between any two frames */
#define DEMO_FLAG_TIMER_EVERY_FRAME 0x0008u   /* the root-counter handler ran between any two frames */
#define DEMO_FLAG_WORKER_RETURNED 0x0010u     /* the worker's function reached its end */
#define DEMO_FLAG_MAIN_RESUMED 0x0020u        /* the boot thread ran again after the worker returned */
#define DEMO_FLAG_TEXTURE_LOADED 0x0040u      /* texture and colour table sent to VRAM */
#define DEMO_FLAG_SHUTDOWN 0x0080u            /* events, thread, counter and lines closed */
#define DEMO_FLAG_DISC_DATA 0x0100u           /* the logo read from the disc (only with a disc) */
#define DEMO_FLAG_PAD 0x0200u                 /* pad 1 answered at least once */
#define DEMO_FLAG_SOUND 0x0400u               /* instruments in sound RAM, reverb on */
#define DEMO_FLAG_PLAY 0x0800u                /* a button was pressed: the demo runs until Select + Start */
#define DEMO_FLAG_OVERLAY 0x1000u             /* the code overlay read from the disc (only with a disc) */
#define DEMO_FLAG_EARLY_PRESS 0x80000000u     /* play started by a press while the demo loaded */

/* The code overlay: OVL.BIN of the disc, loaded here above the executable;
   its first word is the entry unsigned frame(unsigned frame, unsigned acc). */
#define DEMO_OVERLAY_ADDR 0x80100000u
#define DEMO_OVERLAY_MAX_BYTES 0x10000u

#define DEMO_HELD_LOG_LEN 16u

typedef struct DemoResults {
    uint32_t magic;            /* DEMO_RESULTS_MAGIC */
    uint32_t state;            /* DEMO_STATE_* */
    uint32_t frames_planned;   /* DEMO_FRAMES */
    uint32_t frames_drawn;     /* ordering tables sent to the GPU */
    uint32_t to_worker;        /* switches boot thread -> worker */
    uint32_t to_main;          /* switches worker -> boot thread */
    uint32_t worker_frames;    /* frames the worker did its share of */
    uint32_t flags;            /* DEMO_FLAG_* */
    uint32_t main_checksum;    /* projected vertices and depths of the boot thread's object */
    uint32_t worker_checksum;  /* the same of the worker's object */
    uint32_t prims_main;       /* primitives the boot thread linked in, all frames */
    uint32_t prims_worker;     /* primitives the worker linked in, all frames */
    uint32_t last_frame_prims; /* primitives in the last frame's ordering table */
    uint32_t error;            /* 0, or the step that failed (DEMO_ERR_*) */
    uint32_t disc_bytes;       /* size of the logo file read from the disc */
    uint32_t disc_checksum;    /* sum of its bytes */
    uint32_t logo_runs;        /* rectangles drawn of it each frame */
    uint32_t frame;            /* the frame being drawn */
    uint32_t pad_id;           /* 0x41 digital, 0x73 analog, 0 none yet */
    uint32_t pad_frames;       /* frames pad 1 answered */
    uint32_t pad_held;         /* buttons held this frame, active high (bit 4 up ... bit 14 cross) */
    uint32_t pad_sticks;       /* LX | LY << 8 | RX << 16 | RY << 24 */
    uint32_t obj_x, obj_y;     /* the square's place on the screen */
    uint32_t notes;            /* notes keyed on, the tune's and Cross's */
    uint32_t cross_notes;      /* notes Cross played */
    uint32_t held_log_count;   /* changes of pad_held so far */
    uint32_t held_log[DEMO_HELD_LOG_LEN]; /* the first changes: frame << 16 | pad_held */
    uint32_t overlay_calls;    /* frames the code overlay was called */
    uint32_t overlay_checksum; /* what its calls stirred together */
    uint32_t movie_frames;     /* pictures of the movie shown (demo_movie.h) */
    uint32_t movie_sectors;    /* its data sectors taken from the drive */
    uint32_t movie_checksum;   /* what the MDEC gave back for them, stirred together */
    uint32_t movie_vblanks;    /* VBlanks the movie lasted */
    uint32_t card_status;      /* DEMO_CARD_* (demo_card.h) */
    uint32_t card_save_count;  /* saves the card held at start */
    uint32_t card_saves;       /* saves written in this run */
    uint32_t card_result;      /* the card's answer to the last write */
    uint32_t cdda_plays;       /* times the CD audio track was started */
    uint32_t cdda_status;      /* the drive's answer to the last Play */
    uint32_t reserved[8];
    uint32_t attract_polls;    /* VBlanks pad 1 was read in while the demo loaded */
} DemoResults;

#define DEMO_ERR_OPEN_EVENT 1u
#define DEMO_ERR_OPEN_THREAD 2u
#define DEMO_ERR_PRIM_POOL 3u
#define DEMO_ERR_DISC_DATA 4u /* a disc is in the drive, but the logo could not be read from it */
#define DEMO_ERR_MOVIE 5u     /* the movie on the disc could not be played */

#ifdef __cplusplus
static_assert(sizeof(DemoResults) == DEMO_RESULTS_BYTES, "result block size");
#else
_Static_assert(sizeof(DemoResults) == DEMO_RESULTS_BYTES, "result block size");
#endif
