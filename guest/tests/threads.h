/* The thread program's result block at a fixed address (256 words, cleared by
   the program): a log of the steps the three threads took, in order. Shared
   with the host tests (C++). */
#pragma once

#define THREADS_RESULTS_ADDR 0x801F0000u
#define THREADS_RESULTS_WORDS 256u
#define THREADS_MAGIC 0x44524854u /* "THRD" */

/* Word offsets. */
#define THREADS_W_MAGIC 0u
#define THREADS_W_STATE 1u    /* 1 running, 2 returned from the entry */
#define THREADS_W_STEPS 2u    /* log entries written */
#define THREADS_W_THREAD_A 3u /* handles from opening the two threads */
#define THREADS_W_THREAD_B 4u
#define THREADS_W_BAD 5u      /* values a thread kept across a switch that came back changed */
#define THREADS_W_LOG 8u      /* per step: code, then the current thread control block */
#define THREADS_MAX_STEPS 32u

/* Step codes: thread (1 boot, 2 A, 3 B) << 4 | the thread's own step number. */
#define THREADS_STEP(thread, n) (((thread) << 4) | (n))

/* The order the steps must come in:
   boot 1 -> A 1 -> B 1 -> A 2 -> B 2, B's function returns -> A 3 -> boot 2 ->
   A 4, A's function returns -> boot 3, the entry returns. */
#define THREADS_EXPECTED_STEPS 9u
#define THREADS_EXPECTED                                                                                   \
    {THREADS_STEP(1, 1), THREADS_STEP(2, 1), THREADS_STEP(3, 1), THREADS_STEP(2, 2), THREADS_STEP(3, 2), \
     THREADS_STEP(2, 3), THREADS_STEP(1, 2), THREADS_STEP(2, 4), THREADS_STEP(1, 3)}
