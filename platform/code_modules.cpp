/*
 * Answers questions about code addresses from the dynamic linker's records. dl_iterate_phdr calls
 * a visitor for the loaded objects in turn until one returns nonzero: find_exe stops at the first
 * object, find_module at the one whose code holds the address. Results come back through the void
 * pointer, as three integers or a ModuleQuery. Symbol names come from dladdr instead.
 */
#include "platform/code_modules.h"

#include <cstring>

#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

namespace {

struct ModuleQuery {
    uintptr_t addr;
    int found;
    uintptr_t base;
    const char* name;
};

// The main program is the first object listed; its name is empty.
int find_exe(dl_phdr_info* info, size_t, void* data) {
    auto* out = static_cast<uintptr_t*>(data);
    uintptr_t base = UINTPTR_MAX, lo = 0, hi = 0;
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& ph = info->dlpi_phdr[i];
        if (ph.p_type != PT_LOAD) continue;
        uintptr_t start = info->dlpi_addr + ph.p_vaddr;
        // Rounded down to a 4096-byte page, so a segment starting at 0x401234 gives base 0x401000.
        if (start < base) base = start & ~static_cast<uintptr_t>(0xFFF);
        // Only the first executable segment is taken; lo still 0 means none has been seen.
        if ((ph.p_flags & PF_X) && lo == 0) {
            lo = start;
            hi = start + ph.p_memsz;
        }
    }
    out[0] = base == UINTPTR_MAX ? 0 : base;
    out[1] = lo;
    out[2] = hi;
    return 1;
}

int find_module(dl_phdr_info* info, size_t, void* data) {
    auto* q = static_cast<ModuleQuery*>(data);
    uintptr_t base = UINTPTR_MAX;
    int hit = 0;
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& ph = info->dlpi_phdr[i];
        if (ph.p_type != PT_LOAD) continue;
        uintptr_t start = info->dlpi_addr + ph.p_vaddr;
        if (start < base) base = start & ~static_cast<uintptr_t>(0xFFF);
        // The walk goes on after a hit, because a later segment may still lower base.
        if ((ph.p_flags & PF_X) && q->addr >= start && q->addr < start + ph.p_memsz) hit = 1;
    }
    if (!hit) return 0;
    q->found = 1;
    q->base = base;
    q->name = info->dlpi_name;
    return 1;
}

void copy_text(char* dst, size_t size, const char* src) {
    if (!dst || size == 0) return;
    size_t n = src ? std::strlen(src) : 0;
    if (n >= size) n = size - 1;
    if (n) std::memcpy(dst, src, n);
    dst[n] = 0;
}

}  // namespace

int platform_exe_text_bounds(uintptr_t* base, uintptr_t* text_lo, uintptr_t* text_hi) {
    uintptr_t r[3] = {0, 0, 0};
    dl_iterate_phdr(find_exe, r);
    *base = r[0];
    *text_lo = r[1];
    *text_hi = r[2];
    return r[1] != 0;
}

int platform_code_module_of(uintptr_t addr, uintptr_t* base, char* path, size_t path_size) {
    ModuleQuery q{addr, 0, 0, nullptr};
    dl_iterate_phdr(find_module, &q);
    *base = q.found ? q.base : 0;
    if (!q.found) {
        copy_text(path, path_size, "");
        return 0;
    }
    if (q.name && *q.name) {
        copy_text(path, path_size, q.name);
    } else if (path && path_size) {
        // readlink writes no terminator, so one byte is held back for it; a failed call leaves an
        // empty path.
        ssize_t n = readlink("/proc/self/exe", path, path_size - 1);
        path[n > 0 ? n : 0] = 0;
    }
    return 1;
}

int platform_symbol_of(uintptr_t addr, char* name, size_t name_size, uintptr_t* symbol_addr) {
    Dl_info info{};
    // dladdr can succeed by finding the module alone, with dli_sname null, which counts as no
    // symbol here.
    if (!dladdr(reinterpret_cast<void*>(addr), &info) || !info.dli_sname) {
        copy_text(name, name_size, "");
        *symbol_addr = 0;
        return 0;
    }
    copy_text(name, name_size, info.dli_sname);
    *symbol_addr = reinterpret_cast<uintptr_t>(info.dli_saddr);
    return 1;
}
