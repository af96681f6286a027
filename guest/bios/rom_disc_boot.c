/* The boot from the disc: the drive reset and checked, SYSTEM.CNF's BOOT and
   STACK lines, and the executable read through the CD-ROM library (ports,
   interrupts as kernel events, DMA channel 3). Runs from ROM. */
#include "rom_disc_boot.h"

#include "boot_record.h"
#include "kernel.h"
#include "lib/cdrom.h"
#include "rom_tty.h"

#define RECORD ((volatile BootRecord*)BOOT_RECORD_ADDR)
#define HEADER ((const volatile uint32_t*)K_SIDELOAD_HEADER)
#define RAM_END 0x200000u
#define GAME_RAM_START 0x10000u /* below: the kernel */

static uint32_t s_cnf[CD_SECTOR_BYTES / 4];

static void set_status_register(uint32_t sr) {
    __asm__ volatile("mtc0 %0, $12\n\tnop" : : "r"(sr));
}

static unsigned upper(unsigned c) {
    return c >= 'a' && c <= 'z' ? c - 32u : c;
}

static int is_blank(char c) {
    return c == ' ' || c == '\t';
}

static int ends_value(char c) {
    return c == 0 || c == '\r' || c == '\n' || is_blank(c);
}

/* The value of the line "KEY = value" (key in any case) of a NUL-terminated
   text, or 0. */
static const char* cnf_value(const char* text, const char* key) {
    const char* line = text;
    while (*line) {
        const char* p = line;
        while (is_blank(*p)) p++;
        unsigned k = 0;
        while (key[k] && upper((unsigned char)p[k]) == (unsigned char)key[k]) k++;
        if (!key[k]) {
            p += k;
            while (is_blank(*p)) p++;
            if (*p == '=') {
                p++;
                while (is_blank(*p)) p++;
                return p;
            }
        }
        while (*line && *line != '\n') line++;
        if (*line) line++;
    }
    return 0;
}

/* A hexadecimal value of at most eight digits; 0 when absent or malformed. */
static uint32_t cnf_hex(const char* v) {
    if (!v) return 0;
    uint32_t n = 0;
    unsigned digits = 0;
    for (; !ends_value(*v); v++) {
        unsigned c = upper((unsigned char)*v), d;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (c >= 'A' && c <= 'F')
            d = c - 'A' + 10u;
        else
            return 0;
        if (++digits > 8u) return 0;
        n = n << 4 | d;
    }
    return n;
}

/* The reason a disc is not started, as one line: outcome is returned. */
static void refusal_begin(void) {
    rom_tty_puts("BIOS: cannot start the disc: ");
}

static uint32_t refuse(uint32_t outcome, const char* why, const char* name) {
    refusal_begin();
    rom_tty_puts(why);
    if (name) rom_tty_puts(name);
    rom_tty_puts("\n");
    return outcome;
}

/* BOOT's value into path (and the boot record); answers the part after the
   "cdrom:" device, or 0 (the refusal said) when the value names another device
   or is too long. */
static const char* boot_path(const char* value, char* path) {
    unsigned n = 0;
    while (!ends_value(value[n])) {
        if (n + 1u >= BOOT_PATH_BYTES) {
            refusal_begin();
            rom_tty_puts("the BOOT line of SYSTEM.CNF is longer than ");
            rom_tty_dec(BOOT_PATH_BYTES - 1u);
            rom_tty_puts(" characters\n");
            return 0;
        }
        path[n] = value[n];
        RECORD->boot_path[n] = value[n];
        n++;
    }
    path[n] = 0;
    static const char device[] = "CDROM:";
    for (unsigned i = 0; device[i]; i++)
        if (upper((unsigned char)path[i]) != (unsigned char)device[i]) {
            refuse(0, "the BOOT line of SYSTEM.CNF names a file on a device other than cdrom: ", path);
            return 0;
        }
    return path + sizeof device - 1;
}

/* A header that does not fit: its text's size and address in the line. */
static uint32_t refuse_text(const char* path, const char* why, uint32_t t_addr, uint32_t t_size) {
    refusal_begin();
    rom_tty_puts(path);
    rom_tty_puts(": its text of ");
    rom_tty_dec(t_size);
    rom_tty_puts(" bytes at ");
    rom_tty_hex(t_addr);
    rom_tty_puts(why);
    rom_tty_puts("\n");
    return BOOT_OUTCOME_BAD_EXE;
}

/* The header just read: a PS-X EXE whose text fits in the file and in game
   RAM as whole sectors. BOOT_OUTCOME_DISC, or the refusal said. */
static uint32_t header_usable(const char* path, uint32_t file_size, uint32_t* sectors) {
    static const char magic[8] = {'P', 'S', '-', 'X', ' ', 'E', 'X', 'E'};
    const volatile uint8_t* h = (const volatile uint8_t*)K_SIDELOAD_HEADER;
    for (unsigned i = 0; i < 8u; i++)
        if (h[i] != (uint8_t)magic[i]) return refuse(BOOT_OUTCOME_BAD_EXE, "not a PS-X EXE: ", path);
    uint32_t t_addr = HEADER[0x18 / 4], t_size = HEADER[0x1C / 4];
    uint32_t phys = t_addr & 0x1FFFFFFFu;
    if (t_size == 0) return refuse_text(path, " is empty", t_addr, t_size);
    if (t_size > file_size - CD_SECTOR_BYTES) return refuse_text(path, " runs past the end of the file", t_addr, t_size);
    if (t_addr & 3u) return refuse_text(path, " is not word-aligned", t_addr, t_size);
    uint32_t n = (t_size + CD_SECTOR_BYTES - 1u) / CD_SECTOR_BYTES;
    if (phys < GAME_RAM_START || phys >= RAM_END || n > (RAM_END - phys) / CD_SECTOR_BYTES)
        return refuse_text(path, " does not fit in game RAM (0x00010000 to 0x00200000)", t_addr, t_size);
    *sectors = n;
    return BOOT_OUTCOME_DISC;
}

static uint32_t load(uint32_t* stack) {
    int drive = cd_open();
    if (drive == CD_NO_DISC) {
        rom_tty_puts("BIOS: the drive holds no disc\n");
        return BOOT_OUTCOME_NO_DISC;
    }
    if (drive != CD_OK) return refuse(BOOT_OUTCOME_DRIVE_ERROR, "the drive does not answer as it should", 0);
    CdFile cnf;
    if (!cd_find_file("SYSTEM.CNF", &cnf)) return refuse(BOOT_OUTCOME_NO_CNF, "it holds no SYSTEM.CNF", 0);
    if (!cd_read_sectors(cnf.lba, 1, s_cnf)) return refuse(BOOT_OUTCOME_READ_ERROR, "SYSTEM.CNF cannot be read", 0);
    char* text = (char*)s_cnf;
    text[cnf.size < CD_SECTOR_BYTES ? cnf.size : CD_SECTOR_BYTES - 1u] = 0;
    const char* boot = cnf_value(text, "BOOT");
    if (!boot) return refuse(BOOT_OUTCOME_NO_CNF, "SYSTEM.CNF has no BOOT line", 0);
    char path[BOOT_PATH_BYTES];
    const char* file = boot_path(boot, path);
    if (!file) return BOOT_OUTCOME_NO_CNF;
    *stack = cnf_hex(cnf_value(text, "STACK"));
    CdFile exe;
    if (!cd_find_file(file, &exe)) return refuse(BOOT_OUTCOME_NO_EXE, "the file SYSTEM.CNF boots is not on the disc: ", path);
    RECORD->exe_lba = exe.lba;
    if (exe.size <= CD_SECTOR_BYTES) {
        refusal_begin();
        rom_tty_puts(path);
        rom_tty_puts(exe.size ? " is too short for a PS-X EXE (" : " is empty (");
        rom_tty_dec(exe.size);
        rom_tty_puts(" bytes)\n");
        return BOOT_OUTCOME_BAD_EXE;
    }
    if (!cd_read_sectors(exe.lba, 1, (void*)K_SIDELOAD_HEADER))
        return refuse(BOOT_OUTCOME_READ_ERROR, "a sector cannot be read: ", path);
    uint32_t sectors = 0;
    uint32_t usable = header_usable(path, exe.size, &sectors);
    if (usable != BOOT_OUTCOME_DISC) return usable;
    RECORD->text_sectors = sectors;
    if (!cd_read_sectors(exe.lba + 1u, sectors, (void*)HEADER[0x18 / 4]))
        return refuse(BOOT_OUTCOME_READ_ERROR, "a sector cannot be read: ", path);
    return BOOT_OUTCOME_DISC;
}

uint32_t rom_load_from_disc(uint32_t* stack) {
    *stack = 0;
    set_status_register(0x401); /* interrupts on, the controller's line through */
    uint32_t outcome = load(stack);
    RECORD->cd_interrupts = cd_interrupt_count();
    RECORD->dma_sectors = cd_dma_sector_count();
    cd_close();
    set_status_register(0);
    return outcome;
}
