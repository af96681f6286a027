// Lets the process map at most `headroom` more bytes than it has mapped now,
// so that a large mapping asked for afterwards is refused by the system. For
// death-test children: the limit stays until the process ends.
#pragma once
#include <sys/resource.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>

inline bool limit_address_space(size_t headroom) {
    unsigned long pages = 0;
    std::FILE* f = std::fopen("/proc/self/statm", "r");
    if (!f) return false;
    const bool read = std::fscanf(f, "%lu", &pages) == 1;
    std::fclose(f);
    if (!read) return false;
    const rlim_t now = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE));
    const rlimit r{now + headroom, now + headroom};
    return setrlimit(RLIMIT_AS, &r) == 0;
}
