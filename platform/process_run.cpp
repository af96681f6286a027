// Child processes through posix_spawn: argument vector in, exit status out.
#include "platform/process_run.h"

#include <cerrno>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

PlatformProcessResult platform_run_process(const std::vector<std::string>& argv) {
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
    const int rc = posix_spawn(&pid, args[0], nullptr, nullptr, args.data(), environ);
    if (rc != 0) {
        r.error_number = rc;
        return r;
    }
    r.started = true;
    int status = 0;
    pid_t waited = 0;
    do {
        waited = waitpid(pid, &status, 0);
    } while (waited < 0 && errno == EINTR);
    r.exit_code = (waited == pid && WIFEXITED(status)) ? WEXITSTATUS(status) : 1;
    return r;
}
