#include "platform/sdl_loader.h"

#include <SDL.h>
// The window-manager query's declaration only, without the X headers.
#define SDL_PROTOTYPES_ONLY
#include <SDL_syswm.h>
#undef SDL_PROTOTYPES_ONLY

#include <atomic>
#include <cstdio>
#include <mutex>

#include "platform/dynlib.h"
#include "platform/host_clock.h"
#include "platform/leak_check.h"

const char* const k_platform_sdl_library = "libSDL2-2.0.so.0";

namespace {

// The library's own entry points, resolved once.
struct SdlEntryPoints {
#define PSX_SDL_ENTRY(result, name, params, args, fallback) decltype(&::name) name;
#define PSX_SDL_QUERY(result, name, params, args) PSX_SDL_ENTRY(result, name, params, args, )
#define PSX_SDL_INIT PSX_SDL_ENTRY
#include "platform/sdl_entry_points.h"
#undef PSX_SDL_ENTRY
#undef PSX_SDL_QUERY
#undef PSX_SDL_INIT
};

SdlEntryPoints s_sdl;
std::atomic<int> s_state{0};  // 0 not tried, 1 loaded, -1 failed
std::once_flag s_once;
char s_error[512];

template <typename Fn>
bool resolve(void* library, const char* name, Fn* out) {
    *out = reinterpret_cast<Fn>(platform_library_symbol(library, name));
    return *out != nullptr;
}

void load_once() {
    void* library = platform_library_open(k_platform_sdl_library);
    if (!library) {
        std::snprintf(s_error, sizeof s_error, "cannot load the SDL library %s: %s", k_platform_sdl_library,
                      platform_library_error());
        s_state.store(-1, std::memory_order_release);
        return;
    }
    const char* missing = nullptr;
#define PSX_SDL_ENTRY(result, name, params, args, fallback) \
    if (!missing && !resolve(library, #name, &s_sdl.name)) missing = #name;
#define PSX_SDL_QUERY(result, name, params, args) PSX_SDL_ENTRY(result, name, params, args, )
#define PSX_SDL_INIT PSX_SDL_ENTRY
#include "platform/sdl_entry_points.h"
#undef PSX_SDL_ENTRY
#undef PSX_SDL_QUERY
#undef PSX_SDL_INIT
    if (missing) {
        std::snprintf(s_error, sizeof s_error, "the SDL library %s has no %s (too old a version)",
                      k_platform_sdl_library, missing);
        s_sdl = SdlEntryPoints{};
        platform_library_close(library);
        s_state.store(-1, std::memory_order_release);
        return;
    }
    s_state.store(1, std::memory_order_release);
}

// Where SDL_GetTicks counts from, fixed by its first call: SDL's clock when
// SDL is loaded by then, otherwise our own, which starts at that call as SDL's
// does when nothing initialised it. One source for the whole run keeps the
// count monotonic when SDL is loaded later.
std::once_flag s_ticks_once;
bool s_ticks_own = false;
uint64_t s_ticks_origin_ns = 0;

Uint64 ticks_ms() {
    std::call_once(s_ticks_once, [] {
        s_ticks_own = !platform_sdl_loaded();
        s_ticks_origin_ns = platform_monotonic_ns();
    });
    return s_ticks_own ? (platform_monotonic_ns() - s_ticks_origin_ns) / 1000000u : s_sdl.SDL_GetTicks64();
}

}  // namespace

int platform_sdl_load() {
    int state = s_state.load(std::memory_order_acquire);
    if (state == 0) {
        std::call_once(s_once, load_once);
        state = s_state.load(std::memory_order_acquire);
    }
    return state > 0;
}

int platform_sdl_loaded() { return s_state.load(std::memory_order_acquire) > 0; }

const char* platform_sdl_error() { return s_state.load(std::memory_order_acquire) < 0 ? s_error : ""; }

// The SDL functions the program calls: each loads the library on first use.
#define PSX_SDL_ENTRY(result, name, params, args, fallback) \
    extern "C" result name params {                     \
        if (!platform_sdl_load()) return fallback;      \
        return s_sdl.name args;                         \
    }
#define PSX_SDL_QUERY(result, name, params, args)
// SDL's initialisation opens the desktop bus, whose library keeps blocks of its
// own that it never frees (a copy of the bus address, the machine id); SDL
// calls none of our code meanwhile, so what it allocates there is left out of
// the leak check.
#define PSX_SDL_INIT(result, name, params, args, fallback) \
    extern "C" result name params {                        \
        if (!platform_sdl_load()) return fallback;         \
        platform_leak_check_pause();                       \
        const result r = s_sdl.name args;                  \
        platform_leak_check_resume();                      \
        return r;                                          \
    }
#include "platform/sdl_entry_points.h"
#undef PSX_SDL_ENTRY
#undef PSX_SDL_QUERY
#undef PSX_SDL_INIT

// Queries a process without SDL answers by itself: nothing was initialised,
// there is nothing to shut down or free, and the clock runs on our own.
extern "C" const char* SDL_GetError(void) {
    return platform_sdl_loaded() ? s_sdl.SDL_GetError() : platform_sdl_error();
}

extern "C" Uint32 SDL_WasInit(Uint32 flags) { return platform_sdl_loaded() ? s_sdl.SDL_WasInit(flags) : 0; }

extern "C" void SDL_Quit(void) {
    if (platform_sdl_loaded()) s_sdl.SDL_Quit();
}

extern "C" void SDL_free(void* mem) {
    if (platform_sdl_loaded()) s_sdl.SDL_free(mem);
}

extern "C" Uint64 SDL_GetTicks64(void) { return ticks_ms(); }

extern "C" Uint32 SDL_GetTicks(void) { return static_cast<Uint32>(ticks_ms()); }
