/* The boot from the disc: the drive reset and checked, SYSTEM.CNF's BOOT and
   STACK lines, and the executable read through the CD-ROM library (ports,
   interrupts as kernel events, DMA channel 3). Runs from ROM. */
#include "rom_disc_boot.h"

#include "boot_record.h"
#include "kernel.h"
#include "lib/cdrom.h"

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

/* BOOT's value into path (and the boot record); answers the part after the
   "cdrom:" device, or 0 when the value names another device or is too long. */
static const char* boot_path(const char* value, char* path) {
    unsigned n = 0;
    while (!ends_value(value[n])) {
        if (n + 1u >= BOOT_PATH_BYTES) return 0;
        path[n] = value[n];
        RECORD->boot_path[n] = value[n];
        n++;
    }
    path[n] = 0;
    static const char device[] = "CDROM:";
    for (unsigned i = 0; device[i]; i++)
        if (upper((unsigned char)path[i]) != (unsigned char)device[i]) return 0;
    return path + sizeof device - 1;
}

/* The header just read: a PS-X EXE whose text fits in the file and in game
   RAM as whole sectors. */
static int header_usable(uint32_t file_size, uint32_t* sectors) {
    static const char magic[8] = {'P', 'S', '-', 'X', ' ', 'E', 'X', 'E'};
    const volatile uint8_t* h = (const volatile uint8_t*)K_SIDELOAD_HEADER;
    for (unsigned i = 0; i < 8u; i++)
        if (h[i] != (uint8_t)magic[i]) return 0;
    uint32_t t_addr = HEADER[0x18 / 4], t_size = HEADER[0x1C / 4];
    uint32_t phys = t_addr & 0x1FFFFFFFu;
    if (t_size == 0 || t_size > file_size - CD_SECTOR_BYTES || (t_addr & 3u)) return 0;
    uint32_t n = (t_size + CD_SECTOR_BYTES - 1u) / CD_SECTOR_BYTES;
    if (phys < GAME_RAM_START || phys >= RAM_END || n > (RAM_END - phys) / CD_SECTOR_BYTES) return 0;
    *sectors = n;
    return 1;
}

static uint32_t load(uint32_t* stack) {
    int drive = cd_open();
    if (drive == CD_NO_DISC) return BOOT_OUTCOME_NO_DISC;
    if (drive != CD_OK) return BOOT_OUTCOME_DRIVE_ERROR;
    CdFile cnf;
    if (!cd_find_file("SYSTEM.CNF", &cnf)) return BOOT_OUTCOME_NO_CNF;
    if (!cd_read_sectors(cnf.lba, 1, s_cnf)) return BOOT_OUTCOME_READ_ERROR;
    char* text = (char*)s_cnf;
    text[cnf.size < CD_SECTOR_BYTES ? cnf.size : CD_SECTOR_BYTES - 1u] = 0;
    const char* boot = cnf_value(text, "BOOT");
    char path[BOOT_PATH_BYTES];
    const char* file = boot ? boot_path(boot, path) : 0;
    if (!file) return BOOT_OUTCOME_NO_CNF;
    *stack = cnf_hex(cnf_value(text, "STACK"));
    CdFile exe;
    if (!cd_find_file(file, &exe)) return BOOT_OUTCOME_NO_EXE;
    RECORD->exe_lba = exe.lba;
    if (exe.size <= CD_SECTOR_BYTES) return BOOT_OUTCOME_BAD_EXE;
    if (!cd_read_sectors(exe.lba, 1, (void*)K_SIDELOAD_HEADER)) return BOOT_OUTCOME_READ_ERROR;
    uint32_t sectors = 0;
    if (!header_usable(exe.size, &sectors)) return BOOT_OUTCOME_BAD_EXE;
    RECORD->text_sectors = sectors;
    if (!cd_read_sectors(exe.lba + 1u, sectors, (void*)HEADER[0x18 / 4])) return BOOT_OUTCOME_READ_ERROR;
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
