#include "platform/page_map.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>

// The linker's bounds of the zero-initialised static storage: from the end of
// the initialised data to the end of the program's image. Whole pages past the
// page that holds _edata are anonymous, so giving them back leaves zeroes.
extern "C" char _edata[];
extern "C" char _end[];

void* platform_pages_map(size_t bytes) {
    if (bytes == 0) return nullptr;
    void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    return p == MAP_FAILED ? nullptr : p;
}

void platform_pages_unmap(void* p, size_t bytes) {
    if (p && bytes) munmap(p, bytes);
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

void platform_pages_zero(void* p, size_t bytes) {
    if (!p || bytes == 0) return;
    static const uintptr_t s_page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    const uintptr_t lo = reinterpret_cast<uintptr_t>(p), hi = lo + bytes;
    const uintptr_t bss_lo = (reinterpret_cast<uintptr_t>(_edata) + s_page - 1) & ~(s_page - 1);
    const uintptr_t bss_hi = reinterpret_cast<uintptr_t>(_end);
    uintptr_t a = (lo + s_page - 1) & ~(s_page - 1), b = hi & ~(s_page - 1);
    if (a < bss_lo || b > bss_hi || a >= b || madvise(reinterpret_cast<void*>(a), b - a, MADV_DONTNEED) != 0) {
        std::memset(p, 0, bytes);
        return;
    }
    std::memset(p, 0, a - lo);
    std::memset(reinterpret_cast<void*>(b), 0, hi - b);
}
