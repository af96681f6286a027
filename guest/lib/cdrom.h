/* The CD-ROM drive for the BIOS boot and the games: commands through the four
   ports, their answers through the drive's interrupt (the kernel delivers it as
   an event whose handler acknowledges it), sectors by DMA channel 3, and files
   found through the ISO9660 volume descriptor and directories.
   Every call waits for the drive; nothing here is reentrant. */
#pragma once

#define CD_SECTOR_BYTES 2048u

/* Ports: port 0 selects the bank (0..3) of ports 1 to 3. */
#define CD_REG(n) (*(volatile unsigned char *)(0x1F801800u + (n)))
#define CD_STAT_RESPONSE 0x20u /* port 0: response bytes waiting */
#define CD_STAT_BUSY 0x80u     /* port 0: a command waits to be taken */

/* Command bytes. */
#define CD_CMD_GETSTAT 0x01u
#define CD_CMD_SETLOC 0x02u
#define CD_CMD_PLAY 0x03u
#define CD_CMD_READN 0x06u
#define CD_CMD_PAUSE 0x09u
#define CD_CMD_INIT 0x0Au
#define CD_CMD_SETFILTER 0x0Du
#define CD_CMD_SETMODE 0x0Eu
#define CD_CMD_SEEKL 0x15u
#define CD_CMD_GETID 0x1Au
#define CD_CMD_READS 0x1Bu

#define CD_MODE_DOUBLE_SPEED 0x80u
#define CD_MODE_XA_ADPCM 0x40u  /* real-time audio sectors go to the sound chip */
#define CD_MODE_XA_FILTER 0x08u /* only those of the file and channel of Setfilter */
#define CD_MODE_AUTO_PAUSE 0x02u /* CD audio stops at the end of its track */

/* Results of cd_open. */
#define CD_OK 0
#define CD_NO_DISC 1
#define CD_NO_EVENT 2 /* the kernel has no free event block */
#define CD_DRIVE_ERROR 3

typedef struct CdFile {
    unsigned lba;  /* first sector */
    unsigned size; /* bytes */
} CdFile;

/* Hooks the drive's interrupt (event, line enable), resets the drive, checks
   for a disc and sets double speed. CD_OK when a disc is there to read; the
   interrupt stays hooked until cd_close, whatever the result. */
int cd_open(void);
/* Unhooks the interrupt: the line masked again, the event closed. */
void cd_close(void);

/* Reads count sectors from lba into dst (word-aligned; count * 2048 bytes):
   Setloc, SeekL, ReadN, one DMA per data-ready interrupt, Pause. 1 on success. */
int cd_read_sectors(unsigned lba, unsigned count, void *dst);

/* Finds a file by its path: "NAME.EXT", "\DIR\NAME.EXT" or "DIR/NAME.EXT";
   letter case and a version suffix (";1") do not matter. 1 when found. */
int cd_find_file(const char *path, CdFile *out);

/* A command and its first answer: the status byte, or -1 for an error answer.
   cd_completion waits for the second answer of the command before. */
int cd_command(unsigned cmd, const unsigned char *params, unsigned count);
int cd_completion(void);
/* Setloc to a sector (0 = the first sector of the program area). */
int cd_setloc(unsigned lba);

/* From now on the interrupt handler takes up to count data sectors into dst
   (word-aligned, count * 2048 bytes), one after another, as a read started
   by the caller delivers them; cd_sectors_wanted answers how many it still
   takes. cd_take_sectors(0, 0) stops taking. */
void cd_take_sectors(void *dst, unsigned count);
unsigned cd_sectors_wanted(void);

/* Drive interrupts taken since cd_open, and sectors moved by DMA. */
unsigned cd_interrupt_count(void);
unsigned cd_dma_sector_count(void);
