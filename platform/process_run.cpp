// Child processes: argument vector in, exit status out. Every child runs
// under a keeper of its own (process_keeper.h), so that it, and whatever it
// starts, ends with this process whatever ends it; the keeper is what the
// callers wait for.
#include "platform/process_run.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/diag_text.h"
#include "platform/host_clock.h"
#include "platform/process_adopted.h"
#include "platform/process_keeper.h"
#include "platform/process_tree.h"
#include "platform/psx_env.h"
#include "platform/value_text.h"

extern char** environ;

namespace {

// How long the output of a child that has ended, or is being stopped, is read
// on; a keeper ends its tree within three seconds (process_keeper.cpp).
constexpr uint32_t k_output_grace_ms = 4000;
// How long the orphans of a keeper ended from outside are being ended.
constexpr long k_orphans_end_ms = 2000;
// How long the end of the process waits for its children's trees to end, and
// then for what their keepers left to it to be killed.
constexpr long k_children_stop_ms = 1000;
constexpr long k_left_stop_ms = 200;

long run_now_ms() { return static_cast<long>(platform_monotonic_ns() / 1000000u); }

void run_line(const char* format, ...) __attribute__((format(printf, 1, 2)));
void run_line(const char* format, ...) {
    char line[400];
    DiagText t = diag_text_start(line, sizeof line, DIAG_TEXT_DROP);
    va_list args;
    va_start(args, format);
    diag_text_vprintf(&t, format, args);
    va_end(args);
    diag_text_put(&t, "\n");
    diag_text_to_stderr(&t);
}

// What a keeper's report says it could not end. Safe in a signal handler.
void say_report(int pid, const char* name, const KeeperReport* report) {
    if (!report)
        run_line("vandrel: child %d (%s) has not ended %ld ms after it was stopped; it is left, with what it started",
                 pid, name, k_children_stop_ms);
    else if (report->left)
        run_line("vandrel: %s%u of the processes started by child %d (%s) could not be ended (another user's) and "
                 "are left",
                 report->capped ? "at least " : "", report->left, pid, name);
}

// What is left at the end of the process: how many, then each on a line of its own.
void say_left_count(int count, bool capped) {
    run_line("vandrel: %s%d %s of the program's tree could not be ended and %s left (another user's, or %s would "
             "not die); each is named below",
             capped ? "at least " : "", count, count == 1 ? "process" : "processes", count == 1 ? "is" : "are",
             count == 1 ? "it" : "they");
}

void say_left_one(int pid) {
    char line[400];
    DiagText t = diag_text_start(line, sizeof line, DIAG_TEXT_DROP);
    diag_text_put(&t, "vandrel: left: process ");
    platform_tree_describe(pid, &t);
    diag_text_put(&t, "\n");
    diag_text_to_stderr(&t);
}

// The keeper's report, once it has ended: lines for a keeper ended from
// outside (its orphans are ended here) and for processes it could not end.
void check_report(const PlatformChild* c) {
    KeeperReport report{};
    ssize_t n = -1;
    if (c->report_fd >= 0) {
        do {
            n = read(c->report_fd, &report, sizeof report);
        } while (n < 0 && errno == EINTR);
    }
    if (n == static_cast<ssize_t>(sizeof report) && report.mark == 'K') {
        say_report(c->pid, c->name, &report);
        return;
    }
    // The end of the process took the report and says what it left.
    if (process_keeper_ending()) return;
    int left = 0;
    bool capped = false;
    const int ended = process_adopted_end(k_orphans_end_ms, &left, &capped);
    run_line("vandrel: the keeper of child %d (%s) was ended from outside; of what it kept, %d came back and were "
             "ended and %s%d are left",
             c->pid, c->name, ended, capped ? "at least " : "", left);
}

// The waitpid-style status of an ended child, as waitid gave it.
int raw_status(const siginfo_t& info) {
    if (info.si_code == CLD_EXITED) return W_EXITCODE(info.si_status & 0xFF, 0);
    return info.si_status & 0x7F;
}

// Reaps the keeper once it has ended, within `timeout_ms` (-1: no deadline);
// false while it runs on, or when it cannot be had (then marked ended, status -1).
bool reap_keeper(PlatformChild* c, int timeout_ms) {
    if (c->ended) return true;
    const long deadline = timeout_ms < 0 ? -1 : run_now_ms() + timeout_ms;
    for (;;) {
        siginfo_t info;
        std::memset(&info, 0, sizeof info);
        int rc = 0;
        if (c->pidfd >= 0) {
            rc = waitid(P_PIDFD, static_cast<id_t>(c->pidfd), &info, WEXITED | WNOHANG);
        } else {
            int st = 0;
            const pid_t got = waitpid(c->pid, &st, WNOHANG);
            rc = got < 0 ? -1 : 0;
            if (got == c->pid) {
                info.si_pid = got;
                info.si_code = WIFEXITED(st) ? CLD_EXITED : CLD_KILLED;
                info.si_status = WIFEXITED(st) ? WEXITSTATUS(st) : WTERMSIG(st);
            }
        }
        if (rc < 0 && errno == EINTR) continue;
        if (rc < 0 || info.si_pid != 0) {
            c->ended = true;
            c->status = rc < 0 ? -1 : raw_status(info);
            process_keeper_forget(c->pid);
            if (rc == 0) check_report(c);
            process_adopted_reap();
            return true;
        }
        const long now = run_now_ms();
        if (deadline >= 0 && now >= deadline) return false;
        const int slice = deadline < 0 ? 1000 : static_cast<int>(deadline - now);
        if (c->pidfd >= 0) {
            pollfd p{c->pidfd, POLLIN, 0};
            poll(&p, 1, slice);
        } else {
            platform_sleep_ms(10);
        }
    }
}

int exit_status_of(const PlatformChild* c) {
    if (c->status < 0) return -1;
    if (WIFEXITED(c->status)) return WEXITSTATUS(c->status);
    if (WIFSIGNALED(c->status)) return 128 + WTERMSIG(c->status);
    return -1;
}

void name_child(PlatformChild* c, const std::string& program) {
    std::snprintf(c->name, sizeof c->name, "%s", value_quote(program.c_str()).c_str());
}

// Starts the keeper of a plan, naming the child; -1 with the error number.
pid_t start_kept(const ChildPlan& plan, PlatformChild* c, int* error) {
    process_adopted_reap();
    name_child(c, plan.program);
    return process_keeper_start(plan, c, error);
}

void wait_for(PlatformChild* c, PlatformProcessResult* r) {
    if (!reap_keeper(c, -1) || c->status < 0) return;
    if (WIFEXITED(c->status)) r->exit_code = WEXITSTATUS(c->status);
    if (WIFSIGNALED(c->status)) r->term_signal = WTERMSIG(c->status);
    r->file_limit_hit = r->term_signal == SIGXFSZ;
}

// The file-size limit holds for every file the child writes, so its standard
// output and error go through a pipe (`out_fd` is the read end): a log file
// it inherited, already past the limit, would stop it otherwise.
pid_t spawn_with_file_limit(const std::string& program, char* const* args, uint64_t max_file_bytes, PlatformChild* c,
                            int* error) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        *error = errno;
        return -1;
    }
    ChildPlan plan;
    plan.program = program.c_str();
    plan.args = args;
    plan.out = fds[1];
    plan.max_file_bytes = max_file_bytes;
    const pid_t pid = start_kept(plan, c, error);
    close(fds[1]);
    if (pid < 0) {
        close(fds[0]);
        return -1;
    }
    c->out_fd = fds[0];
    return pid;
}

// What the child says goes on to this process's standard error a line at a
// time, each on a line of the program's that names the child and quotes it,
// so that the child's text cannot break or forge a line. A line past the
// bound goes out in pieces of the bound.
constexpr size_t k_forward_line_max = 64 * 1024;
struct ForwardedLines {
    const char* name;
    std::string line;
};

void forward_line(ForwardedLines* f) {
    std::string_view text(f->line);
    if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
    std::fprintf(stderr, "vandrel: %s said: %s\n", f->name, value_quote(text).c_str());
    std::fflush(stderr);
    f->line.clear();
}

void forward_chunk(void* context, const char* data, size_t size) {
    auto* f = static_cast<ForwardedLines*>(context);
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == '\n') {
            forward_line(f);
            continue;
        }
        f->line += data[i];
        if (f->line.size() == k_forward_line_max) forward_line(f);
    }
}

void capture_chunk(void* context, const char* data, size_t size) { static_cast<std::string*>(context)->append(data, size); }

}  // namespace

bool platform_regular_executable(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

std::string platform_find_program(const std::string& name) {
    if (name.empty()) return std::string();
    if (name.find('/') != std::string::npos) return name;
    const char* path = psx_env_nonempty("PATH");
    const std::string dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
    for (size_t start = 0; start <= dirs.size();) {
        size_t end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        const std::string dir = end > start ? dirs.substr(start, end - start) : ".";
        const std::string candidate = dir + "/" + name;
        if (platform_regular_executable(candidate)) return candidate;
        start = end + 1;
    }
    return std::string();
}

PlatformProcessResult platform_run_process(const std::vector<std::string>& argv, uint64_t max_file_bytes) {
    PlatformProcessResult r;
    if (argv.empty()) {
        r.error_number = EINVAL;
        return r;
    }
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    const std::string program = platform_find_program(argv[0]);
    if (access(program.c_str(), X_OK) != 0) {
        r.error_number = errno;
        return r;
    }
    PlatformChild c;
    if (max_file_bytes == PLATFORM_NO_FILE_LIMIT) {
        ChildPlan plan;
        plan.program = program.c_str();
        plan.args = args.data();
        if (start_kept(plan, &c, &r.error_number) < 0) return r;
    } else {
        if (spawn_with_file_limit(program, args.data(), max_file_bytes, &c, &r.error_number) < 0) return r;
        ForwardedLines said{c.name, std::string()};
        platform_child_drain(&c, forward_chunk, &said, nullptr, k_output_grace_ms, c.name);
        if (!said.line.empty()) forward_line(&said);
    }
    r.started = true;
    wait_for(&c, &r);
    platform_child_release(&c);
    return r;
}

int platform_run_capture(const std::vector<std::string>& argv, std::string& out) {
    if (argv.empty()) return -1;
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return -1;
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ChildPlan plan;
    plan.program = argv[0].c_str();
    plan.args = args.data();
    plan.out = fds[1];
    plan.out_to_stderr_too = false;
    int error = 0;
    PlatformChild c;
    const pid_t pid = start_kept(plan, &c, &error);
    close(fds[1]);
    if (pid < 0) {
        close(fds[0]);
        return -1;
    }
    c.out_fd = fds[0];
    platform_child_drain(&c, capture_chunk, &out, nullptr, k_output_grace_ms, c.name);
    const bool had = reap_keeper(&c, -1) && c.status >= 0;
    const int status = c.status;
    platform_child_release(&c);
    if (!had) return -1;
    return WIFEXITED(status) && WEXITSTATUS(status) != 127 ? WEXITSTATUS(status) : -1;
}

// ---- Children in the background ----

static std::vector<std::string> merged_environment(const std::vector<std::string>& env) {
    std::vector<std::string> out;
    for (char** e = environ; e && *e; ++e) {
        const char* eq = std::strchr(*e, '=');
        const size_t key = eq ? static_cast<size_t>(eq - *e) + 1 : std::strlen(*e);
        bool replaced = false;
        for (const std::string& o : env) replaced |= o.compare(0, key, *e, key) == 0;
        if (!replaced) out.emplace_back(*e);
    }
    out.insert(out.end(), env.begin(), env.end());
    return out;
}

int platform_child_spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env, const char* cwd,
                         PlatformChild* out) {
    if (argv.empty() || !out) return EINVAL;
    const std::string program = platform_find_program(argv[0]);
    if (access(program.c_str(), X_OK) != 0) return errno;
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return errno;
    const std::vector<std::string> envs = merged_environment(env);
    std::vector<char*> args, envp;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (const std::string& e : envs) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    ChildPlan plan;
    plan.program = program.c_str();
    plan.args = args.data();
    plan.envp = envp.data();
    plan.out = fds[1];
    plan.stdin_null = true;
    plan.cwd = cwd;
    // Below the game's priority, and so is whatever the child starts.
    plan.lower_priority = true;
    int rc = 0;
    *out = PlatformChild{};
    const pid_t pid = start_kept(plan, out, &rc);
    close(fds[1]);
    if (pid < 0) {
        close(fds[0]);
        return rc;
    }
    out->out_fd = fds[0];
    return 0;
}

int platform_child_wait(PlatformChild* child, int timeout_ms) {
    if (!child || child->pid <= 0) return -1;
    if (!reap_keeper(child, timeout_ms)) return PLATFORM_CHILD_RUNNING;
    return exit_status_of(child);
}

void platform_child_stop(const PlatformChild* child) {
    // Through the handle: a keeper already reaped takes nothing (ESRCH), and
    // neither does a process that took its number.
    if (child && child->pid > 0) platform_tree_signal(child->pidfd, child->pid, SIGTERM);
}

int platform_child_drain(PlatformChild* child, void (*take)(void* context, const char* data, size_t size),
                         void* context, const std::atomic<int>* stop, uint32_t grace_ms, const char* what) {
    long since = -1;  // when the child ended or the stop came
    const auto grace_over = [&] {
        if (since < 0 && (child->ended || (stop && stop->load()))) since = run_now_ms();
        return since >= 0 && run_now_ms() - since >= static_cast<long>(grace_ms);
    };
    char chunk[1024];
    while (child->out_fd >= 0) {
        pollfd p{child->out_fd, POLLIN, 0};
        const int ready = poll(&p, 1, 100);
        if (ready > 0) {
            const ssize_t n = read(child->out_fd, chunk, sizeof chunk);
            if (n > 0) {
                take(context, chunk, static_cast<size_t>(n));
                continue;
            }
            if (n == 0 || (errno != EINTR && errno != EAGAIN)) break;
        }
        reap_keeper(child, 0);
        if (grace_over()) {
            run_line("vandrel: the output of %s is still open %u ms after it %s (a process it started could not be "
                     "ended); it is no longer read",
                     what, grace_ms, child->ended ? "ended" : "was stopped");
            break;
        }
    }
    platform_fd_close(child->out_fd);
    child->out_fd = -1;
    while (!reap_keeper(child, 100)) {
        if (grace_over()) {
            run_line("vandrel: %s (pid %d) has not ended %u ms after it was stopped; it is left", what, child->pid,
                     grace_ms);
            return -1;
        }
    }
    return exit_status_of(child);
}

void platform_child_release(PlatformChild* child) {
    if (!child) return;
    // One left unreaped is an orphan to this process's reaping from now on.
    if (!child->ended) process_keeper_forget(child->pid);
    platform_fd_close(child->out_fd);
    platform_fd_close(child->pidfd);
    process_keeper_close_report(child->report_fd);
    child->out_fd = child->pidfd = child->report_fd = -1;
}

void platform_fd_close(int fd) {
    if (fd >= 0) close(fd);
}

void platform_stop_children() {
    const long start = run_now_ms();
    process_adopted_stop_all(k_children_stop_ms);
    const long spent = run_now_ms() - start;
    process_keeper_end_reports(spent < k_children_stop_ms ? k_children_stop_ms - spent : 0, say_report);
    // What is still there, whoever started it: counted, then each named.
    process_adopted_left(k_left_stop_ms, say_left_count, say_left_one);
}
