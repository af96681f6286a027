// Runs an outside program from an argument vector (no shell) and waits for it.
// Every child, and every process it starts at any depth, ends with this
// process, whatever ends it (an exit, a signal, a crash, SIGKILL), and when
// the child itself ends; it starts with the default signal actions and an
// empty mask, in a process group of its own. Any thread may start one.
#pragma once
#include <atomic>
#include <string>
#include <vector>

#include <cstddef>
#include <cstdint>

struct PlatformProcessResult {
    bool started = false;  // false: `error_number` says why it could not start
    int error_number = 0;
    int exit_code = 1;     // the program's exit status; 1 when it did not exit normally
    int term_signal = 0;   // the signal that ended it, else 0
    bool file_limit_hit = false;  // stopped for writing past `max_file_bytes`
};

constexpr uint64_t PLATFORM_NO_FILE_LIMIT = UINT64_MAX;

// argv[0] is the program (searched on PATH when it has no slash); the child inherits the environment, the
// working directory and the descriptors not marked close-on-exec. With `max_file_bytes` no file the child
// writes grows past that size: a write beyond it stops the child (SIGXFSZ, without a core file).
PlatformProcessResult platform_run_process(const std::vector<std::string>& argv,
                                           uint64_t max_file_bytes = PLATFORM_NO_FILE_LIMIT);

// argv[0] (a path) run with its standard output read into `out`; its exit
// status, -1 when it could not be run or did not exit normally.
int platform_run_capture(const std::vector<std::string>& argv, std::string& out);

// A child in the background, its standard output and error on one pipe and
// its standard input on /dev/null; it can be ended with all it started. Its
// keeper, its own process group and this process as the subreaper of its
// children stand in for a job object. It is held by a handle (a pidfd) from its start
// until it is released, so that no signal or wait reaches a process that took
// its number after it was reaped.
struct PlatformChild {
    int pid = -1;
    int out_fd = -1;     // read end of the output pipe
    int pidfd = -1;      // -1 on a kernel without pidfds (before Linux 5.3)
    int report_fd = -1;  // the keeper's report (process_keeper.h)
    bool ended = false;  // reaped: `status` holds what waitpid gave
    int status = -1;
    char name[72] = {};  // the program, quoted, for the lines about it
};

// waitpid-style: still running after the time given.
constexpr int PLATFORM_CHILD_RUNNING = -2;

// argv[0] is searched on PATH when it has no slash. `env` entries
// ("NAME=value") replace or extend the inherited environment; `cwd` (null or
// empty: the current one) becomes the child's working folder. The child runs
// with a lower scheduling priority. Returns 0, or the error number.
int platform_child_spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env, const char* cwd,
                         PlatformChild* out);
// Waits up to `timeout_ms` (-1: until it ends) for the child; its exit status,
// 128 + signal when a signal ended it, -1 when it cannot be had, or
// PLATFORM_CHILD_RUNNING. Once the child has ended, a keeper ended from
// outside is named in a line, and what it kept is ended here.
int platform_child_wait(PlatformChild* child, int timeout_ms);
// Ends the child and every process it started; platform_child_wait then has
// its status. Any thread may stop a child another one waits for.
void platform_child_stop(const PlatformChild* child);
// Reads the child's output into `take` until its end, then waits for the
// child: its status as platform_child_wait gives it. Once the child has ended,
// or `stop` (may be null) is set, the output is read and the child waited for
// `grace_ms` more at most; what is still there then (a process of its tree
// that could not be ended holds the pipe, or the child has not ended) is
// named in a line, with `what`, and left. The output's end is closed.
int platform_child_drain(PlatformChild* child, void (*take)(void* context, const char* data, size_t size),
                         void* context, const std::atomic<int>* stop, uint32_t grace_ms, const char* what);
// Closes what holds the child; one that has not been reaped is left to this
// process's reaping of what came back to it.
void platform_child_release(PlatformChild* child);
void platform_fd_close(int fd);

// The file a program name runs: a name with a slash as it stands; else the
// first regular, executable file of that name in a folder of PATH, an empty
// entry of PATH meaning the current folder, as POSIX has it (an unset or
// empty PATH: /usr/local/bin:/usr/bin:/bin). Empty when nothing matches.
std::string platform_find_program(const std::string& name);
// Whether `path` is a regular file (a link followed) that this process may run.
bool platform_regular_executable(const std::string& path);

// At the end of the process: SIGTERM to every child of this process (those
// started here end with what they started; one a library forked, a message
// box, is killed a moment later if it has not ended), and SIGKILL to what came
// back to it as an orphan (this process is the subreaper of its children),
// again to what those leave, whoever started it; then what a child's tree left
// (another user's processes) is counted, as its keeper reports it, and so is
// a child that has not ended; last, every process still standing below this
// one is counted ("at least" where the walk stopped at its cap) and each is
// named on a line of its own. A second and a fifth at most in all. Safe in a
// signal handler.
void platform_stop_children();

// Children that libraries fork (a message box shown from a child of its own)
// end when the thread that forked them ends and do not inherit this process's
// signal handling: a set-up runs after every fork. This process becomes the
// subreaper of its children: an orphan of a child's tree (its keeper ended
// from outside) comes back to it, and is ended and reaped here. Called once
// the handlers are in place. A library's posix_spawn or vfork child gets no
// such set-up; platform_stop_children reaches it at the end of the process.
void platform_children_end_with_process();
