// Runs an outside program from an argument vector (no shell) and waits for it.
#pragma once
#include <string>
#include <vector>

struct PlatformProcessResult {
    bool started = false;  // false: `error_number` says why it could not start
    int error_number = 0;
    int exit_code = 1;     // the program's exit status; 1 when it did not exit normally
};

// argv[0] is the program's path; the child inherits the environment, the
// working directory and the descriptors not marked close-on-exec.
PlatformProcessResult platform_run_process(const std::vector<std::string>& argv);
