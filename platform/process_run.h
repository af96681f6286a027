// Runs an outside program from an argument vector (no shell) and waits for it.
// Every child, and every process it starts at any depth, ends with this
// process, whatever ends it (an exit, a signal, a crash, SIGKILL), and when
// the child itself ends; it starts with the default signal actions and an
// empty mask, in a process group of its own. Any thread may start one.
#pragma once
#include <string>
#include <vector>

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
// its standard input on /dev/null; it can be ended with all it started.
// Stands in for a job object.
struct PlatformChild {
    int pid = -1;
    int out_fd = -1;  // read end of the output pipe; the caller closes it
};

// argv[0] is searched on PATH when it has no slash. `env` entries
// ("NAME=value") replace or extend the inherited environment; `cwd` (null or
// empty: the current one) becomes the child's working folder. The child runs
// with a lower scheduling priority. Returns 0, or the error number.
int platform_child_spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env, const char* cwd,
                         PlatformChild* out);
// Waits for the child; its exit status, 128 + signal when a signal ended it,
// -1 when it cannot be had.
int platform_child_wait(int pid);
// Ends the child and every process it started; platform_child_wait then has
// its status.
void platform_child_stop(int pid);
// One read of up to `size` bytes; 0 at the end of the output, -1 on error
// (an interrupted read is retried).
long platform_fd_read(int fd, void* buffer, unsigned long size);
void platform_fd_close(int fd);

// SIGTERM to every child of this process: those started here end with what
// they started, those a library started by their default action. Safe in a
// signal handler.
void platform_stop_children();

// Children that libraries fork (a message box shown from a child of its own)
// end when the thread that forked them ends and do not inherit this process's
// signal handling: a set-up runs after every fork. Called once the handlers
// are in place. A library's posix_spawn or vfork child gets no such set-up;
// platform_stop_children reaches it at the end of the process.
void platform_children_end_with_process();
