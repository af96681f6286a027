// A child is a process whose stat line names `parent` as its parent. The walk
// reads /proc with raw directory reads and fixed buffers, as a keeper between
// fork and exec and a signal handler need. A number read from /proc may be
// reaped and taken by another process at any moment (other threads reap), so
// the child is looked at again once a handle holds it: a handle taken on a
// process that took the number holds that process, whose parent is not
// `parent`, and a child reaped after the look takes no signal through it.
#include "platform/process_tree.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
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

struct TreeStat {
    char state;
    int parent, group;
};

// The next decimal field of a stat line at *at, -1 when there is none.
int tree_field(const char** at) {
    const char* p = *at;
    size_t len = 0;
    while (p[len] >= '0' && p[len] <= '9') ++len;
    if (p[len] != ' ') return -1;
    *at = p + len + 1;
    return tree_decimal(p, len);
}

// The start of a small file of /proc, terminated; its length, or -1.
ssize_t tree_read_small(const char* path, char* out, size_t cap) {
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    ssize_t n = 0;
    do {
        n = read(fd, out, cap - 1);
    } while (n < 0 && errno == EINTR);
    close(fd);
    if (n < 0) return -1;
    out[n] = '\0';
    return n;
}

// The state, parent and group named in /proc/<pid>/stat; false when it
// cannot be read. The line is "pid (name) state ppid pgrp ...", and the name
// may hold blanks and brackets: the fields after it start past its last ')'.
bool tree_stat_of(const char* pid, TreeStat* out) {
    char path[64];
    DiagText t = diag_text_start(path, sizeof path, DIAG_TEXT_DROP);
    diag_text_printf(&t, "/proc/%s/stat", pid);
    if (t.full) return false;
    char line[512];
    if (tree_read_small(path, line, sizeof line) <= 0) return false;
    const char* close_paren = std::strrchr(line, ')');
    if (!close_paren || close_paren[1] != ' ' || !close_paren[2] || close_paren[3] != ' ') return false;
    out->state = close_paren[2];
    const char* at = close_paren + 4;
    out->parent = tree_field(&at);
    // The group may be 0 (a process the kernel started): any number goes.
    size_t len = 0;
    while (at[len] >= '0' && at[len] <= '9') ++len;
    uint32_t group = 0;
    out->group = len && psx_number_u32_n(at, len, PSX_NUMBER_C, &group) && group <= INT32_MAX ? int(group) : -1;
    return out->parent >= 0;
}

int tree_pidfd_open(int pid) { return static_cast<int>(syscall(SYS_pidfd_open, pid, 0)); }

struct TreeSignalCount {
    int signo, missed;
};

void tree_signal_one(void* context, const TreeChild& child) {
    auto* count = static_cast<TreeSignalCount*>(context);
    if (platform_tree_signal(child.pidfd, child.pid, count->signo) == EPERM) ++count->missed;
}

// Calls `look` for every process /proc lists, with its number (as text too)
// and its stat line's fields; false when /proc cannot be read.
template <typename Look>
bool tree_each_process(Look look) {
    const int saved_errno = errno;
    const int dir = open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) {
        errno = saved_errno;
        return false;
    }
    alignas(8) char entries[4096];
    for (;;) {
        const long n = syscall(SYS_getdents64, dir, entries, sizeof entries);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        for (long at = 0; at < n;) {
            const auto* e = reinterpret_cast<const struct dirent64*>(entries + at);
            at += e->d_reclen;
            const int pid = tree_decimal(e->d_name, std::strlen(e->d_name));
            TreeStat st{};
            if (pid > 0 && tree_stat_of(e->d_name, &st)) look(pid, e->d_name, st);
        }
    }
    close(dir);
    errno = saved_errno;
    return true;
}

bool tree_ended(const TreeStat& st) { return st.state == 'Z' || st.state == 'X'; }

// The processes of the trees counted, held by number so that each is counted
// once: their own stack space, as a keeper and a signal handler need.
constexpr int k_tree_count_max = k_platform_tree_walk_max;

struct TreeFound {
    int pids[k_tree_count_max];
    int held;   // numbers in `pids`
    int count;  // processes found, those past the last slot too
    bool (*take)(const TreeChild& child);
};

// The numbers are kept in order, so that a walk over /proc asks each process
// in a few steps however many are held.
bool tree_found_has(const TreeFound& f, int pid) { return std::binary_search(f.pids, f.pids + f.held, pid); }

void tree_found_add(TreeFound* f, int pid) {
    if (f->held < k_tree_count_max) {
        int* at = std::lower_bound(f->pids, f->pids + f->held, pid);
        std::memmove(at + 1, at, static_cast<size_t>(f->pids + f->held - at) * sizeof *at);
        *at = pid;
        ++f->held;
    }
    ++f->count;
}

void tree_found_first(void* context, const TreeChild& child) {
    auto* f = static_cast<TreeFound*>(context);
    if (!child.ended && (!f->take || f->take(child))) tree_found_add(f, child.pid);
}

}  // namespace

int platform_tree_signal(int pidfd, int pid, int signo) {
    const int saved_errno = errno;
    const long rc = pidfd >= 0 ? syscall(SYS_pidfd_send_signal, pidfd, signo, nullptr, 0) : kill(pid, signo);
    const int error = rc == 0 ? 0 : errno;
    errno = saved_errno;
    return error;
}

int platform_each_child(int parent, void (*visit)(void* context, const TreeChild& child), void* context) {
    int found = 0;
    const bool read = tree_each_process([&](int pid, const char* name, TreeStat st) {
        if (st.parent != parent) return;
        const int pidfd = tree_pidfd_open(pid);
        // Gone since the look (ESRCH), or a kernel without pidfds (ENOSYS:
        // then the number alone, as before them).
        if (pidfd < 0 && errno != ENOSYS) return;
        if (!tree_stat_of(name, &st) || st.parent != parent) {
            if (pidfd >= 0) close(pidfd);
            return;
        }
        ++found;
        visit(context, TreeChild{pid, pidfd, st.group, tree_ended(st)});
        if (pidfd >= 0) close(pidfd);
    });
    return read ? found : -1;
}

// The walk goes over /proc again while it finds more: a process is found once
// its parent is, and a parent mostly comes before its children in /proc's
// order, so a tree of any depth takes a few walks. Once the numbers fill their
// slots the walks end: what is below the last ones is not looked for.
int platform_walk_tree(int parent, bool (*take)(const TreeChild& child), void (*visit)(void* context, int pid),
                       void* context, bool* capped) {
    TreeFound f{};
    f.take = take;
    if (capped) *capped = false;
    if (platform_each_child(parent, tree_found_first, &f) < 0) return -1;
    for (int before = -1; f.count != before && f.held < k_tree_count_max;) {
        before = f.count;
        tree_each_process([&](int pid, const char*, const TreeStat& st) {
            if (!tree_ended(st) && tree_found_has(f, st.parent) && !tree_found_has(f, pid)) tree_found_add(&f, pid);
        });
    }
    if (capped) *capped = f.held >= k_tree_count_max;
    if (visit)
        for (int i = 0; i < f.held; ++i) visit(context, f.pids[i]);
    return f.count;
}

int platform_count_tree(int parent, bool (*take)(const TreeChild& child), bool* capped) {
    return platform_walk_tree(parent, take, nullptr, nullptr, capped);
}

int platform_signal_children(int parent, int signo, int* missed) {
    TreeSignalCount count{signo, 0};
    const int found = platform_each_child(parent, tree_signal_one, &count);
    if (missed) *missed = count.missed;
    return found;
}

static void tree_describe(int pid, DiagText* t) {
    diag_text_printf(t, "%d \"", pid);
    char path[64], text[2048];
    DiagText p = diag_text_start(path, sizeof path, DIAG_TEXT_DROP);
    diag_text_printf(&p, "/proc/%d/comm", pid);
    const ssize_t comm = tree_read_small(path, text, sizeof text);
    if (comm > 0 && text[comm - 1] == '\n') text[comm - 1] = '\0';
    diag_text_put_shown(t, comm > 0 ? text : "?");
    diag_text_put(t, "\"");
    p = diag_text_start(path, sizeof path, DIAG_TEXT_DROP);
    diag_text_printf(&p, "/proc/%d/status", pid);
    // "Uid:\treal\teffective\t...": the effective user is the one whose rights it has.
    const char* uid = tree_read_small(path, text, sizeof text) > 0 ? std::strstr(text, "\nUid:\t") : nullptr;
    if (!uid) return;
    const char* effective = std::strchr(uid + 6, '\t');
    if (!effective) return;
    size_t len = 0;
    while (effective[1 + len] >= '0' && effective[1 + len] <= '9') ++len;
    uint32_t user = 0;
    if (len && psx_number_u32_n(effective + 1, len, PSX_NUMBER_C, &user)) diag_text_printf(t, " (user %u)", user);
}

void platform_tree_describe(int pid, DiagText* t) {
    const int saved_errno = errno;
    tree_describe(pid, t);
    errno = saved_errno;
}
