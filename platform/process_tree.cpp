// A child is a process whose stat line names `parent` as its parent. The walk
// reads /proc with raw directory reads and fixed buffers, as a keeper between
// fork and exec and a signal handler need.
#include "platform/process_tree.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "platform/diag_text.h"
#include "platform/number_text.h"

namespace {

// A process number as /proc writes it (decimal, no leading zero), -1 for
// anything else: a folder of /proc that is not a process, say.
int tree_decimal(const char* text, size_t len) {
    uint32_t value = 0;
    if (len == 0 || text[0] == '0' || !psx_number_u32_n(text, len, PSX_NUMBER_C, &value) || value > INT32_MAX)
        return -1;
    return static_cast<int>(value);
}

// The parent named in /proc/<pid>/stat, -1 when it cannot be read. The line
// is "pid (name) state ppid ...", and the name may hold blanks and brackets:
// the fields after it start past its last ')'.
int tree_parent_of(const char* pid) {
    char path[64];
    DiagText t = diag_text_start(path, sizeof path, DIAG_TEXT_DROP);
    diag_text_printf(&t, "/proc/%s/stat", pid);
    if (t.full) return -1;
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    char line[512];
    ssize_t n = 0;
    do {
        n = read(fd, line, sizeof line - 1);
    } while (n < 0 && errno == EINTR);
    close(fd);
    if (n <= 0) return -1;
    line[n] = '\0';
    const char* close_paren = std::strrchr(line, ')');
    if (!close_paren || close_paren[1] != ' ' || !close_paren[2] || close_paren[3] != ' ') return -1;
    const char* ppid = close_paren + 4;
    size_t len = 0;
    while (ppid[len] >= '0' && ppid[len] <= '9') ++len;
    return tree_decimal(ppid, len);
}

}  // namespace

int platform_signal_children(int parent, int signo, int* missed) {
    const int saved_errno = errno;
    const int dir = open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) {
        errno = saved_errno;
        return -1;
    }
    int found = 0, not_sent = 0;
    alignas(8) char entries[4096];
    for (;;) {
        const long n = syscall(SYS_getdents64, dir, entries, sizeof entries);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        for (long at = 0; at < n;) {
            const auto* e = reinterpret_cast<const struct dirent64*>(entries + at);
            at += e->d_reclen;
            const int pid = tree_decimal(e->d_name, std::strlen(e->d_name));
            if (pid <= 0 || tree_parent_of(e->d_name) != parent) continue;
            ++found;
            if (kill(pid, signo) != 0 && errno == EPERM) ++not_sent;
        }
    }
    close(dir);
    errno = saved_errno;
    if (missed) *missed = not_sent;
    return found;
}
