// The keeper of one child (see process_keeper.h), and the set-up every fork of
// this process gives its child. Both run in a child of a threaded process,
// where only calls that are safe in a signal handler may be made: raw system
// calls, no allocation, no locks.
#include "platform/process_keeper.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "platform/host_clock.h"
#include "platform/process_tree.h"

namespace {

// This process, as its children see their parent right after the fork.
std::atomic<int> s_keeper_parent_pid{0};

// Keepers not yet reaped by their waiter, with their report pipe and their
// child's name for the end of the process. A slot is taken (-1), filled, then
// given its keeper's number; 0 marks a free one.
constexpr int k_keeper_slots = 256;
struct KeeperSlot {
    std::atomic<int> pid;
    int report_fd;
    char name[sizeof PlatformChild::name];
};
KeeperSlot s_keepers[k_keeper_slots];

// The end of the process collects the reports: from then on no report pipe is
// closed, so that a number it reads stays the pipe's. A waiter clears a slot
// before it closes the pipe, and the end sets this before it reads the slots:
// one of the two sees the other.
std::atomic<bool> s_keeper_ending{false};

bool keeper_hold(const PlatformChild& kept) {
    for (KeeperSlot& slot : s_keepers) {
        int free_slot = 0;
        if (!slot.pid.compare_exchange_strong(free_slot, -1)) continue;
        slot.report_fd = kept.report_fd;
        std::memcpy(slot.name, kept.name, sizeof slot.name);
        slot.pid.store(kept.pid);
        return true;
    }
    return false;
}

// How long a keeper goes on ending its child's tree before it leaves what is
// still there (a process stuck in the kernel) to this process.
constexpr long k_keeper_end_ms = 3000;

long keeper_now_ms() { return static_cast<long>(platform_monotonic_ns() / 1000000u); }

// The keeper's parent-death signal: one of its own, so that it is told apart
// from a request to stop.
constexpr int k_keeper_parent_gone = SIGUSR1;

// The forking thread's signal mask, kept while a fork blocks every signal:
// a signal sent to a new child before its set-up waits, and then takes the
// default action instead of this process's handler.
thread_local sigset_t s_keeper_fork_mask;
// The fork under way starts a keeper, which keeps every signal blocked.
thread_local bool s_keeper_forking = false;

// Back to the default signal actions, nothing blocked: the stop handling of
// this process must not run in a child.
void keeper_default_signals() {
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

void keeper_note_parent() { s_keeper_parent_pid.store(static_cast<int>(getpid())); }

void keeper_fork_prepare() {
    keeper_note_parent();
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &s_keeper_fork_mask);
}

void keeper_fork_parent() { pthread_sigmask(SIG_SETMASK, &s_keeper_fork_mask, nullptr); }

// After every fork of this process, a library's too (a message box shown
// from a child of its own): the child ends when the thread that forked it
// ends (a parent already gone shows as a changed parent id), and it starts
// with the default signal actions.
void keeper_fork_child_set_up() {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    const int parent = s_keeper_parent_pid.load();
    if (parent > 0 && getppid() != parent) _exit(127);
    if (!s_keeper_forking) keeper_default_signals();
}

// The real child, forked by the keeper: in a process group of its own, its
// descriptors as the plan says, then the program.
[[noreturn]] void keeper_exec_child(const ChildPlan& plan, pid_t keeper) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != keeper) _exit(127);
    setpgid(0, 0);
    keeper_default_signals();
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

// The keeper holds none of this process's descriptors but its report pipe: a
// pipe's reader sees its end when the child's tree has closed it, and no
// socket or file stays open in the keeper.
void keeper_close_descriptors(int keep) {
    const unsigned k = static_cast<unsigned>(keep);
    if ((k == 0 || close_range(0, k - 1, 0) == 0) && close_range(k + 1, ~0U, 0) == 0) return;
    rlimit open_max{};
    if (getrlimit(RLIMIT_NOFILE, &open_max) != 0) return;
    for (rlim_t fd = 0; fd < open_max.rlim_cur && fd < (rlim_t{1} << 20); ++fd)
        if (static_cast<int>(fd) != keep) close(static_cast<int>(fd));
}

// Reaps the orphans that came to the keeper and ended; true once the child
// has ended. The child itself is left unreaped, so that its process group
// cannot be taken by another process before it is killed.
bool keeper_child_ended(pid_t child) {
    for (;;) {
        siginfo_t info;
        std::memset(&info, 0, sizeof info);
        if (waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid == 0) return false;
        if (info.si_pid == child) return true;
        waitpid(info.si_pid, nullptr, 0);
    }
}

// Until the child ends, this process goes, or a stop is asked for.
void keeper_wait(pid_t child, pid_t program, const sigset_t* waited) {
    for (;;) {
        siginfo_t info;
        const int signo = sigwaitinfo(waited, &info);
        if (signo < 0) continue;
        if (signo == SIGCHLD) {
            if (keeper_child_ended(child)) return;
            continue;
        }
        // The thread that started the keeper ended, the process lives on.
        if (signo == k_keeper_parent_gone && getppid() == program) continue;
        return;
    }
}

// Kills the child's tree: its group, then every child of the keeper, which
// are the child and the orphans of any depth (each comes to the keeper when
// its parent is killed), until none is left. The child's status, as waitpid
// gave it, in *status. What cannot be killed (a process that took another
// user's identity) is not waited for: once only such children are left the
// keeper leaves them, and so it does with whatever is still there after its
// deadline; in *left the number of processes left, those below them (which
// such a process started) included, at least that many when *capped. Without /proc only the child itself is
// known.
void keeper_end_tree(pid_t child, int* status, uint32_t* left, bool* capped) {
    kill(-child, SIGKILL);
    const pid_t self = getpid();
    const long deadline = keeper_now_ms() + k_keeper_end_ms;
    bool child_reaped = false;
    for (;;) {
        int st = 0;
        for (pid_t reaped; (reaped = waitpid(-1, &st, WNOHANG)) > 0;)
            if (reaped == child) {
                *status = st;
                child_reaped = true;
            }
        int missed = 0;
        const int found = platform_signal_children(self, SIGKILL, &missed);
        if (found < 0) {
            if (!child_reaped) kill(child, SIGKILL);
            if (child_reaped || keeper_now_ms() >= deadline) {
                *left = child_reaped ? 0 : 1;
                return;
            }
        } else if (found == missed || keeper_now_ms() >= deadline) {
            const int tree = found > 0 ? platform_count_tree(self, nullptr, capped) : 0;
            *left = static_cast<uint32_t>(tree >= 0 ? tree : found);
            return;
        }
        // Some will not go yet: look again in a moment.
        platform_sleep_ms(5);
    }
}

void keeper_report(int fd, uint32_t left, bool capped) {
    const KeeperReport report{'K', capped, left};
    while (write(fd, &report, sizeof report) < 0 && errno == EINTR) {
    }
}

// Ends the keeper as the child ended: its exit code, or its signal with the
// default action and no core file.
[[noreturn]] void keeper_leave(int status) {
    if (WIFEXITED(status)) _exit(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) {
        const int signo = WTERMSIG(status);
        const rlimit core{0, 0};
        setrlimit(RLIMIT_CORE, &core);
        prctl(PR_SET_DUMPABLE, 0);
        struct sigaction dfl;
        std::memset(&dfl, 0, sizeof dfl);
        dfl.sa_handler = SIG_DFL;
        sigaction(signo, &dfl, nullptr);
        sigset_t one;
        sigemptyset(&one);
        sigaddset(&one, signo);
        sigprocmask(SIG_UNBLOCK, &one, nullptr);
        kill(getpid(), signo);
    }
    _exit(127);
}

// Starts with every signal blocked (process_keeper_start), and keeps them so:
// it takes the ones it waits for with sigwaitinfo.
[[noreturn]] void keeper_main(const ChildPlan& plan, pid_t program, int report_fd) {
    // A group of its own: a kill of this process's group leaves the keeper to
    // end the child's tree.
    setpgid(0, 0);
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    prctl(PR_SET_PDEATHSIG, k_keeper_parent_gone);
    if (getppid() != program) _exit(127);
    if (plan.lower_priority) setpriority(PRIO_PROCESS, 0, 10);
    const pid_t self = getpid();
    const pid_t child = fork();
    if (child < 0) _exit(127);
    if (child == 0) keeper_exec_child(plan, self);
    setpgid(child, child);  // both sides set it: a kill of the group right after the start reaches it
    keeper_close_descriptors(report_fd);
    sigset_t waited;
    sigemptyset(&waited);
    for (int signo : {SIGCHLD, SIGTERM, SIGINT, SIGHUP, SIGQUIT, k_keeper_parent_gone}) sigaddset(&waited, signo);
    keeper_wait(child, program, &waited);
    int status = W_EXITCODE(127, 0);
    uint32_t left = 0;
    bool capped = false;
    keeper_end_tree(child, &status, &left, &capped);
    keeper_report(report_fd, left, capped);
    keeper_leave(status);
}

}  // namespace

pid_t process_keeper_start(const ChildPlan& plan, PlatformChild* kept, int* error) {
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) {
        *error = errno;
        return -1;
    }
    keeper_note_parent();
    const pid_t program = getpid();
    std::lock_guard<std::mutex> hold(process_keeper_start_lock());
    // The keeper starts with every signal blocked: a stop asked for at once
    // waits for it to be ready.
    sigset_t all, mask;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &mask);
    s_keeper_forking = true;
    const pid_t pid = fork();
    if (pid == 0) keeper_main(plan, program, report[1]);
    const int fork_error = errno;
    s_keeper_forking = false;
    pthread_sigmask(SIG_SETMASK, &mask, nullptr);
    close(report[1]);
    fcntl(report[0], F_SETFL, O_NONBLOCK);
    if (pid < 0) {
        close(report[0]);
        *error = fork_error;
        return -1;
    }
    setpgid(pid, pid);
    // Not reaped yet, so the number is the keeper's: the handle holds it.
    kept->pid = pid;
    kept->pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    kept->report_fd = report[0];
    kept->ended = false;
    kept->status = -1;
    if (!keeper_hold(*kept)) {
        // More children at once than this process keeps track of.
        kill(pid, SIGTERM);
        while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
        if (kept->pidfd >= 0) close(kept->pidfd);
        close(report[0]);
        kept->pid = kept->pidfd = kept->report_fd = -1;
        *error = EAGAIN;
        return -1;
    }
    return pid;
}

bool process_keeper_held(int pid) {
    if (pid <= 0) return false;
    for (const KeeperSlot& slot : s_keepers)
        if (slot.pid.load() == pid) return true;
    return false;
}

void process_keeper_forget(int pid) {
    if (pid <= 0) return;
    for (KeeperSlot& slot : s_keepers) {
        int held = pid;
        if (slot.pid.compare_exchange_strong(held, 0)) return;
    }
}

void process_keeper_close_report(int fd) {
    if (fd >= 0 && !s_keeper_ending.load()) close(fd);
}

bool process_keeper_ending() { return s_keeper_ending.load(); }

void process_keeper_end_reports(long deadline_ms, void (*seen)(int pid, const char* name, const KeeperReport* report)) {
    s_keeper_ending.store(true);
    struct Awaited {
        int pid, fd;
        char name[sizeof PlatformChild::name];
    };
    Awaited awaited[k_keeper_slots];
    pollfd polled[k_keeper_slots];
    int count = 0;
    for (KeeperSlot& slot : s_keepers) {
        const int pid = slot.pid.load();
        if (pid <= 0 || slot.report_fd < 0) continue;
        awaited[count].pid = pid;
        awaited[count].fd = slot.report_fd;
        std::memcpy(awaited[count].name, slot.name, sizeof slot.name);
        awaited[count].name[sizeof slot.name - 1] = '\0';
        polled[count] = pollfd{slot.report_fd, POLLIN, 0};
        ++count;
    }
    const long deadline = keeper_now_ms() + deadline_ms;
    for (int open = count; open > 0;) {
        const long now = keeper_now_ms();
        const int wait_ms = now < deadline ? static_cast<int>(deadline - now) : 0;
        const int ready = poll(polled, static_cast<nfds_t>(count), wait_ms);
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) break;
        for (int i = 0; i < count; ++i) {
            if (polled[i].fd < 0 || polled[i].revents == 0) continue;
            KeeperReport report{};
            ssize_t n = 0;
            do {
                n = read(polled[i].fd, &report, sizeof report);
            } while (n < 0 && errno == EINTR);
            // Read by its waiter, or ended without one (killed from outside): nothing to say here.
            if (n == static_cast<ssize_t>(sizeof report) && report.mark == 'K')
                seen(awaited[i].pid, awaited[i].name, &report);
            polled[i].fd = -1;
            --open;
        }
    }
    for (int i = 0; i < count; ++i)
        if (polled[i].fd >= 0) seen(awaited[i].pid, awaited[i].name, nullptr);
}

std::mutex& process_keeper_start_lock() {
    static std::mutex* s_lock = new std::mutex;
    return *s_lock;
}

void platform_children_end_with_process() {
    static std::atomic<int> s_registered{0};
    keeper_note_parent();
    // What a keeper ended from outside leaves comes back here, not to pid 1.
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    if (s_registered.exchange(1) == 0) pthread_atfork(keeper_fork_prepare, keeper_fork_parent, keeper_fork_child_set_up);
}
