/*
 * Gives the result block a section of its own, .results.
 */
#include "tests/results.h"

volatile unsigned int results[RESULT_WORDS] __attribute__((section(".results")));
