// Child processes through posix_spawn: argument vector in, exit status out;
// background children in a process group of their own.
#include "platform/process_run.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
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

// posix_spawn cannot set a resource limit on the child, so this child is
// forked: between fork and exec it sets the file-size limit, makes SIGXFSZ
// end it without a core file, and unblocks signals. The limit holds for every
// file the child writes, so its standard output and error go through a pipe
// (`*out` is the read end): a log file it inherited, already past the limit,
// would stop it otherwise.
pid_t spawn_with_file_limit(const std::string& program, char* const* args, uint64_t max_file_bytes, int* out,
                            int* error) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        *error = errno;
        return -1;
    }
    const pid_t pid = fork();
    if (pid < 0) {
        *error = errno;
        close(fds[0]);
        close(fds[1]);
        return -1;
    }
    if (pid == 0) {
        const rlimit file{static_cast<rlim_t>(max_file_bytes), static_cast<rlim_t>(max_file_bytes)};
        const rlimit core{0, 0};
        setrlimit(RLIMIT_CORE, &core);
        if (setrlimit(RLIMIT_FSIZE, &file) != 0) _exit(127);
        if (dup2(fds[1], 1) < 0 || dup2(fds[1], 2) < 0) _exit(127);
        signal(SIGXFSZ, SIG_DFL);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        execv(program.c_str(), args);
        _exit(127);
    }
    close(fds[1]);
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
    pid_t pid = 0;
    if (max_file_bytes == PLATFORM_NO_FILE_LIMIT) {
        const int rc = posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ);
        if (rc != 0) {
            r.error_number = rc;
            return r;
        }
    } else {
        const std::string program = program_file(argv[0]);
        if (access(program.c_str(), X_OK) != 0) {
            r.error_number = errno;
            return r;
        }
        int out = -1;
        pid = spawn_with_file_limit(program, args.data(), max_file_bytes, &out, &r.error_number);
        if (pid < 0) return r;
        forward_output(out);
    }
    r.started = true;
    wait_for(pid, &r);
    return r;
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
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
    if (cwd && *cwd) posix_spawn_file_actions_addchdir_np(&actions, cwd);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attr, 0);
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, args[0], &actions, &attr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    close(fds[1]);
    if (rc != 0) {
        close(fds[0]);
        return rc;
    }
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

void platform_waited_child_begin(int pid) {
    for (std::atomic<int>& slot : s_waited) {
        int expected = 0;
        if (pid > 0 && slot.compare_exchange_strong(expected, pid)) return;
    }
}

void platform_waited_child_end(int pid) {
    for (std::atomic<int>& slot : s_waited) {
        int expected = pid;
        if (pid > 0 && slot.compare_exchange_strong(expected, 0)) return;
    }
}

void platform_stop_waited_children() {
    const int saved_errno = errno;
    for (std::atomic<int>& slot : s_waited)
        if (const int pid = slot.load(); pid > 0) kill(pid, SIGTERM);
    errno = saved_errno;
}
