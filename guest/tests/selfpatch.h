/* The self-patching program's words: its result block (at the start of the
   test programs' result area) and what it writes into RAM 0x0-0xF and into
   its own code. Shared with the host tests (C++) and the program (assembly):
   plain numbers only. */
#pragma once

#define SELFPATCH_RESULTS_ADDR 0x80100000
#define SELFPATCH_MAGIC 0x48435450 /* "PTCH" */

/* Word offsets of the result block. */
#define SELFPATCH_W_MAGIC 0
#define SELFPATCH_W_ROUNDS 1  /* rounds run since the patch */
#define SELFPATCH_W_STALE 2   /* rounds whose call gave the unpatched answer */
#define SELFPATCH_W_CHANGED 3 /* rounds that found the low words changed */
#define SELFPATCH_W_ANSWER 4  /* the answer of the last round */

/* The function's answer as compiled, and as the program patches it. */
#define SELFPATCH_OLD 0x0A1D
#define SELFPATCH_NEW 0x0B2E

/* The four words the program keeps in RAM 0x0-0xF. */
#define SELFPATCH_LOW0 0x10C0FFEE
#define SELFPATCH_LOW1 0x21D1BEEF
#define SELFPATCH_LOW2 0x32E2F00D
#define SELFPATCH_LOW3 0x43F3CAFE
