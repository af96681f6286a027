/* The result block: words the test body writes and the host reads back (at
   0x80100000 on the console build, written to stdout by the qemu build). */
#pragma once

#define RESULT_WORDS 256

extern volatile unsigned int results[RESULT_WORDS];

/* Keeps the compiler from folding test inputs into constants. */
#define OPAQUE(x) ({ unsigned int v_ = (x); __asm__ volatile("" : "+r"(v_)); v_; })
