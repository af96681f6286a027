// LeakSanitizer support of AddressSanitizer builds (VANDREL_SANITIZE), compiled
// into every executable, so that it holds however a program or test is started:
// by ctest, by scripts/test-whole.sh or by a test that runs the program as a
// child. There are no suppressions: a leak anywhere fails the run.
#include <dlfcn.h>
#include <link.h>

#include <cstring>

namespace {

// Libraries that keep blocks of theirs in their own data for the life of the
// process and are unloaded before the leak check at exit: Mesa's drivers
// (llvmpipe: swrast_dri.so) are, when the X display closes. Unloaded, their
// data is no longer scanned and the blocks it holds read as leaks.
const char* const k_kept_libraries[] = {"_dri.so"};

bool kept(const char* path) {
    if (!path) return false;
    for (const char* name : k_kept_libraries)
        if (std::strstr(path, name)) return true;
    return false;
}

}  // namespace

// The fatal halt, and the death tests that expect it, end a process with status
// 1, the sanitizer's own default: a leak ends it with a status of its own, or a
// leak in such a process would pass for the halt.
//
// The runtime's record of dynamic TLS blocks guesses their bounds from a
// header that this C library no longer writes: a block that lands 16 bytes
// into a page (Mesa's, now and then) is recorded with a bogus range, and the
// leak check's thread scan then faults ("Tracer caught signal 11") after
// every test has passed. Without the record those blocks are still found,
// through the thread's DTV, as the heap blocks they are.
extern "C" const char* __lsan_default_options() { return "exitcode=23:intercept_tls_get_addr=0"; }

// A kept library stays mapped until the process ends. The library is only
// marked to stay; the call itself goes on to the sanitizer's and the C
// library's dlclose.
extern "C" int dlclose(void* handle) {
    static int (*const s_next)(void*) = reinterpret_cast<int (*)(void*)>(dlsym(RTLD_NEXT, "dlclose"));
    link_map* map = nullptr;
    if (dlinfo(handle, RTLD_DI_LINKMAP, &map) == 0 && map && kept(map->l_name)) {
        if (void* stay = dlopen(map->l_name, RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE)) s_next(stay);
    }
    return s_next(handle);
}
