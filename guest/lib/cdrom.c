#include "lib/cdrom.h"

#include "lib/kernel.h"

#define I_STAT (*(volatile unsigned *)0x1F801070u)
#define I_MASK (*(volatile unsigned *)0x1F801074u)
#define CD_LINE (1u << 2)

#define DMA3_MADR (*(volatile unsigned *)0x1F8010B0u)
#define DMA3_BCR (*(volatile unsigned *)0x1F8010B4u)
#define DMA3_CHCR (*(volatile unsigned *)0x1F8010B8u)
#define DPCR (*(volatile unsigned *)0x1F8010F0u)
#define DMA3_ENABLE (8u << 12)
#define DMA_BUSY (1u << 24)

/* Interrupts by number (INT1 data ready, INT2 complete, INT3 acknowledge,
   INT5 error): how many came and how many were waited for. The handler only
   counts up, the waiting code only takes; so neither loses the other's write. */
static volatile unsigned s_came[8];
static volatile unsigned s_taken[8];
static volatile unsigned s_status[8]; /* first answer byte of the latest of each */
static volatile unsigned s_interrupts;
static volatile unsigned s_dma_sectors;
/* Data sectors still wanted by the read in progress, and where the next goes. */
static volatile unsigned s_wanted;
static unsigned char *volatile s_dst;
static unsigned s_event; /* 0: none (handles are never 0) */
static unsigned s_root_lba, s_root_size; /* known once the volume descriptor was read */
static unsigned s_sector[CD_SECTOR_BYTES / 4];

/* Takes the sector the data-ready interrupt announced, by DMA. */
static void dma_sector(void *dst) {
    CD_REG(0) = 0;
    CD_REG(3) = 0x80u; /* the host wants data */
    DPCR |= DMA3_ENABLE;
    DMA3_MADR = (unsigned)dst;
    DMA3_BCR = 0x00010000u | (CD_SECTOR_BYTES / 4u);
    DMA3_CHCR = 0x11000000u; /* start, trigger, to RAM */
    while (DMA3_CHCR & DMA_BUSY) {
    }
    CD_REG(3) = 0;
    s_dma_sectors++;
}

/* The event handler: takes the interrupt's number and answer and, for a
   data-ready interrupt of a read in progress, the sector; only then
   acknowledges it (which lets the drive raise the next one, and keeps a fast
   stream from moving on before the sector is taken). Leaves bank 0 selected. */
static void cd_on_interrupt(void) {
    CD_REG(0) = 1;
    unsigned n = CD_REG(3) & 7u;
    unsigned first = 0, got = 0;
    while ((CD_REG(0) & CD_STAT_RESPONSE) && got < 16u) {
        unsigned b = CD_REG(1);
        if (got++ == 0) first = b;
    }
    if (n == 1 && s_wanted) {
        dma_sector(s_dst);
        s_dst += CD_SECTOR_BYTES;
        s_wanted--;
    }
    CD_REG(0) = 1;
    CD_REG(3) = 0x1Fu;
    CD_REG(0) = 0;
    s_interrupts++;
    if (n) {
        s_status[n] = first;
        s_came[n]++;
    }
}

/* Waits for interrupt n, or for the error interrupt; answers which came. */
static unsigned wait_interrupt(unsigned n) {
    for (;;) {
        if (s_came[5] != s_taken[5]) {
            s_taken[5]++;
            return 5;
        }
        if (s_came[n] != s_taken[n]) {
            s_taken[n]++;
            return n;
        }
    }
}

static void send(unsigned cmd, const unsigned char *params, unsigned count) {
    /* Interrupts of earlier commands that nobody waited for count as taken. */
    for (unsigned i = 0; i < 8u; i++) s_taken[i] = s_came[i];
    CD_REG(0) = 0;
    while (CD_REG(0) & CD_STAT_BUSY) {
    }
    for (unsigned i = 0; i < count; i++) CD_REG(2) = params[i];
    CD_REG(1) = cmd;
}

/* A command and its first answer: the status byte, or -1 for an error. */
static int command(unsigned cmd, const unsigned char *params, unsigned count) {
    send(cmd, params, count);
    return wait_interrupt(3) == 3 ? (int)s_status[3] : -1;
}

/* The second answer of the command before: the status byte, or -1. */
static int completion(void) {
    return wait_interrupt(2) == 2 ? (int)s_status[2] : -1;
}

static unsigned bcd(unsigned n) {
    return (n / 10u) << 4 | n % 10u;
}

int cd_open(void) {
    cd_close();
    for (unsigned i = 0; i < 8u; i++) {
        s_came[i] = 0;
        s_taken[i] = 0;
    }
    s_interrupts = 0;
    s_dma_sectors = 0;
    s_wanted = 0;
    s_root_size = 0;
    s_event = kern_open_event(KERN_CLASS_CDROM, KERN_SPEC_INTERRUPT, KERN_EVENT_CALL, cd_on_interrupt);
    if (s_event == KERN_NO_HANDLE) {
        s_event = 0;
        return CD_NO_EVENT;
    }
    kern_enable_event(s_event);
    CD_REG(0) = 1;
    CD_REG(3) = 0x1Fu; /* nothing left waiting */
    CD_REG(2) = 0x1Fu; /* every interrupt enabled */
    CD_REG(0) = 0;
    I_STAT = ~CD_LINE;
    I_MASK |= CD_LINE;
    if (command(CD_CMD_INIT, 0, 0) < 0 || completion() < 0) return CD_DRIVE_ERROR;
    if (command(CD_CMD_GETID, 0, 0) < 0) return CD_DRIVE_ERROR;
    if (completion() < 0) return CD_NO_DISC; /* GetID's error answer: no disc */
    const unsigned char mode = CD_MODE_DOUBLE_SPEED;
    if (command(CD_CMD_SETMODE, &mode, 1) < 0) return CD_DRIVE_ERROR;
    return CD_OK;
}

void cd_close(void) {
    I_MASK &= ~CD_LINE;
    I_STAT = ~CD_LINE;
    if (s_event) kern_close_event(s_event);
    s_event = 0;
}

int cd_read_sectors(unsigned lba, unsigned count, void *dst) {
    unsigned at = lba + 150u; /* the drive counts from 00:02:00 */
    const unsigned char loc[3] = {bcd(at / 4500u), bcd(at / 75u % 60u), bcd(at % 75u)};
    if (command(CD_CMD_SETLOC, loc, 3) < 0) return 0;
    if (command(CD_CMD_SEEKL, 0, 0) < 0 || completion() < 0) return 0;
    s_dst = (unsigned char *)dst;
    s_wanted = count; /* the handler takes them as they come */
    int ok = command(CD_CMD_READN, 0, 0) >= 0;
    while (ok && s_wanted) ok = s_came[5] == s_taken[5];
    s_wanted = 0;
    if (command(CD_CMD_PAUSE, 0, 0) < 0 || completion() < 0) ok = 0;
    return ok;
}

static unsigned le32(const unsigned char *b) {
    return b[0] | (unsigned)b[1] << 8 | (unsigned)b[2] << 16 | (unsigned)b[3] << 24;
}

static unsigned upper(unsigned c) {
    return c >= 'a' && c <= 'z' ? c - 32u : c;
}

/* The root directory from the primary volume descriptor at sector 16. */
static int find_root(void) {
    if (s_root_size) return 1;
    if (!cd_read_sectors(16, 1, s_sector)) return 0;
    const unsigned char *b = (const unsigned char *)s_sector;
    if (b[0] != 1 || b[1] != 'C' || b[2] != 'D' || b[3] != '0' || b[4] != '0' || b[5] != '1') return 0;
    s_root_lba = le32(b + 156 + 2);
    s_root_size = le32(b + 156 + 10);
    return s_root_size != 0;
}

/* A directory record's identifier against a path component: the version
   suffix and the dot of a name without extension are not part of the name. */
static int names_match(const unsigned char *id, unsigned id_len, const char *name, unsigned len) {
    unsigned n = 0;
    while (n < id_len && id[n] != ';') n++;
    if (n && id[n - 1] == '.') n--;
    if (n != len) return 0;
    for (unsigned i = 0; i < n; i++)
        if (upper(id[i]) != upper((unsigned char)name[i])) return 0;
    return 1;
}

/* The entry [name, name + len) of the directory at (lba, size). */
static int find_in_dir(unsigned lba, unsigned size, const char *name, unsigned len, CdFile *out, int *is_dir) {
    unsigned sectors = (size + CD_SECTOR_BYTES - 1u) / CD_SECTOR_BYTES;
    const unsigned char *b = (const unsigned char *)s_sector;
    for (unsigned s = 0; s < sectors; s++) {
        if (!cd_read_sectors(lba + s, 1, s_sector)) return 0;
        unsigned off = 0;
        /* Records do not cross sectors; a zero length ends the sector's list. */
        while (off + 34u <= CD_SECTOR_BYTES) {
            unsigned rec = b[off];
            if (rec < 34u || off + rec > CD_SECTOR_BYTES) break;
            unsigned id_len = b[off + 32];
            if (33u + id_len <= rec && names_match(b + off + 33, id_len, name, len)) {
                out->lba = le32(b + off + 2);
                out->size = le32(b + off + 10);
                *is_dir = (b[off + 25] & 2u) != 0;
                return 1;
            }
            off += rec;
        }
    }
    return 0;
}

static int is_separator(char c) {
    return c == '\\' || c == '/';
}

int cd_find_file(const char *path, CdFile *out) {
    if (!find_root()) return 0;
    unsigned lba = s_root_lba, size = s_root_size;
    const char *p = path;
    for (;;) {
        while (is_separator(*p)) p++;
        unsigned len = 0;
        while (p[len] && p[len] != ';' && !is_separator(p[len])) len++;
        if (!len) return 0;
        CdFile found;
        int is_dir = 0;
        if (!find_in_dir(lba, size, p, len, &found, &is_dir)) return 0;
        p += len;
        const char *rest = p;
        while (is_separator(*rest)) rest++;
        if (!*rest || *rest == ';') {
            if (is_dir) return 0;
            out->lba = found.lba;
            out->size = found.size;
            return 1;
        }
        if (!is_dir) return 0;
        lba = found.lba;
        size = found.size;
    }
}

int cd_command(unsigned cmd, const unsigned char *params, unsigned count) {
    return command(cmd, params, count);
}

int cd_completion(void) {
    return completion();
}

int cd_setloc(unsigned lba) {
    unsigned at = lba + 150u;
    const unsigned char loc[3] = {bcd(at / 4500u), bcd(at / 75u % 60u), bcd(at % 75u)};
    return command(CD_CMD_SETLOC, loc, 3);
}

void cd_take_sectors(void *dst, unsigned count) {
    s_wanted = 0;
    s_dst = (unsigned char *)dst;
    s_wanted = count;
}

unsigned cd_sectors_wanted(void) {
    return s_wanted;
}

unsigned cd_interrupt_count(void) {
    return s_interrupts;
}

unsigned cd_dma_sector_count(void) {
    return s_dma_sectors;
}
