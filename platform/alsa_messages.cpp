#include "platform/alsa_messages.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "platform/dynlib.h"

namespace {

// The library's error handler and the call that installs one (null puts its
// own printing back).
typedef void (*AlsaErrorHandler)(const char* file, int line, const char* function, int err, const char* fmt, ...);
typedef int (*AlsaSetErrorHandler)(AlsaErrorHandler handler);
// A call may quiet the library's complaints for a while by a handler of its
// own for the thread (device listing does); such complaints were never
// printed, so they go to that handler and are not held.
typedef void (*AlsaLocalHandler)(const char* file, int line, const char* function, int err, const char* fmt,
                                 va_list args);
typedef AlsaLocalHandler (*AlsaSetLocalHandler)(AlsaLocalHandler handler);

const char k_alsa_library[] = "libasound.so.2";

std::mutex s_mtx;  // the library may complain from SDL's audio thread too
AlsaSetErrorHandler s_set_handler = nullptr;
std::atomic<AlsaSetLocalHandler> s_set_local{nullptr};  // read on any thread that complains
int s_held = 0;
char s_first[256];

void hold_line(const char* file, int line, const char* function, int err, const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    const AlsaSetLocalHandler set_local = s_set_local.load();
    const AlsaLocalHandler local = set_local ? set_local(nullptr) : nullptr;
    if (local) {
        set_local(local);
        local(file, line, function, err, fmt, args);
        va_end(args);
        return;
    }
    std::lock_guard<std::mutex> lock(s_mtx);
    if (s_held++ == 0) {
        std::vsnprintf(s_first, sizeof s_first, fmt ? fmt : "", args);
        if (err != 0) {
            const size_t n = std::strlen(s_first);
            std::snprintf(s_first + n, sizeof s_first - n, ": %s", std::strerror(err < 0 ? -err : err));
        }
    }
    va_end(args);
}

}  // namespace

void platform_alsa_messages_hold() {
    // Loaded once and kept: SDL opens the same library, whose handler this sets.
    static void* s_library = platform_library_open(k_alsa_library);
    if (!s_library) return;
    if (!s_set_handler)
        s_set_handler = reinterpret_cast<AlsaSetErrorHandler>(platform_library_symbol(s_library, "snd_lib_error_set_handler"));
    if (!s_set_handler) return;
    s_set_local.store(
        reinterpret_cast<AlsaSetLocalHandler>(platform_library_symbol(s_library, "snd_lib_error_set_local")));
    {
        std::lock_guard<std::mutex> lock(s_mtx);
        s_held = 0;
        s_first[0] = 0;
    }
    s_set_handler(hold_line);
}

int platform_alsa_messages_release(char* first, size_t cap) {
    if (s_set_handler) s_set_handler(nullptr);
    std::lock_guard<std::mutex> lock(s_mtx);
    if (first && cap > 0) std::snprintf(first, cap, "%s", s_first);
    const int held = s_held;
    s_held = 0;
    s_first[0] = 0;
    return held;
}
