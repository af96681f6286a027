#include "platform/psx_fiber_host.h"
#include "platform/stack_bounds.h"

#include <pthread.h>
#include <sys/mman.h>
#include <ucontext.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <new>

#include "platform/leak_check.h"
#if PLATFORM_LEAK_CHECK
#define PSX_FIBER_ASAN 1
#include <sanitizer/asan_interface.h>
#include <sanitizer/common_interface_defs.h>
#endif

struct PsxHostFiber {
    ucontext_t uc;
    PsxHostFiberStart start;
    void* parameter;
    void* map;        // whole mapping, guard page included; null for the adopted thread
    size_t map_bytes;
    uintptr_t lo, hi;  // usable stack
    bool adopted;
};

static thread_local PsxHostFiber* s_current = nullptr;
static thread_local PsxHostFiber* s_adopted = nullptr;
#ifdef PSX_FIBER_ASAN
static thread_local PsxHostFiber* s_switch_from = nullptr;
#endif

// The leak check scans only the stack that runs when the process ends: the
// stacks of the other fibers (and the adopted thread's own, when the end comes
// on a fiber, as a fatal halt inside a BIOS thread does) hold live pointers
// too, so each stack is a root region for as long as its fiber exists.
static void note_stack_root(const PsxHostFiber* f, bool add) {
#ifdef PSX_FIBER_ASAN
    if (!f->hi) return;
    if (add)
        __lsan_register_root_region((const void*)f->lo, f->hi - f->lo);
    else
        __lsan_unregister_root_region((const void*)f->lo, f->hi - f->lo);
#else
    (void)f;
    (void)add;
#endif
}

// The sanitizer must be told which stack runs, or it reports the frames of
// other fibers as stack overflows.
static void note_switch_start(void** fake_save, PsxHostFiber* to) {
#ifdef PSX_FIBER_ASAN
    __sanitizer_start_switch_fiber(fake_save, (const void*)to->lo, to->hi - to->lo);
#else
    (void)fake_save;
    (void)to;
#endif
}

static void note_switch_finish(void* fake_save) {
#ifdef PSX_FIBER_ASAN
    const void* bottom = nullptr;
    size_t size = 0;
    __sanitizer_finish_switch_fiber(fake_save, &bottom, &size);
    // The adopted thread's bounds are learnt from the first switch away from it.
    if (s_switch_from && s_switch_from->adopted && !s_switch_from->hi && bottom) {
        s_switch_from->lo = (uintptr_t)bottom;
        s_switch_from->hi = (uintptr_t)bottom + size;
        note_stack_root(s_switch_from, true);
    }
#else
    (void)fake_save;
#endif
}

// Asked once per thread: for the main thread the C library reads the process map.
static thread_local uintptr_t s_thread_lo = 0, s_thread_hi = 0;
static thread_local int s_thread_known = 0;

static void thread_stack(uintptr_t* lo, uintptr_t* hi) {
    if (!s_thread_known) {
        s_thread_known = 1;
        pthread_attr_t attr;
        if (pthread_getattr_np(pthread_self(), &attr) == 0) {
            void* addr = nullptr;
            size_t size = 0;
            if (pthread_attr_getstack(&attr, &addr, &size) == 0 && addr && size) {
                s_thread_lo = (uintptr_t)addr;
                s_thread_hi = (uintptr_t)addr + size;
            }
            pthread_attr_destroy(&attr);
        }
    }
    *lo = s_thread_lo;
    *hi = s_thread_hi;
}

PsxHostFiber* psx_fiber_host_adopt_thread() {
    if (s_current) return s_current;
    PsxHostFiber* f = new (std::nothrow) PsxHostFiber{};
    if (!f) return nullptr;
    f->adopted = true;
    thread_stack(&f->lo, &f->hi);
    note_stack_root(f, true);
    s_adopted = s_current = f;
    return f;
}

PsxHostFiber* psx_fiber_host_current() { return s_current; }

static void fiber_trampoline(unsigned hi, unsigned lo) {
    PsxHostFiber* self = (PsxHostFiber*)(((uintptr_t)hi << 32) | (uintptr_t)lo);
    note_switch_finish(nullptr);
    self->start(self->parameter);
    std::fputs("vandrel: a host fiber's start routine returned\n", stderr);
    std::abort();
}

PsxHostFiber* psx_fiber_host_create(size_t stack_bytes, PsxHostFiberStart start, void* parameter) {
    if (!s_current || !start) return nullptr;
    size_t page = (size_t)sysconf(_SC_PAGESIZE);
    if (stack_bytes < 16 * 1024) stack_bytes = 16 * 1024;
    size_t usable = (stack_bytes + page - 1) / page * page;
    size_t total = usable + page;
    void* map = mmap(nullptr, total, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (map == MAP_FAILED) return nullptr;
    mprotect(map, page, PROT_NONE);  // overflow faults instead of corrupting a neighbour
    PsxHostFiber* f = new (std::nothrow) PsxHostFiber{};
    if (!f || getcontext(&f->uc) != 0) {
        delete f;
        munmap(map, total);
        return nullptr;
    }
    f->start = start;
    f->parameter = parameter;
    f->map = map;
    f->map_bytes = total;
    f->lo = (uintptr_t)map + page;
    f->hi = f->lo + usable;
    f->uc.uc_stack.ss_sp = (void*)f->lo;
    f->uc.uc_stack.ss_size = usable;
    f->uc.uc_link = nullptr;
    uintptr_t p = (uintptr_t)f;
    note_stack_root(f, true);
    makecontext(&f->uc, (void (*)())fiber_trampoline, 2, (unsigned)(p >> 32), (unsigned)(p & 0xFFFFFFFFu));
    return f;
}

void psx_fiber_host_switch(PsxHostFiber* fiber) {
    PsxHostFiber* self = s_current;
    if (!fiber || !self || fiber == self) return;
    void* fake = nullptr;
    s_current = fiber;
#ifdef PSX_FIBER_ASAN
    s_switch_from = self;
#endif
    note_switch_start(&fake, fiber);
    // The host-stack limit measures the stack that runs from now on; whoever
    // switches back to this fiber registers its stack again the same way.
    if (fiber->adopted)
        platform_stack_bounds_set_current(0, 0);
    else
        platform_stack_bounds_set_current(fiber->lo, fiber->hi);
    swapcontext(&self->uc, &fiber->uc);
    note_switch_finish(fake);
    s_current = self;
}

int psx_fiber_host_delete(PsxHostFiber* fiber) {
    if (!fiber || fiber == s_current || fiber->adopted) return 0;
    note_stack_root(fiber, false);
#ifdef PSX_FIBER_ASAN
    // Frames left on the dead stack keep their poison; a later mapping there must not inherit it.
    __asan_unpoison_memory_region(fiber->map, fiber->map_bytes);
#endif
    munmap(fiber->map, fiber->map_bytes);
    delete fiber;
    return 1;
}

int psx_fiber_host_stack_bounds(PsxHostFiber* fiber, uintptr_t* lo, uintptr_t* hi) {
    if (!fiber) fiber = s_current;
    if (!fiber) {
        thread_stack(lo, hi);
        return *hi != 0;
    }
    *lo = fiber->lo;
    *hi = fiber->hi;
    return *hi != 0;
}

uintptr_t psx_fiber_host_stack_in_use() {
    uintptr_t lo, hi;
    if (!psx_fiber_host_stack_bounds(nullptr, &lo, &hi)) return 0;
    uintptr_t here = (uintptr_t)__builtin_frame_address(0);
    return here >= lo && here < hi ? hi - here : 0;
}
