// Speed beside a peer: one guest program (guest/tests/peer.c over the CPU mix)
// run by qemu-mipsel, by generated code and by the interpreter, in rounds
// (qemu, generated, interpreted, for each of the program's two data layouts)
// pinned to one processor, each run in a process of its own. Prints the CPU
// model, every round, and per engine the guest instructions per second
// (min / median / max) and the ratio to qemu in the same round.
//
//   bench_peer [--rounds N] [--seconds S] [--cpu C] [--before EXE]
//
// --before names the bench_peer of another build (the branch point, say): its
// generated and interpreted runs join every round beside this build's, so a
// change is measured against the peer and its own base in the same run.
//
// Programs: "mix" keeps its buffer, results and stack on pages of their own;
// "shared" keeps them in the page of the code that stores into them, as a
// game's globals and stack share pages with its code (qemu's build keeps them
// apart, see guest/tests/peer_qemu.ld). The guest instructions of a run are
// counted by the interpreter, exactly (a fixed part and a count per pass);
// every engine runs the same instructions and must give the same result
// words. Times are the processor time of the run alone: the child's clock
// around the run (qemu's, read by the guest through its clock system call).
//
// The child runs: bench_peer --child generated|interpreted mix|shared PASSES
#include <sched.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "core/cpu_state.h"
#include "core/memory.h"
#include "core/psx_cycles.h"
#include "exec/dirty_ram_interp.h"
#include "exec/exec_connect.h"
#include "exec/psx_game_table.h"
#include "tests/testkit/spy.h"
#include "tools/gencode/elf_image.h"

extern char** environ;

namespace {

// This build's engines, then the same two of the --before build.
enum Engine { QEMU, GENERATED, INTERPRETED, GENERATED_BEFORE, INTERPRETED_BEFORE, ENGINES };
const char* const k_engine_names[ENGINES] = {"qemu-mipsel", "generated", "interpreted", "generated*",
                                             "interpreted*"};
const char* const k_program_names[2] = {"mix", "shared"};

// What one run gives: the result words, its processor time and (interpreted
// runs) the guest instructions it ran.
struct RunOut {
    bool ok = false;
    uint32_t words[4] = {};
    double seconds = 0;
    uint64_t insns = 0;
};

double process_cpu_s() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// ---------------------------------------------------------------------------
// Child: one run of generated code or of the interpreter.

void boot(CPUState* ctx) {
    const std::string path = "/tmp/vandrel_bench_peer_bios_" + std::to_string(getpid()) + ".bin";
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) std::exit(2);
    const std::string zero(PSX_BIOS_SIZE, '\0');
    std::fwrite(zero.data(), 1, zero.size(), f);
    std::fclose(f);
    memory_init(path.c_str());
    std::remove(path.c_str());
    psx_exec_connect();
    // Stores take the real bus; the fakes behind its hooks keep no call log.
    spy_set_enabled(0);
    psx_cycles_reset_for_boot();
    cpu_state_init(ctx);
    ctx->cop0[PSX_COP0_SR] = 0;
}

const PsxGameDispatchEntry* generated_row(uint32_t address) {
    uint32_t lo = 0, hi = k_psx_game_dispatch_count;
    while (lo < hi) {
        const uint32_t mid = lo + (hi - lo) / 2;
        const uint32_t a = k_psx_game_dispatch[mid].address & 0x1FFFFFFFu;
        if (a == (address & 0x1FFFFFFFu)) return &k_psx_game_dispatch[mid];
        if (a < (address & 0x1FFFFFFFu))
            lo = mid + 1;
        else
            hi = mid;
    }
    return nullptr;
}

int child(const char* engine, const char* program, const char* passes_text) {
    const bool generated = std::strcmp(engine, "generated") == 0;
    const uint32_t program_id = std::strcmp(program, "shared") == 0 ? 1 : 0;
    const uint32_t passes = static_cast<uint32_t>(std::strtoul(passes_text, nullptr, 10));
    static CPUState ctx;
    boot(&ctx);
    const gencode::ElfImage elf = gencode::load_elf(generated ? PEER_ELF : PEER_OVERLAY_ELF);
    for (const gencode::ElfSegment& s : elf.segments) {
        std::memset(memory_get_ram_ptr() + (s.vaddr & 0x1FFFFFu), 0, s.memsz);
        std::memcpy(memory_get_ram_ptr() + (s.vaddr & 0x1FFFFFu), s.data.data(), s.data.size());
    }
    const gencode::ElfSymbol* entry = elf.find("peer_run");
    const gencode::ElfSymbol* stack = elf.find(program_id ? "peer_shared_stack_top" : "peer_own_stack_top");
    const gencode::ElfSymbol* results = elf.find("peer_results");
    if (!entry || !stack || !results) return 2;
    ctx.gpr[4] = program_id;
    ctx.gpr[5] = passes;
    ctx.gpr[29] = stack->value;
    ctx.gpr[31] = 0;
    ctx.pc = 0;
    const uint64_t first = g_dirty_ram_insns_run;
    const double t0 = process_cpu_s();
    uint32_t address = entry->value;
    bool ok = true;
    while (address && ok) {
        if (generated) {
            const PsxGameDispatchEntry* row = generated_row(address);
            ok = row != nullptr;
            if (!ok) break;
            ctx.pc = row->resume_pc;
            row->fn(&ctx);
        } else {
            ctx.pc = 0;
            ok = dirty_ram_dispatch(&ctx, address, 0) != 0;
        }
        address = ctx.pc;
    }
    const double t1 = process_cpu_s();
    if (!ok) return 3;
    uint32_t words[4];
    std::memcpy(words, memory_get_ram_ptr() + (results->value & 0x1FFFFFu), sizeof words);
    std::printf("%.9f %" PRIu64 " %08x %08x %08x %08x\n", t1 - t0, g_dirty_ram_insns_run - first, words[0], words[1],
                words[2], words[3]);
    return 0;
}

// ---------------------------------------------------------------------------
// Parent: the runs, their checks and the figures.

std::string s_self;
std::string s_before;  // empty: no --before build

// Runs argv with standard output into a pipe; what it wrote, or false when it failed.
bool run_captured(const std::vector<std::string>& args, std::string* out) {
    int fds[2];
    if (pipe(fds) != 0) return false;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
    posix_spawn_file_actions_addclose(&fa, fds[0]);
    std::vector<char*> argv;
    std::vector<std::string> copy = args;
    for (std::string& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    close(fds[1]);
    out->clear();
    if (rc == 0) {
        char buf[4096];
        ssize_t n;
        while ((n = read(fds[0], buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR))
            if (n > 0) out->append(buf, static_cast<size_t>(n));
    }
    close(fds[0]);
    if (rc != 0) return false;
    int ws = 0;
    while (waitpid(pid, &ws, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(ws) && WEXITSTATUS(ws) == 0;
}

RunOut run(Engine engine, int program, uint32_t passes) {
    RunOut r;
    std::string out;
    if (engine == QEMU) {
        if (!run_captured({QEMU_MIPSEL, PEER_QEMU_ELF, std::to_string(program), std::to_string(passes)}, &out) ||
            out.size() != 32)
            return r;
        uint32_t w[8];
        std::memcpy(w, out.data(), sizeof w);
        std::memcpy(r.words, w, sizeof r.words);
        // Two readings of a 32-bit timespec: seconds, nanoseconds.
        r.seconds = (static_cast<double>(w[6]) - w[4]) + (static_cast<double>(w[7]) - w[5]) * 1e-9;
        r.ok = true;
        return r;
    }
    const bool before = engine == GENERATED_BEFORE || engine == INTERPRETED_BEFORE;
    const char* name = engine == GENERATED || engine == GENERATED_BEFORE ? "generated" : "interpreted";
    if (!run_captured({before ? s_before : s_self, "--child", name, k_program_names[program], std::to_string(passes)},
                      &out))
        return r;
    r.ok = std::sscanf(out.c_str(), "%lf %" SCNu64 " %x %x %x %x", &r.seconds, &r.insns, &r.words[0], &r.words[1],
                       &r.words[2], &r.words[3]) == 6;
    return r;
}

// What a program must give: one pass's CRC and fold, and the instruction count.
struct Expect {
    uint32_t crc = 0, folded = 0;
    uint64_t fixed = 0, per_pass = 0;
    uint64_t insns(uint32_t passes) const { return fixed + per_pass * passes; }
};

bool words_ok(const Expect& e, const RunOut& r, uint32_t passes) {
    uint32_t acc = 0;
    for (uint32_t i = 0; i < passes; ++i) acc = ((acc << 5) | (acc >> 27)) ^ e.folded;
    return r.ok && r.words[0] == acc && r.words[1] == passes && r.words[2] == e.crc && r.words[3] == e.folded;
}

[[noreturn]] void fail(const char* what, int program, Engine engine) {
    std::fprintf(stderr, "bench_peer: %s (%s, %s)\n", what, k_program_names[program], k_engine_names[engine]);
    std::exit(1);
}

// One checked run; M guest instructions per second.
double timed(const Expect& e, Engine engine, int program, uint32_t passes) {
    const RunOut r = run(engine, program, passes);
    if (!words_ok(e, r, passes)) fail("wrong result words", program, engine);
    if ((engine == INTERPRETED || engine == INTERPRETED_BEFORE) && r.insns != e.insns(passes))
        fail("instruction count differs", program, engine);
    return static_cast<double>(e.insns(passes)) / (r.seconds > 1e-9 ? r.seconds : 1e-9) * 1e-6;
}

std::string cpu_model() {
    FILE* f = std::fopen("/proc/cpuinfo", "r");
    std::string model = "unknown";
    if (!f) return model;
    char line[512];
    while (std::fgets(line, sizeof line, f)) {
        if (std::strncmp(line, "model name", 10) != 0) continue;
        const char* colon = std::strchr(line, ':');
        if (colon) model = colon + 2;
        while (!model.empty() && (model.back() == '\n' || model.back() == ' ')) model.pop_back();
        break;
    }
    std::fclose(f);
    return model;
}

// The last processor this process may run on, unless one was asked for.
int pin(int asked) {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) return -1;
    int cpu = asked;
    if (cpu < 0)
        for (int i = 0; i < CPU_SETSIZE; ++i)
            if (CPU_ISSET(i, &set)) cpu = i;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    return sched_setaffinity(0, sizeof set, &set) == 0 ? cpu : -1;
}

struct Spread {
    double min, median, max;
};
Spread spread(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    const double median = n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
    return {v.front(), median, v.back()};
}

int parent(int rounds, double seconds, int cpu_asked) {
    const int cpu = pin(cpu_asked);
    if (cpu < 0) {
        std::fprintf(stderr, "bench_peer: cannot pin to processor %d\n", cpu_asked);
        return 1;
    }
    std::string qemu_version;
    run_captured({QEMU_MIPSEL, "--version"}, &qemu_version);
    qemu_version = qemu_version.substr(0, qemu_version.find('\n'));
    std::printf("CPU: %s; every run pinned to processor %d\n%s\n", cpu_model().c_str(), cpu, qemu_version.c_str());
    const int engines = s_before.empty() ? INTERPRETED + 1 : ENGINES;
    if (!s_before.empty()) std::printf("* the build of %s\n", s_before.c_str());

    // The counts and words each program must give, from the interpreter, and
    // every engine checked against them on a short run.
    Expect expect[2];
    uint32_t passes[2][ENGINES];
    for (int p = 0; p < 2; ++p) {
        const RunOut one = run(INTERPRETED, p, 1), two = run(INTERPRETED, p, 2);
        if (!one.ok || !two.ok || two.insns <= one.insns) fail("the interpreter did not run the program", p, INTERPRETED);
        Expect& e = expect[p];
        e.crc = one.words[2];
        e.folded = one.words[3];
        e.per_pass = two.insns - one.insns;
        e.fixed = one.insns - e.per_pass;
        std::printf("program %-6s: %" PRIu64 " guest instructions per pass (+%" PRIu64 ")\n", k_program_names[p],
                    e.per_pass, e.fixed);
        // Each engine's passes for about `seconds` of processor time, from a short run.
        const uint32_t probe[ENGINES] = {2000, 400, 100, 400, 100};
        for (int g = 0; g < engines; ++g) {
            const double rate = timed(e, static_cast<Engine>(g), p, probe[g]) * 1e6;
            const double n = seconds * rate / static_cast<double>(e.per_pass);
            passes[p][g] = n < 1 ? 1 : n > 4e9 ? 4000000000u : static_cast<uint32_t>(n);
        }
    }

    std::vector<double> rate[2][ENGINES], ratio[2][ENGINES];
    for (int r = 1; r <= rounds; ++r) {
        std::printf("round %d:", r);
        for (int p = 0; p < 2; ++p) {
            double q = 0;
            for (int g = 0; g < engines; ++g) {
                const double m = timed(expect[p], static_cast<Engine>(g), p, passes[p][g]);
                if (g == QEMU) q = m;
                rate[p][g].push_back(m);
                ratio[p][g].push_back(m / q);
                if (g == QEMU)
                    std::printf("  %s %.0f", k_program_names[p], m);
                else
                    std::printf(" %.0f (%.3f)", m, m / q);
            }
        }
        std::printf("\n");
        std::fflush(stdout);
    }

    std::printf("\nM guest instructions per second (processor time), %d rounds; ratio to qemu-mipsel in the same round\n",
                rounds);
    std::printf("%-7s %-12s %10s %10s %10s   %7s %7s %7s\n", "program", "engine", "min", "median", "max", "min",
                "median", "max");
    for (int p = 0; p < 2; ++p) {
        for (int g = 0; g < engines; ++g) {
            const Spread s = spread(rate[p][g]), q = spread(ratio[p][g]);
            std::printf("%-7s %-12s %10.1f %10.1f %10.1f   %7.3f %7.3f %7.3f\n", k_program_names[p], k_engine_names[g],
                        s.min, s.median, s.max, q.min, q.median, q.max);
        }
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    s_self = n > 0 ? std::string(self, static_cast<size_t>(n)) : std::string(argv[0]);
    if (argc == 5 && std::strcmp(argv[1], "--child") == 0) return child(argv[2], argv[3], argv[4]);
    int rounds = 5, cpu = -1;
    double seconds = 0.3;
    for (int i = 1; i < argc; ++i) {
        const bool has_value = i + 1 < argc;
        if (!std::strcmp(argv[i], "--rounds") && has_value)
            rounds = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--seconds") && has_value)
            seconds = std::atof(argv[++i]);
        else if (!std::strcmp(argv[i], "--cpu") && has_value)
            cpu = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--before") && has_value)
            s_before = argv[++i];
        else {
            std::fprintf(stderr, "usage: %s [--rounds N] [--seconds S] [--cpu C] [--before EXE]\n", argv[0]);
            return 2;
        }
    }
    if (rounds < 1) rounds = 1;
    return parent(rounds, seconds, cpu);
}
