// Whether a process that a test's run started has ended.
#pragma once
#include <unistd.h>

#include <string>

#include "tests/testkit/temp_dir.h"

// Gone, or a zombie waiting for whoever inherited it to reap it.
inline bool process_ended(int pid) {
    const std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
    const size_t paren = stat.rfind(')');
    return stat.empty() || (paren != std::string::npos && stat.compare(paren, 3, ") Z") == 0);
}

// Waits up to two seconds for it to end; whether it did.
inline bool process_ends_soon(int pid) {
    for (int i = 0; i < 200 && !process_ended(pid); ++i) usleep(10000);
    return process_ended(pid);
}
