/* The boot: sets up the kernel in low RAM, runs the shell, then starts the
   game: the executable the runner side-loaded, else the one on the disc. With
   an empty drive the machine idles; a disc it cannot start stops it with the
   reason printed. Runs from ROM. */
#include "boot_record.h"
#include "kernel.h"
#include "rom_disc_boot.h"

#define IO(a) (*(volatile uint32_t*)(a))
#define RECORD ((volatile BootRecord*)BOOT_RECORD_ADDR)

/* Linker symbols: the kernel body and the shell as stored in ROM and where
   they run, and the kernel's zeroed data. */
extern uint32_t __kernel_rom[], __kernel_ram[], __kernel_ram_end[];
extern uint32_t __shell_rom[], __shell_ram[], __shell_ram_end[];
extern uint32_t __kbss_start[], __kbss_end[];

void rom_exec_game(uint32_t pc, uint32_t sp, uint32_t gp);

/* What the shell copy overwrites of a side-loaded game's text, put back when
   the shell is done (the linker keeps the shell within this size). */
static uint32_t s_shell_stash[K_SHELL_STASH_WORDS];

/* Word copies through CPU stores (so the bus sees every word the kernel gets). */
static void copy_words(uint32_t* dst, const uint32_t* src, const uint32_t* dst_end) {
    volatile uint32_t* d = dst;
    const volatile uint32_t* s = src;
    while (d < (volatile uint32_t*)dst_end) *d++ = *s++;
}

static void zero_words(uint32_t* dst, const uint32_t* dst_end) {
    volatile uint32_t* d = dst;
    while (d < (volatile uint32_t*)dst_end) *d++ = 0;
}

static void zero_bytes(uint32_t addr, uint32_t size) {
    volatile uint8_t* p = (volatile uint8_t*)addr;
    for (uint32_t i = 0; i < size; i++) p[i] = 0;
}

/* Four words: LUI r, hi / ADDIU r, r, lo / JR r / NOP, jumping to target. */
static void write_jump_stub(uint32_t at, uint32_t reg, uint32_t target) {
    uint32_t hi = (target + 0x8000u) >> 16, lo = target & 0xFFFFu;
    IO(at) = 0x3C000000u | reg << 16 | hi;
    IO(at + 4) = 0x24000000u | reg << 21 | reg << 16 | lo;
    IO(at + 8) = reg << 21 | 0x08u;
    IO(at + 12) = 0;
}

static void set_up_kernel(void) {
    copy_words(__kernel_ram, __kernel_rom, __kernel_ram_end);
    zero_words(__kbss_start, __kbss_end);
    write_jump_stub(K_EXC_VECTOR, 26, (uint32_t)k_exception_entry);
    write_jump_stub(K_A_VECTOR, 8, (uint32_t)k_a_call);
    write_jump_stub(K_B_VECTOR, 8, (uint32_t)k_b_call);
    write_jump_stub(K_C_VECTOR, 8, (uint32_t)k_c_call);
    IO(K_PCB_PTR) = (uint32_t)k_pcb;
    IO(K_TCB_ARRAY) = (uint32_t)k_tcbs;
    IO(K_TCB_ARRAY_SIZE) = sizeof k_tcbs;
    IO(K_EVCB_ARRAY) = (uint32_t)k_evcbs;
    IO(K_EVCB_ARRAY_SIZE) = sizeof k_evcbs;
    for (uint32_t i = 1; i < K_TCB_COUNT; i++) k_tcbs[i].status = TCB_FREE;
    k_tcbs[0].status = TCB_IN_USE;  /* the boot thread, current from here on */
    k_pcb[0] = (uint32_t)&k_tcbs[0];
}

/* The PS-X EXE header the runner leaves in RAM, when there is one. */
static int sideloaded_exe(void) {
    const volatile uint8_t* h = (const volatile uint8_t*)K_SIDELOAD_HEADER;
    static const char magic[8] = {'P', 'S', '-', 'X', ' ', 'E', 'X', 'E'};
    for (int i = 0; i < 8; i++)
        if (h[i] != (uint8_t)magic[i]) return 0;
    return 1;
}

/* 1 when the side-loaded text overlaps RAM where the shell runs. */
static int text_under_shell(void) {
    const volatile uint32_t* h = (const volatile uint32_t*)K_SIDELOAD_HEADER;
    uint32_t t_addr = h[0x18 / 4] & 0x1FFFFFFFu, t_size = h[0x1C / 4];
    uint32_t lo = (uint32_t)__shell_ram & 0x1FFFFFFFu, hi = (uint32_t)__shell_ram_end & 0x1FFFFFFFu;
    return t_addr < hi && t_addr + t_size > lo;
}

/* Starts the executable whose header is in the side-load area (its text
   already at its load address) on the given stack; 0: the header's stack, else
   the default one. Returns when the game returns. */
static void start_exe(uint32_t stack) {
    const volatile uint32_t* h = (const volatile uint32_t*)K_SIDELOAD_HEADER;
    uint32_t pc0 = h[0x10 / 4], gp0 = h[0x14 / 4];
    uint32_t b_addr = h[0x28 / 4], b_size = h[0x2C / 4];
    uint32_t s_addr = h[0x30 / 4], s_size = h[0x34 / 4];
    if (b_size) zero_bytes(b_addr, b_size);
    uint32_t sp = stack ? stack : s_addr ? s_addr + s_size : K_DEFAULT_GAME_SP;
    RECORD->entry = pc0;
    RECORD->stack = sp;
    rom_exec_game(pc0, sp, gp0);
}

static void clear_boot_record(void) {
    zero_words((uint32_t*)BOOT_RECORD_ADDR, (uint32_t*)(BOOT_RECORD_ADDR + sizeof(BootRecord)));
    RECORD->magic = BOOT_RECORD_MAGIC;
}

/* Nothing to run: the shell's picture stays on screen. */
static void idle(void) {
    for (;;) {
    }
}

/* A disc that cannot be started (the reason already printed): a break, which
   the host takes as a fatal stop. */
static void stop(void) {
    __asm__ volatile("break 0x100");
    idle();
}

void rom_boot(void) {
    set_up_kernel();
    clear_boot_record();
    int exe = sideloaded_exe();
    int stash = exe && text_under_shell();
    uint32_t* stash_end = s_shell_stash + (__shell_ram_end - __shell_ram);
    if (stash) copy_words(s_shell_stash, __shell_ram, stash_end);
    copy_words(__shell_ram, __shell_rom, __shell_ram_end);
    ((void (*)(void))K_SHELL_RAM)();
    if (stash) copy_words(__shell_ram, s_shell_stash, __shell_ram_end);
    if (exe) {
        RECORD->outcome = BOOT_OUTCOME_SIDELOADED;
        start_exe(0);
        return;
    }
    uint32_t stack = 0;
    uint32_t outcome = rom_load_from_disc(&stack);
    RECORD->outcome = outcome;
    if (outcome == BOOT_OUTCOME_NO_DISC) idle();
    if (outcome != BOOT_OUTCOME_DISC) stop();
    start_exe(stack);
}
