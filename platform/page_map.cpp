#include "platform/page_map.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>

// The linker's bounds of the zero-initialised static storage: from the end of
// the initialised data to the end of the program's image. Whole pages past the
// page that holds _edata are anonymous, so giving them back leaves zeroes.
extern "C" char _edata[];
extern "C" char _end[];

// The programs' link puts the small zero-initialised variables first in that
// storage, this marker after them, and defines platform_small_statics_end as
// the marker (cmake/ProgramLinking.cmake); elsewhere the name is absent.
extern "C" {
[[gnu::used]] char platform_small_statics_marker;
[[gnu::weak]] extern char platform_small_statics_end;
}

void* platform_pages_map(size_t bytes) {
    if (bytes == 0) return nullptr;
    void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    return p == MAP_FAILED ? nullptr : p;
}

void platform_pages_unmap(void* p, size_t bytes) {
    if (p && bytes) munmap(p, bytes);
}

size_t platform_page_size() {
    static const size_t s_page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    return s_page;
}

namespace {

// The whole pages [*a, *b) of [p, p + bytes); true when there are some and all
// of them lie in the zero-initialised static storage.
bool static_whole_pages(const void* p, size_t bytes, uintptr_t* a, uintptr_t* b) {
    const uintptr_t page = platform_page_size();
    const uintptr_t lo = reinterpret_cast<uintptr_t>(p), hi = lo + bytes;
    const uintptr_t bss_lo = (reinterpret_cast<uintptr_t>(_edata) + page - 1) & ~(page - 1);
    const uintptr_t bss_hi = reinterpret_cast<uintptr_t>(_end);
    *a = (lo + page - 1) & ~(page - 1);
    *b = hi & ~(page - 1);
    return *a >= bss_lo && *b <= bss_hi && *a < *b;
}

}  // namespace

void platform_pages_commit(void* p, size_t bytes) {
#ifdef MADV_POPULATE_WRITE
    if (p && bytes) madvise(p, bytes, MADV_POPULATE_WRITE);
#else
    (void)p, (void)bytes;
#endif
}

void platform_pages_prefer_huge(void* p, size_t bytes) {
    const uintptr_t lo = (reinterpret_cast<uintptr_t>(p) + k_platform_huge_page - 1) & ~(k_platform_huge_page - 1);
    const uintptr_t hi = (reinterpret_cast<uintptr_t>(p) + bytes) & ~(k_platform_huge_page - 1);
#ifdef MADV_HUGEPAGE
    if (p && lo < hi) madvise(reinterpret_cast<void*>(lo), hi - lo, MADV_HUGEPAGE);
#else
    (void)lo, (void)hi;
#endif
}

namespace {

// A start-up writes a few dozen of the small variables, each first write to a
// page a fault of its own, and a fault costs here as much as committing ten
// pages in one call. Packed together by the link (a few hundred KiB), they are
// committed at once before the program's other static constructors run. A
// longer stretch means the link did not pack them, and is left alone.
constexpr uintptr_t k_small_statics_most = uintptr_t{1} << 20;

[[gnu::constructor(101)]] void commit_small_statics() {
    if (!&platform_small_statics_end) return;
    const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    const uintptr_t lo = (reinterpret_cast<uintptr_t>(_edata) + page - 1) & ~(page - 1);
    const uintptr_t hi = reinterpret_cast<uintptr_t>(&platform_small_statics_end) + 1;
    if (lo < hi && hi - lo <= k_small_statics_most) platform_pages_commit(reinterpret_cast<void*>(lo), hi - lo);
}

}  // namespace

void platform_pages_zero(void* p, size_t bytes) {
    if (!p || bytes == 0) return;
    const uintptr_t lo = reinterpret_cast<uintptr_t>(p), hi = lo + bytes;
    uintptr_t a = 0, b = 0;
    if (!static_whole_pages(p, bytes, &a, &b) || madvise(reinterpret_cast<void*>(a), b - a, MADV_DONTNEED) != 0) {
        std::memset(p, 0, bytes);
        return;
    }
    std::memset(p, 0, a - lo);
    std::memset(reinterpret_cast<void*>(b), 0, hi - b);
}

size_t platform_pages_unwritten(const void* p, size_t bytes, uint8_t* unwritten, size_t max_pages) {
    uintptr_t a = 0, b = 0;
    if (!p || !unwritten || !static_whole_pages(p, bytes, &a, &b)) return 0;
    const uintptr_t page = platform_page_size();
    size_t pages = (b - a) / page;
    if (pages > max_pages) pages = max_pages;
    // One word per page: bit 63 present, bit 62 swapped out.
    const int fd = open("/proc/self/pagemap", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    constexpr size_t k_batch = 512;
    uint64_t words[k_batch];
    size_t done = 0;
    while (done < pages) {
        const size_t n = pages - done < k_batch ? pages - done : k_batch;
        const off_t at = static_cast<off_t>((a / page + done) * sizeof(uint64_t));
        if (pread(fd, words, n * sizeof(uint64_t), at) != static_cast<ssize_t>(n * sizeof(uint64_t))) break;
        for (size_t i = 0; i < n; ++i) unwritten[done + i] = (words[i] >> 62) == 0 ? 1 : 0;
        done += n;
    }
    close(fd);
    return done;
}
