#include "demo/demo_sound.h"

#include "demo/demo_results.h"
#include "lib/spu.h"

#define R ((volatile DemoResults *)DEMO_RESULTS_ADDR)

/* Sound RAM: the instruments after the first 4 KiB (which the chip's own
   capture buffers use), the reverb work area at the top. */
#define TRI_ADDR 0x1000u
#define SQUARE_ADDR 0x1010u
#define REVERB_WORDS 0x1000u /* 32 KiB of work area */
#define REVERB_BASE ((0x80000u - REVERB_WORDS * 8u) >> 3)

#define BLOCK_LOOP_START 0x04u
#define BLOCK_LOOP_END_REPEAT 0x03u

/* Envelope: a linear attack of about 23 ms, a decay to a sustain of 3/4
   that then holds, a linear release of about 35 ms. The two halves of the
   ADSR register pair. */
#define ADSR_LO 0x234Bu
#define ADSR_HI 0x1F0Au

typedef struct Note {
    unsigned char on, off, voice, pitch_hi;
} Note;

/* Frame of key-on, frame of key-off, voice, pitch / 256 (16 = the sample rate). */
static const Note k_tune[] = {
    {30, 44, 0, 6}, {46, 60, 1, 8}, {62, 70, 0, 9}, {72, 84, 1, 12}, {86, 100, 0, 8},
};
#define TUNE_NOTES (sizeof k_tune / sizeof k_tune[0])
#define CROSS_VOICE 2u
#define CROSS_PITCH 0x0A00u

/* One looping block of 28 samples: shift 8 and filter 0, so each 4-bit code
   c plays as c * 16. */
static void make_block(unsigned short *b, int square) {
    unsigned char bytes[16];
    bytes[0] = 8u;
    bytes[1] = BLOCK_LOOP_START | BLOCK_LOOP_END_REPEAT;
    for (unsigned i = 0; i < 28u; i++) {
        int v;
        if (square) v = i < 14u ? 6 : -6;
        else v = i < 7u ? (int)i : i < 21u ? 14 - (int)i : (int)i - 28;
        unsigned nib = (unsigned)v & 15u;
        if (i & 1u) bytes[2u + i / 2u] |= (unsigned char)(nib << 4);
        else bytes[2u + i / 2u] = (unsigned char)nib;
    }
    for (unsigned i = 0; i < 8u; i++) b[i] = (unsigned short)(bytes[2u * i] | (bytes[2u * i + 1u] << 8));
}

/* Our reverb: a short room, addresses in 8-byte units inside the work area. */
static const unsigned short k_reverb[32] = {
    0x0040u, 0x0020u, 0x6000u, 0x5000u, 0xB800u, 0x4000u, 0xB000u, 0x3800u, 0x5800u, 0x4800u,
    0x0600u, 0x0580u, 0x0500u, 0x0480u, 0x0400u, 0x0380u, 0x0560u, 0x04E0u, 0x0300u, 0x0280u,
    0x0200u, 0x0180u, 0x0100u, 0x0080u, 0x0540u, 0x04C0u, 0x00F0u, 0x00C0u, 0x0060u, 0x0040u,
    0x6000u, 0x6000u,
};

void sound_init(void) {
    unsigned short blocks[16];
    SPU_CTRL = 0;
    SPU_MAIN_VOL_L = 0;
    SPU_MAIN_VOL_R = 0;
    SPU_KOFF_LO = 0xFFFFu;
    SPU_PMON_LO = 0;
    SPU_NON_LO = 0;
    SPU_CTRL = SPU_CTRL_ENABLE | SPU_CTRL_UNMUTE;
    make_block(blocks, 0);
    make_block(blocks + 8, 1);
    spu_write_ram(TRI_ADDR, blocks, 16u);
    for (unsigned v = 0; v < 3u; v++) {
        SPU_VOICE(v, SPU_V_VOL_L) = 0x2400u;
        SPU_VOICE(v, SPU_V_VOL_R) = v == 1u ? 0x1800u : 0x2400u;
        SPU_VOICE(v, SPU_V_START) = (unsigned short)((v == 1u ? SQUARE_ADDR : TRI_ADDR) >> 3);
        SPU_VOICE(v, SPU_V_REPEAT) = (unsigned short)((v == 1u ? SQUARE_ADDR : TRI_ADDR) >> 3);
        SPU_VOICE(v, SPU_V_ADSR_LO) = ADSR_LO;
        SPU_VOICE(v, SPU_V_ADSR_HI) = ADSR_HI;
    }
    SPU_VOICE(CROSS_VOICE, SPU_V_PITCH) = CROSS_PITCH;
    SPU_REVERB_BASE = REVERB_BASE;
    for (unsigned i = 0; i < 32u; i++) SPU_REVERB_CFG(i) = k_reverb[i];
    SPU_EON_LO = 0x0007u;
    SPU_REVERB_VOL_L = 0x3000u;
    SPU_REVERB_VOL_R = 0x3000u;
    /* The disc's sound (the movie's XA, the CD audio track) through the CD input. */
    SPU_CD_VOL_L = 0x6000u;
    SPU_CD_VOL_R = 0x6000u;
    SPU_MAIN_VOL_L = 0x3FFFu;
    SPU_MAIN_VOL_R = 0x3FFFu;
    SPU_CTRL = SPU_CTRL_ENABLE | SPU_CTRL_UNMUTE | SPU_CTRL_REVERB | SPU_CTRL_CD_AUDIO;
    R->flags |= DEMO_FLAG_SOUND;
}

void sound_frame(unsigned frame) {
    unsigned on = 0, off = 0;
    for (unsigned i = 0; i < TUNE_NOTES; i++) {
        if (k_tune[i].on == frame) {
            SPU_VOICE(k_tune[i].voice, SPU_V_PITCH) = (unsigned short)(k_tune[i].pitch_hi << 8);
            on |= 1u << k_tune[i].voice;
        }
        if (k_tune[i].off == frame) off |= 1u << k_tune[i].voice;
    }
    if (off) SPU_KOFF_LO = (unsigned short)off;
    if (on) {
        SPU_KON_LO = (unsigned short)on;
        R->notes += (on & 1u) + ((on >> 1) & 1u);
    }
}

void sound_cross(int held) {
    static int s_was;
    if (held && !s_was) {
        SPU_KON_LO = 1u << CROSS_VOICE;
        R->notes++;
        R->cross_notes++;
    }
    if (!held && s_was) SPU_KOFF_LO = 1u << CROSS_VOICE;
    s_was = held;
}

void sound_stop(void) {
    SPU_KOFF_LO = 0xFFFFu;
    SPU_MAIN_VOL_L = 0;
    SPU_MAIN_VOL_R = 0;
    SPU_REVERB_VOL_L = 0;
    SPU_REVERB_VOL_R = 0;
    SPU_CTRL = 0;
}
