/* What the boot did, at a fixed address in kernel RAM: written by the boot,
   read back by the host from a RAM dump. Shared by the BIOS (C) and the host
   tests (C++). */
#pragma once
#include <stdint.h>

#define BOOT_RECORD_ADDR 0x8000F000u /* below the executable header (kernel_layout.h) */
#define BOOT_RECORD_MAGIC 0x544F4F42u /* "BOOT" */
#define BOOT_PATH_BYTES 64u

/* outcome: how far the boot got. */
#define BOOT_OUTCOME_NONE 0u
#define BOOT_OUTCOME_SIDELOADED 1u  /* the runner's executable was started */
#define BOOT_OUTCOME_DISC 2u        /* the disc's executable was started */
#define BOOT_OUTCOME_NO_DISC 3u     /* the drive holds no disc: the machine idles */
#define BOOT_OUTCOME_DRIVE_ERROR 4u /* the drive did not answer as it should */
#define BOOT_OUTCOME_NO_VOLUME 5u   /* no ISO9660 volume descriptor */
#define BOOT_OUTCOME_NO_CNF 6u      /* no SYSTEM.CNF, or no BOOT line in it */
#define BOOT_OUTCOME_NO_EXE 7u      /* the BOOT file is not on the disc */
#define BOOT_OUTCOME_BAD_EXE 8u     /* not a PS-X EXE, or it does not fit in RAM */
#define BOOT_OUTCOME_READ_ERROR 9u  /* a sector read failed */

typedef struct BootRecord {
    uint32_t magic;         /* BOOT_RECORD_MAGIC */
    uint32_t outcome;       /* BOOT_OUTCOME_* */
    uint32_t exe_lba;       /* first sector of the disc's executable */
    uint32_t text_sectors;  /* sectors of its text */
    uint32_t entry;         /* where the game was started */
    uint32_t stack;         /* its stack pointer (SYSTEM.CNF's STACK when given) */
    uint32_t cd_interrupts; /* drive interrupts the boot took */
    uint32_t dma_sectors;   /* sectors the boot moved by DMA channel 3 */
    char boot_path[BOOT_PATH_BYTES]; /* SYSTEM.CNF's BOOT value, NUL-terminated */
    uint32_t reserved[8];
} BootRecord;

#ifdef __cplusplus
static_assert(sizeof(BootRecord) == 128, "boot record size");
#else
_Static_assert(sizeof(BootRecord) == 128, "boot record size");
#endif
