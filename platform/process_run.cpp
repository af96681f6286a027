// Child processes: argument vector in, exit status out. Every child runs
// under a keeper of its own (process_keeper.h), so that it, and whatever it
// starts, ends with this process whatever ends it; the keeper is what the
// callers wait for.
#include "platform/process_run.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/process_keeper.h"
#include "platform/process_tree.h"

extern char** environ;

namespace {

// The child's status as waitpid gives it; false when it cannot be had.
bool wait_status(pid_t pid, int* status) {
    pid_t waited = 0;
    do {
        waited = waitpid(pid, status, 0);
    } while (waited < 0 && errno == EINTR);
    return waited == pid;
}

void wait_for(pid_t pid, PlatformProcessResult* r) {
    int status = 0;
    if (!wait_status(pid, &status)) return;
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
    const pid_t pid = process_keeper_start(plan, error);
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
        pid = process_keeper_start(plan, &r.error_number);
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
    const pid_t pid = process_keeper_start(plan, &error);
    close(fds[1]);
    if (pid < 0) {
        close(fds[0]);
        return -1;
    }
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
    if (!wait_status(pid, &status)) return -1;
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
    // Below the game's priority, and so is whatever the child starts.
    plan.lower_priority = true;
    int rc = 0;
    const pid_t pid = process_keeper_start(plan, &rc);
    close(fds[1]);
    if (pid < 0) {
        close(fds[0]);
        return rc;
    }
    out->pid = pid;
    out->out_fd = fds[0];
    return 0;
}

int platform_child_wait(int pid) {
    int status = 0;
    if (!wait_status(pid, &status)) return -1;
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

void platform_child_stop(int pid) {
    if (pid > 0) kill(pid, SIGTERM);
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

void platform_stop_children() { platform_signal_children(static_cast<int>(getpid()), SIGTERM); }
