/*
 * Turns pad 1 into a square's position, a row of lamps and a log of button changes. input_frame
 * reads the pad and updates the position and the held buttons; input_draw shows that state, so it
 * belongs after input_frame in the same frame.
 */
#include "demo/demo_input.h"

#include "demo/demo_draw.h"
#include "demo/demo_results.h"
#include "lib/hw.h"
#include "lib/pad.h"

#define R ((volatile DemoResults *)DEMO_RESULTS_ADDR)

#define PAD_UP 0x0010u
#define PAD_RIGHT 0x0020u
#define PAD_DOWN 0x0040u
#define PAD_LEFT 0x0080u
#define PAD_CROSS 0x4000u
#define DPAD_STEP 2
#define STICK_DEAD 16
#define STICK_DIV 16

#define LAMP_SIZE 6u
#define LAMP_GAP 7u
#define LAMP_OFF 0x303030u
#define LAMP_ON 0x30F040u
#define OBJ_BGR 0xF0F0F0u
#define OBJ_CROSS_BGR 0x2060F0u

static int s_x = DEMO_OBJ_START_X, s_y = DEMO_OBJ_START_Y;
static unsigned s_held;

/* The stick rests near 0x80. Offsets within 15 of it give 0; beyond that the division truncates
   towards zero, so 0xFF gives 127 / 16 = 7 and 0 gives -8. */
static int stick_step(unsigned v) {
    int d = (int)v - 0x80;
    if (d > -STICK_DEAD && d < STICK_DEAD) return 0;
    return d / STICK_DIV;
}

static int clamp(int v, int lo, int hi) {
    return v < lo ? lo : v > hi ? hi : v;
}

static void log_change(unsigned frame, unsigned held) {
    unsigned n = R->held_log_count;
    if (n < DEMO_HELD_LOG_LEN) R->held_log[n] = (frame << 16) | held;
    /* The count goes on past the end of the log, so a value above DEMO_HELD_LOG_LEN tells how many
       changes were left out. */
    R->held_log_count = n + 1u;
}

unsigned input_frame(unsigned frame) {
    PadReply p;
    unsigned held = 0;
    /* Without a reply held stays 0, so buttons held before are logged as released. */
    if (pad_read(0, &p)) {
        held = ~p.buttons & 0xFFFFu;
        R->pad_id = p.id;
        R->pad_frames++;
        R->pad_sticks = p.lx | (p.ly << 8) | (p.rx << 16) | (p.ry << 24);
        R->flags |= DEMO_FLAG_PAD;
    }
    if (held != s_held) log_change(frame, held);
    s_held = held;
    R->pad_held = held;
    int dx = 0, dy = 0;
    if (held & PAD_LEFT) dx -= DPAD_STEP;
    if (held & PAD_RIGHT) dx += DPAD_STEP;
    if (held & PAD_UP) dy -= DPAD_STEP;
    if (held & PAD_DOWN) dy += DPAD_STEP;
    if (p.id == 0x73u) {
        dx += stick_step(p.lx);
        dy += stick_step(p.ly);
    }
    /* The limits leave room for the whole square: x ends at 320 - 16 = 304, y at 224. */
    s_x = clamp(s_x + dx, 0, (int)DEMO_SCREEN_W - DEMO_OBJ_SIZE);
    s_y = clamp(s_y + dy, 0, (int)DEMO_SCREEN_H - DEMO_OBJ_SIZE);
    R->obj_x = (unsigned)s_x;
    R->obj_y = (unsigned)s_y;
    return held;
}

static void rect(unsigned bgr, unsigned x, unsigned y, unsigned w, unsigned h) {
    unsigned words[3];
    words[0] = 0x60000000u | bgr;
    words[1] = GP0_XY(x, y);
    words[2] = GP0_XY(w, h);
    hw_gp0_words(words, 3u);
}

void input_draw(void) {
    for (unsigned i = 0; i < 16u; i++)
        rect((s_held >> i) & 1u ? LAMP_ON : LAMP_OFF, DEMO_LAMPS_X + i * LAMP_GAP, DEMO_LAMPS_Y, LAMP_SIZE,
             LAMP_SIZE);
    rect(s_held & PAD_CROSS ? OBJ_CROSS_BGR : OBJ_BGR, (unsigned)s_x, (unsigned)s_y, DEMO_OBJ_SIZE,
         DEMO_OBJ_SIZE);
}
