#include "tests/exec/generated/guest_harness.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "core/generated_stand_ins.h"
#include "core/memory.h"
#include "diag/crash_trace.h"
#include "exec/generated_abi.h"
#include "exec/ps1_exe_parser.h"

GuestHarness g_harness;

// Stand-ins for the runtime routines generated code calls: they record what
// generated code asks and answer as the test says.
static void record_interrupt_check(CPUState*, uint32_t target) { g_harness.interrupt_checks.push_back(target); }
static int record_slice(CPUState*, uint32_t block, uint32_t, int) {
    g_harness.slice_calls++;
    g_harness.slice_blocks.push_back(block);
    return g_harness.slice_result;
}
static int answer_native_ok(uint32_t) { return g_harness.native_ok; }
// Clearing pc keeps the unknown target from staying behind as the next address.
static void record_unknown(CPUState* ctx, uint32_t address, uint32_t physical) {
    g_harness.unknown.push_back(address);
    g_harness.unknown_phys.push_back(physical);
    ctx->pc = 0;
}
static int count_rfe_mark() {
    g_harness.rfe_marks++;
    return 0;
}
static int count_restore_escape() {
    g_harness.restore_escapes++;
    return 0;
}

// Unless the test sets halt_on_trap, a trap returns to the generated code and leaves no record.
// With it set, a break at 0x80010020 halts with "break at pc=80010020".
static void halt_at(const char* what, uint32_t pc) {
    if (!g_harness.halt_on_trap) return;
    char msg[128];
    snprintf(msg, sizeof msg, "%s at pc=%08X", what, pc);
    psx_fatal_halt(msg);
}
// The recorded address is ctx->pc, so it is right only if the caller stored its pc before the
// call.
static int record_syscall(CPUState* ctx, uint32_t) {
    g_harness.syscall_pcs.push_back(ctx->pc);
    return g_harness.syscall_result;
}
static void halt_break(CPUState*, uint32_t, uint32_t pc) { halt_at("break", pc); }
static void halt_overflow(CPUState* ctx) { halt_at("arithmetic overflow", ctx->pc); }
static void halt_unaligned(CPUState*, uint32_t, uint32_t pc) { halt_at("unaligned access", pc); }

static PsxGeneratedStandIns harness_stand_ins() {
    PsxGeneratedStandIns s;
    s.check_interrupts_at = record_interrupt_check;
    s.slice_block = record_slice;
    s.game_text_native_ok = answer_native_ok;
    s.unknown_dispatch = record_unknown;
    s.rfe_mark_escape = count_rfe_mark;
    s.restore_state_escape = count_restore_escape;
    s.syscall = record_syscall;
    s.break_trap = halt_break;
    s.arith_overflow = halt_overflow;
    s.unaligned_access = halt_unaligned;
    return s;
}

static void boot_machine(CPUState* ctx, TempDir& dir) {
    std::string bios(PSX_BIOS_SIZE, '\0');
    ASSERT_TRUE(write_file(dir.file("bios.bin"), bios));
    memory_init(dir.file("bios.bin").c_str());
    cpu_state_init(ctx);
    // Drops the records and answers of the previous boot; anything a test set earlier is lost
    // here.
    g_harness = GuestHarness{};
    const PsxGeneratedStandIns stand_ins = harness_stand_ins();
    psx_stand_ins_install(&stand_ins);
}

void harness_boot_exe(CPUState* ctx, const char* exe_path, TempDir& dir) {
    boot_machine(ctx, dir);
    std::string error;
    auto exe = Vandrel::PS1ExeParser::parse_file(exe_path, error);
    ASSERT_TRUE(exe.has_value()) << error;
    const Vandrel::PS1ExeHeader& h = exe->header;
    // The mask turns an address in any segment into an offset in the 2 MB of RAM: 0x80010000
    // becomes 0x10000.
    uint32_t load = h.load_address() & 0x1FFFFFu, bss = h.bss_address() & 0x1FFFFFu;
    ASSERT_LE(load + exe->payload.size(), PSX_RAM_SIZE);
    ASSERT_LE(bss + h.bss_size(), PSX_RAM_SIZE);
    std::memcpy(g_psx_ram + load, exe->payload.data(), exe->payload.size());
    // Cleared after the copy, so zeros win wherever the two ranges overlap.
    std::memset(g_psx_ram + bss, 0, h.bss_size());
    // Register 29 is the stack pointer. The entry address is not put in pc here.
    ctx->gpr[29] = h.stack_base() + h.stack_offset();
}

void harness_boot(CPUState* ctx, const gencode::ElfImage& elf, TempDir& dir) {
    boot_machine(ctx, dir);
    for (const gencode::ElfSegment& s : elf.segments) {
        uint32_t off = s.vaddr & 0x1FFFFFu;
        ASSERT_LE(off + s.memsz, PSX_RAM_SIZE);
        // Zeroing the full memsz first leaves the part without file data at zero: with memsz 0x200
        // and 0x80 data bytes, the last 0x180 stay clear.
        std::memset(g_psx_ram + off, 0, s.memsz);
        std::memcpy(g_psx_ram + off, s.data.data(), s.data.size());
    }
}

uint32_t harness_symbol(const gencode::ElfImage& elf, const char* name) {
    const gencode::ElfSymbol* s = elf.find(name);
    // A missing symbol fails the test but does not stop it; the caller goes on with address 0.
    EXPECT_NE(s, nullptr) << name;
    return s ? s->value : 0;
}

uint32_t harness_ram_word(uint32_t address) {
    uint32_t w;
    std::memcpy(&w, g_psx_ram + (address & 0x1FFFFFu), 4);
    return w;
}

// Output bytes are joined lowest first, so 78 56 34 12 gives 0x12345678, and one to three
// left-over bytes are dropped. An empty result means either that the pipe did not open or that
// less than a word was printed.
std::vector<uint32_t> harness_qemu_words(const char* qemu, const char* elf_path) {
    std::string cmd = std::string(qemu) + " " + elf_path;
    std::vector<uint32_t> words;
    FILE* f = popen(cmd.c_str(), "r");
    if (!f) return words;
    uint8_t b[4];
    while (fread(b, 1, 4, f) == 4) words.push_back(b[0] | b[1] << 8 | b[2] << 16 | (uint32_t)b[3] << 24);
    pclose(f);
    return words;
}
