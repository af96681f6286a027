// Child processes: argument vector in, exit status out; background children
// in a process group of their own. Every child is forked and set up before it
// runs anything (child_set_up): it ends when the thread that started it ends,
// and it starts with default signal actions and no blocked signal, so the
// stop handling of this process never runs in it.
#include "platform/process_run.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

extern char** environ;

namespace {

// Children being waited for, 0 in a free slot; more at once go untracked.
constexpr int k_waited_slots = 8;
std::atomic<int> s_waited[k_waited_slots];
// Process groups of background children, 0 in a free slot.
std::atomic<int> s_groups[k_waited_slots];
// This process, as its children see their parent right after the fork.
std::atomic<int> s_parent_pid{0};

bool slot_take(std::atomic<int>* slots, int pid) {
    for (int i = 0; i < k_waited_slots; ++i) {
        int expected = 0;
        if (pid > 0 && slots[i].compare_exchange_strong(expected, pid)) return true;
    }
    return false;
}

void slot_free(std::atomic<int>* slots, int pid) {
    for (int i = 0; i < k_waited_slots; ++i) {
        int expected = pid;
        if (pid > 0 && slots[i].compare_exchange_strong(expected, 0)) return;
    }
}

// Between fork and exec, or right after a fork a library makes: only calls
// that are safe in a child of a threaded process. The parent-death signal
// ends the child with the thread that forked it (a parent already gone is
// seen as a changed parent id); the signal actions this process installed go
// back to the defaults and the mask is emptied.
void child_set_up() {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    const int parent = s_parent_pid.load();
    if (parent > 0 && getppid() != parent) _exit(127);
    struct sigaction dfl;
    std::memset(&dfl, 0, sizeof dfl);
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    for (int signo = 1; signo < NSIG; ++signo) {
        if (signo == SIGKILL || signo == SIGSTOP) continue;
        struct sigaction old;
        if (sigaction(signo, nullptr, &old) != 0) continue;
        const bool dflt = !(old.sa_flags & SA_SIGINFO) && old.sa_handler == SIG_DFL;
        if (!dflt) sigaction(signo, &dfl, nullptr);
    }
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
}

void note_parent() { s_parent_pid.store(static_cast<int>(getpid())); }

// How one child starts: its program (a path), arguments and environment, and
// what it gets in place of this process's descriptors.
struct ChildPlan {
    const char* program = nullptr;
    char* const* args = nullptr;
    char* const* envp = nullptr;   // null: this process's environment
    int out = -1;                  // write end for its output, -1: inherited
    bool out_to_stderr_too = true; // the same pipe as its standard error
    bool stdin_null = false;
    const char* cwd = nullptr;
    bool own_group = false;
    uint64_t max_file_bytes = PLATFORM_NO_FILE_LIMIT;
};

// The child, or -1 with the error number in *error. A program that cannot
// be run ends the child with status 127.
pid_t start_child(const ChildPlan& plan, int* error) {
    note_parent();
    const pid_t pid = fork();
    if (pid < 0) {
        *error = errno;
        return -1;
    }
    if (pid > 0) return pid;
    child_set_up();
    if (plan.own_group) setpgid(0, 0);
    if (plan.stdin_null) {
        const int null_fd = open("/dev/null", O_RDONLY);
        if (null_fd < 0 || dup2(null_fd, 0) < 0) _exit(127);
        if (null_fd != 0) close(null_fd);
    }
    if (plan.out >= 0) {
        if (dup2(plan.out, 1) < 0) _exit(127);
        if (plan.out_to_stderr_too && dup2(plan.out, 2) < 0) _exit(127);
    }
    if (plan.cwd && *plan.cwd && chdir(plan.cwd) != 0) _exit(127);
    if (plan.max_file_bytes != PLATFORM_NO_FILE_LIMIT) {
        // The limit holds for every file the child writes; going past it ends
        // the child (SIGXFSZ's default action) without a core file.
        const rlimit file{static_cast<rlim_t>(plan.max_file_bytes), static_cast<rlim_t>(plan.max_file_bytes)};
        const rlimit core{0, 0};
        setrlimit(RLIMIT_CORE, &core);
        if (setrlimit(RLIMIT_FSIZE, &file) != 0) _exit(127);
    }
    if (plan.envp)
        execve(plan.program, plan.args, plan.envp);
    else
        execv(plan.program, plan.args);
    _exit(127);
}

void wait_for(pid_t pid, PlatformProcessResult* r) {
    int status = 0;
    pid_t waited = 0;
    platform_waited_child_begin(pid);
    do {
        waited = waitpid(pid, &status, 0);
    } while (waited < 0 && errno == EINTR);
    platform_waited_child_end(pid);
    if (waited != pid) return;
    if (WIFEXITED(status)) r->exit_code = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) r->term_signal = WTERMSIG(status);
    r->file_limit_hit = r->term_signal == SIGXFSZ;
}

// The program's file as execvp would find it, looked up before the fork so
// that the child only calls what is safe between fork and exec.
std::string program_file(const std::string& name) {
    if (name.find('/') != std::string::npos) return name;
    const char* path = std::getenv("PATH");
    std::string dirs = path && *path ? path : "/usr/local/bin:/usr/bin:/bin";
    size_t start = 0;
    while (start <= dirs.size()) {
        size_t end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        const std::string dir = end > start ? dirs.substr(start, end - start) : ".";
        const std::string candidate = dir + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
        start = end + 1;
    }
    return name;
}

// The file-size limit holds for every file the child writes, so its standard
// output and error go through a pipe (`*out` is the read end): a log file it
// inherited, already past the limit, would stop it otherwise.
pid_t spawn_with_file_limit(const std::string& program, char* const* args, uint64_t max_file_bytes, int* out,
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
    const pid_t pid = start_child(plan, error);
    close(fds[1]);
    if (pid < 0) {
        close(fds[0]);
        return -1;
    }
    *out = fds[0];
    return pid;
}

// What the child says goes on to this process's standard error.
void forward_output(int fd) {
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = write(2, buffer + done, static_cast<size_t>(n - done));
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) break;
            done += w;
        }
    }
    close(fd);
}

}  // namespace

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
    const std::string program = program_file(argv[0]);
    if (access(program.c_str(), X_OK) != 0) {
        r.error_number = errno;
        return r;
    }
    pid_t pid = 0;
    if (max_file_bytes == PLATFORM_NO_FILE_LIMIT) {
        ChildPlan plan;
        plan.program = program.c_str();
        plan.args = args.data();
        pid = start_child(plan, &r.error_number);
        if (pid < 0) return r;
    } else {
        int out = -1;
        pid = spawn_with_file_limit(program, args.data(), max_file_bytes, &out, &r.error_number);
        if (pid < 0) return r;
        forward_output(out);
    }
    r.started = true;
    wait_for(pid, &r);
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
    const pid_t pid = start_child(plan, &error);
    close(fds[1]);
    if (pid < 0) {
        close(fds[0]);
        return -1;
    }
    platform_waited_child_begin(pid);
    char buf[1024];
    for (;;) {
        const ssize_t n = read(fds[0], buf, sizeof buf);
        if (n > 0)
            out.append(buf, static_cast<size_t>(n));
        else if (n < 0 && errno == EINTR)
            continue;
        else
            break;
    }
    close(fds[0]);
    int status = 0;
    pid_t waited = 0;
    do {
        waited = waitpid(pid, &status, 0);
    } while (waited < 0 && errno == EINTR);
    platform_waited_child_end(pid);
    if (waited != pid) return -1;
    return WIFEXITED(status) && WEXITSTATUS(status) != 127 ? WEXITSTATUS(status) : -1;
}

// ---- Children in their own process group ----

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
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return errno;
    const std::vector<std::string> envs = merged_environment(env);
    std::vector<char*> args, envp;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (const std::string& e : envs) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    const std::string program = program_file(argv[0]);
    if (access(program.c_str(), X_OK) != 0) {
        const int err = errno;
        close(fds[0]);
        close(fds[1]);
        return err;
    }
    ChildPlan plan;
    plan.program = program.c_str();
    plan.args = args.data();
    plan.envp = envp.data();
    plan.out = fds[1];
    plan.stdin_null = true;
    plan.cwd = cwd;
    plan.own_group = true;
    int rc = 0;
    const pid_t pid = start_child(plan, &rc);
    close(fds[1]);
    if (pid < 0) {
        close(fds[0]);
        return rc;
    }
    // The group exists before the child runs anything (both sides set it), so
    // a kill of the group right after the start reaches it.
    setpgid(pid, pid);
    slot_take(s_groups, pid);
    // Below the game's priority; whatever the child starts later inherits it.
    setpriority(PRIO_PROCESS, static_cast<id_t>(pid), 10);
    out->pid = pid;
    out->out_fd = fds[0];
    return 0;
}

int platform_child_wait(int pid) {
    int status = 0;
    pid_t waited = 0;
    do {
        waited = waitpid(pid, &status, 0);
    } while (waited < 0 && errno == EINTR);
    if (waited != pid) return -1;
    slot_free(s_groups, pid);
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

void platform_child_kill_group(int pid) {
    if (pid > 0) kill(-pid, SIGKILL);
}

long platform_fd_read(int fd, void* buffer, unsigned long size) {
    ssize_t n = 0;
    do {
        n = read(fd, buffer, size);
    } while (n < 0 && errno == EINTR);
    return static_cast<long>(n);
}

void platform_fd_close(int fd) {
    if (fd >= 0) close(fd);
}

void platform_waited_child_begin(int pid) { slot_take(s_waited, pid); }

void platform_waited_child_end(int pid) { slot_free(s_waited, pid); }

void platform_stop_waited_children() {
    const int saved_errno = errno;
    for (std::atomic<int>& slot : s_waited)
        if (const int pid = slot.load(); pid > 0) kill(pid, SIGTERM);
    // A background child's own children are no children of this process: the
    // group takes them along.
    for (std::atomic<int>& slot : s_groups)
        if (const int pid = slot.load(); pid > 0) kill(-pid, SIGKILL);
    errno = saved_errno;
}

void platform_children_end_with_process() {
    static std::atomic<int> s_registered{0};
    note_parent();
    if (s_registered.exchange(1) == 0) pthread_atfork(note_parent, nullptr, child_set_up);
}
