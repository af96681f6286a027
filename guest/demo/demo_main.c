/* The demo game: a textured cube with a floor and a sprite drawn by the boot
   thread and an octahedron drawn by a second thread, both through the GTE,
   linked into an ordering table that the GPU takes by DMA; over them a logo
   read from the disc at start, when there is a disc, and its texts (a
   Japanese caption and banner, and the attract run's prompt; demo_text.h).
   It plays a short tune with reverb, reads pad 1 each frame to move a square
   and light a lamp per button held, animates on VBlank events, watches a
   root-counter interrupt (which the second thread waits for in each frame),
   runs DEMO_FRAMES frames (or, once a button was pressed, until Select and
   Start are held together; a press counts from the demo's start on,
   demo_attract.h), shuts down and returns from its entry. Before its first
   frame it reads its save from memory card 1 and plays the movie of its
   disc; on Triangle it saves, on Circle it plays the disc's CD audio track.
   Everything it draws and plays depends only on the frame number and the
   pad, so runs that deliver interrupts a few cycles apart draw the same
   pictures and end with the same result block. */
#include "demo/demo_attract.h"
#include "demo/demo_card.h"
#include "demo/demo_cdda.h"
#include "demo/demo_draw.h"
#include "demo/demo_gte.h"
#include "demo/demo_input.h"
#include "demo/demo_logo.h"
#include "demo/demo_movie.h"
#include "demo/demo_results.h"
#include "demo/demo_sound.h"
#include "demo/demo_text.h"
#include "demo/demo_vsync.h"
#include "lib/cdrom.h"
#include "lib/hw.h"
#include "lib/kernel.h"

#define R ((volatile DemoResults *)DEMO_RESULTS_ADDR)

/* Root counter 2 at clock / 8 reaching its target about four times a frame. */
#define TIMER 2u
#define TIMER_TARGET 17640u
#define WORKER_STACK_WORDS 1024u

static volatile unsigned s_vblank_ticks; /* counted by the VBlank handler */
static volatile unsigned s_timer_ticks;  /* counted by the root-counter handler */
static volatile unsigned s_frame;        /* the frame the worker works on */
static volatile unsigned s_stop;         /* the worker's last switch has come */
static unsigned s_worker_stack[WORKER_STACK_WORDS] __attribute__((aligned(8)));
static unsigned s_worker;
static unsigned s_ev_vblank_ready, s_ev_vblank_call, s_ev_timer;
static unsigned s_texture[DEMO_TEX_WORDS];
static unsigned s_clut[DEMO_CLUT_WORDS];
static unsigned s_logo_file[DEMO_LOGO_MAX_BYTES / 4u];
static DemoLogoRun s_logo[DEMO_LOGO_MAX_RUNS];
static unsigned s_logo_runs;

#define LOGO_NAME "LOGO.TXT"
#define OVERLAY_NAME "OVL.BIN"
#define LOGO_X 8u
#define LOGO_Y 204u
#define LOGO_BGR 0x30C0F0u

static void on_vblank(void) {
    s_vblank_ticks = demo_vsync_tick();
}

static void on_timer(void) {
    s_timer_ticks++;
}

/* The second thread: the octahedron of each frame, then it waits for the
   root counter's next interrupt, as a thread waiting on the hardware does,
   and goes back to the boot thread. After the last frame it returns, which
   hands control back. */
static void worker_main(void) {
    hw_enable_gte();
    while (!s_stop) {
        unsigned prims = R->prims_worker;
        R->worker_checksum = draw_octahedron(s_frame, R->worker_checksum, &prims);
        R->prims_worker = prims;
        R->worker_frames++;
        unsigned tick = s_timer_ticks;
        while (s_timer_ticks == tick) {
        }
        R->to_main++;
        kern_change_thread(KERN_BOOT_THREAD);
    }
    R->flags |= DEMO_FLAG_WORKER_RETURNED;
}

static void clear_results(void) {
    volatile unsigned *w = (volatile unsigned *)DEMO_RESULTS_ADDR;
    for (unsigned i = 0; i < DEMO_RESULTS_BYTES / 4u; i++) w[i] = 0;
    R->magic = DEMO_RESULTS_MAGIC;
    R->state = DEMO_STATE_RUNNING;
    R->frames_planned = DEMO_FRAMES;
}

static void setup_gpu(void) {
    hw_gp1(GP1_RESET);
    hw_gp1(GP1_MODE_320x240_NTSC);
    hw_gp1(GP1_H_RANGE(0x260, 0x260 + 320 * 8));
    hw_gp1(GP1_V_RANGE(16, 16 + DEMO_SCREEN_H));
    hw_gp1(GP1_DISPLAY_START(0, DEMO_BUFFER_Y(1)));
    hw_gp1(GP1_DISPLAY_ON);
    demo_make_texture(s_texture);
    demo_make_clut(s_clut);
    hw_gpu_load_image(DEMO_TEX_X, DEMO_TEX_Y, DEMO_TEX_W / 4u, DEMO_TEX_H, s_texture);
    hw_gpu_load_image_port(DEMO_CLUT_X, DEMO_CLUT_Y, 16u, 1u, s_clut);
    R->flags |= DEMO_FLAG_TEXTURE_LOADED;
}

typedef unsigned (*DemoOverlayFrame)(unsigned frame, unsigned acc);

/* The code overlay from the disc, into RAM above the executable. */
static void load_overlay(void) {
    CdFile f;
    if (cd_find_file(OVERLAY_NAME, &f) && f.size > 0u && f.size <= DEMO_OVERLAY_MAX_BYTES &&
        cd_read_sectors(f.lba, (f.size + CD_SECTOR_BYTES - 1u) / CD_SECTOR_BYTES, (void *)DEMO_OVERLAY_ADDR))
        R->flags |= DEMO_FLAG_OVERLAY;
    else
        R->error = DEMO_ERR_DISC_DATA;
}

/* The logo from the disc, through the drive's ports, interrupt and DMA.
   Without a disc there is no logo; a disc without a readable logo is an error. */
static void load_logo(void) {
    int drive = cd_open();
    if (drive == CD_OK) {
        CdFile f;
        const unsigned char *bytes = (const unsigned char *)s_logo_file;
        if (cd_find_file(LOGO_NAME, &f) && f.size <= DEMO_LOGO_MAX_BYTES &&
            cd_read_sectors(f.lba, (f.size + CD_SECTOR_BYTES - 1u) / CD_SECTOR_BYTES, s_logo_file)) {
            unsigned sum = 0;
            for (unsigned i = 0; i < f.size; i++) sum += bytes[i];
            s_logo_runs = demo_logo_parse(bytes, f.size, s_logo, DEMO_LOGO_MAX_RUNS);
            R->disc_bytes = f.size;
            R->disc_checksum = sum;
            R->logo_runs = s_logo_runs;
            R->flags |= DEMO_FLAG_DISC_DATA;
        } else {
            R->error = DEMO_ERR_DISC_DATA;
        }
        load_overlay();
    } else if (drive != CD_NO_DISC) {
        R->error = DEMO_ERR_DISC_DATA;
    }
    cd_close();
}

/* The logo into the buffer being drawn, as plain rectangles through the port. */
static void draw_logo(void) {
    for (unsigned i = 0; i < s_logo_runs; i++) {
        unsigned rect[3];
        rect[0] = 0x60000000u | LOGO_BGR;
        rect[1] = GP0_XY(LOGO_X + s_logo[i].x * DEMO_LOGO_CELL, LOGO_Y + s_logo[i].y * DEMO_LOGO_CELL);
        rect[2] = GP0_XY(s_logo[i].w * DEMO_LOGO_CELL, DEMO_LOGO_CELL);
        hw_gp0_words(rect, 3u);
    }
}

static unsigned open_enabled_event(unsigned cls, unsigned mode, void (*handler)(void)) {
    unsigned ev = kern_open_event(cls, KERN_SPEC_INTERRUPT, mode, handler);
    if (ev == KERN_NO_HANDLE) {
        R->error = DEMO_ERR_OPEN_EVENT;
        return ev;
    }
    kern_enable_event(ev);
    return ev;
}

static void setup_interrupts(void) {
    kern_enter_critical();
    s_ev_vblank_ready = open_enabled_event(KERN_CLASS_VBLANK, KERN_EVENT_READY, 0);
    s_ev_vblank_call = open_enabled_event(KERN_CLASS_VBLANK, KERN_EVENT_CALL, on_vblank);
    s_ev_timer = open_enabled_event(KERN_CLASS_RCNT(TIMER), KERN_EVENT_CALL, on_timer);
    if (!R->error) R->flags |= DEMO_FLAG_EVENTS_OPEN;
    hw_rcnt_start(TIMER, TIMER_TARGET,
                  HW_RCNT_RESET_AT_TARGET | HW_RCNT_IRQ_AT_TARGET | HW_RCNT_REPEAT | HW_RCNT2_CLOCK_DIV8);
    hw_irq_enable((1u << HW_IRQ_VBLANK) | (1u << HW_IRQ_RCNT(TIMER)));
    kern_exit_critical();
}

/* Returns at the first VBlank whose ready mark is set. While none has come it
   polls the handler's counter in RAM, the plain wait loop games spin in. */
static void wait_vblank(void) {
    unsigned seen = s_vblank_ticks;
    if (kern_test_event(s_ev_vblank_ready)) return;
    while (s_vblank_ticks == seen) {
    }
    kern_test_event(s_ev_vblank_ready);
}

/* Drawing environment of buffer b and its clear. */
static void send_env(unsigned b, unsigned fill_bgr) {
    unsigned y = DEMO_BUFFER_Y(b);
    unsigned env[7];
    env[0] = GP0_DRAW_MODE(DEMO_TEX_X / 64u, DEMO_TEX_Y / 256u, 0, 0, 1);
    env[1] = GP0_AREA_TOP_LEFT(0, y);
    env[2] = GP0_AREA_BOTTOM_RIGHT(DEMO_SCREEN_W - 1u, y + DEMO_SCREEN_H - 1u);
    env[3] = GP0_OFFSET(0, y);
    env[4] = GP0_FILL(fill_bgr);
    env[5] = GP0_XY(0, y);
    env[6] = GP0_XY(DEMO_SCREEN_W, DEMO_SCREEN_H);
    hw_gp0_words(env, 7u);
}

/* The environment, then the frame's list. */
static void send_frame(unsigned b, unsigned frame) {
    send_env(b, 0x100800u + ((frame & 63u) << 1));
    hw_dma_gpu_list(draw_list_head());
}

static void shutdown(void) {
    /* The last switch goes to the worker, whose function then returns. */
    s_stop = 1;
    R->to_worker++;
    kern_change_thread(s_worker);
    R->flags |= DEMO_FLAG_MAIN_RESUMED;
    hw_dma_wait(2);
    kern_enter_critical();
    hw_irq_disable((1u << HW_IRQ_VBLANK) | (1u << HW_IRQ_RCNT(TIMER)));
    hw_rcnt_stop(TIMER);
    kern_close_event(s_ev_timer);
    kern_close_event(s_ev_vblank_call);
    kern_close_event(s_ev_vblank_ready);
    kern_close_thread(s_worker);
    kern_exit_critical();
    sound_stop();
    R->flags |= DEMO_FLAG_SHUTDOWN;
}

/* Select and Start together end a run in play mode. */
#define QUIT_CHORD 0x0009u
#define ANY_BUTTON 0xFFFFu
#define CROSS 0x4000u

/* Whether the frame loop goes on after `frame`: always for the first
   DEMO_FRAMES frames; after them only in play mode, until the chord. */
static int keep_running(unsigned frame, unsigned held) {
    if (held & ANY_BUTTON) R->flags |= DEMO_FLAG_PLAY;
    if (!(R->flags & DEMO_FLAG_PLAY)) return frame + 1u < DEMO_FRAMES;
    return (held & QUIT_CHORD) != QUIT_CHORD;
}

void demo_main(void) {
    clear_results();
    hw_enable_gte();
    gte_set_screen((int)DEMO_SCREEN_W / 2, (int)DEMO_SCREEN_H / 2, 256u);
    setup_gpu();
    text_setup();
    sound_init();
    /* The card is read before the pad's VBlank reader opens: both talk
       through the one serial port. */
    card_load_at_start();
    /* The pad is read from the start, and the screen asks for a press while
       the disc is read. */
    attract_start();
    send_env(1, 0x100800u);
    text_frame(1);
    load_logo();
    demo_vsync_init();
    setup_interrupts();
    movie_play(wait_vblank);
    s_worker = kern_open_thread(worker_main, (unsigned)&s_worker_stack[WORKER_STACK_WORDS], 0);
    if (s_worker == KERN_NO_HANDLE) {
        R->error = DEMO_ERR_OPEN_THREAD;
        return;
    }
    R->flags |= DEMO_FLAG_THREAD_OPEN | DEMO_FLAG_VBLANK_EVERY_FRAME | DEMO_FLAG_TIMER_EVERY_FRAME;

    attract_stop();
    wait_vblank();
    unsigned seen_vblank = s_vblank_ticks, seen_timer = s_timer_ticks;
    unsigned held = 0;
    for (unsigned frame = 0;; frame++) {
        unsigned b = frame & 1u;
        R->frame = frame;
        draw_begin_frame();
        /* The worker links its object into the fresh table first. */
        s_frame = frame;
        R->to_worker++;
        kern_change_thread(s_worker);
        unsigned prims = R->prims_main;
        R->main_checksum = draw_cube_scene(frame, R->main_checksum, &prims);
        R->prims_main = prims;

        wait_vblank();
        if (s_vblank_ticks == seen_vblank) R->flags &= ~DEMO_FLAG_VBLANK_EVERY_FRAME;
        if (s_timer_ticks == seen_timer) R->flags &= ~DEMO_FLAG_TIMER_EVERY_FRAME;
        seen_vblank = s_vblank_ticks;
        seen_timer = s_timer_ticks;
        held = input_frame(frame);
        card_frame(frame, held);
        cdda_frame(held);
        sound_frame(frame);
        if (R->flags & DEMO_FLAG_PLAY) sound_cross((held & CROSS) != 0);
        if (R->flags & DEMO_FLAG_OVERLAY) {
            R->overlay_checksum = ((DemoOverlayFrame)DEMO_OVERLAY_ADDR)(frame, R->overlay_checksum);
            R->overlay_calls++;
        }

        /* Show the buffer drawn last frame, draw into the other one. */
        hw_gp1(GP1_DISPLAY_START(0, DEMO_BUFFER_Y(b ^ 1u)));
        send_frame(b, frame);
        R->last_frame_prims = draw_prim_count();
        R->frames_drawn++;
        hw_dma_wait(2);
        draw_logo();
        input_draw();
        text_frame(!(R->flags & DEMO_FLAG_PLAY));
        if (!keep_running(frame, held)) break;
    }
    shutdown();
    R->state = DEMO_STATE_DONE;
}
