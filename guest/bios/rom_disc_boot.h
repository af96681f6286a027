/* The boot from the disc in the drive. */
#pragma once
#include <stdint.h>

/* Reads SYSTEM.CNF, then the executable its BOOT line names: the header to the
   side-load area, the text to its load address. Answers a BOOT_OUTCOME_*
   (BOOT_OUTCOME_DISC: ready to start) and sets *stack to SYSTEM.CNF's STACK
   (0 when not given). Leaves the drive's interrupt unhooked and interrupts off. */
uint32_t rom_load_from_disc(uint32_t* stack);
