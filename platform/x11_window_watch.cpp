// Xlib is not linked: SDL has loaded it by the time its window exists, and its
// handlers are set through the loaded library. SDL sets error handlers of its
// own for a while around some requests and puts back the one it found, this
// one. Compiled alone: the X headers define names such as None and Bool.
#include "platform/x11_window_watch.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>

#include "platform/dynlib.h"
#include "platform/host_attention.h"

namespace {

using XSetErrorHandlerFn = XErrorHandler (*)(XErrorHandler);
using XSetIOErrorHandlerFn = XIOErrorHandler (*)(XIOErrorHandler);

XErrorHandler s_previous = nullptr;
Window s_window = 0;
PlatformWindowLostEnd s_end = nullptr;
std::atomic<bool> s_lost{false};
std::atomic<bool> s_connection_lost{false};
char s_why[192];

// The core protocol's error names; an extension's (GLX, MIT-SHM) by number.
const char* x_error_name(unsigned code) {
    static const char* const k_names[] = {nullptr,     "BadRequest", "BadValue",  "BadWindow",      "BadPixmap",
                                          "BadAtom",   "BadCursor",  "BadFont",   "BadMatch",       "BadDrawable",
                                          "BadAccess", "BadAlloc",   "BadColor",  "BadGC",          "BadIDChoice",
                                          "BadName",   "BadLength",  "BadImplementation"};
    return code < sizeof k_names / sizeof k_names[0] ? k_names[code] : nullptr;
}

// Only the window's own errors: a request on a window that no longer exists
// fails as no window (BadWindow), no drawable (BadDrawable), or an extension's
// error of the same kind, each naming the window.
int on_x_error(Display* display, XErrorEvent* e) {
    if (s_window == 0 || e->resourceid != s_window) return s_previous ? s_previous(display, e) : 0;
    if (!s_lost.load()) {
        const char* name = x_error_name(e->error_code);
        char error[32];
        if (name)
            std::snprintf(error, sizeof error, "%s", name);
        else
            std::snprintf(error, sizeof error, "error %u", static_cast<unsigned>(e->error_code));
        std::snprintf(s_why, sizeof s_why,
                      "the window was destroyed from outside (the display answered %s to request %u.%u on window "
                      "0x%08lX)",
                      error, static_cast<unsigned>(e->request_code), static_cast<unsigned>(e->minor_code),
                      static_cast<unsigned long>(e->resourceid));
        s_lost.store(true);
        platform_attention_raise();  // taken at the guest's next slice even when no frame ends
    }
    return 0;
}

// The connection is gone: nothing more can be asked of the display, and Xlib
// ends the process once this returns, so the run ends here. The ordered end
// makes no request; one made by a library on its way out comes back here and
// ends the process at once.
int on_x_io_error(Display*) {
    if (s_connection_lost.exchange(true)) _exit(0);
    if (s_end) s_end("the connection to the display was lost (the window was killed from outside, or the display "
                     "ended)");
    _exit(0);
}

}  // namespace

int platform_window_watch(SDL_Window* window, PlatformWindowLostEnd end) {
    SDL_SysWMinfo info;
    std::memset(&info, 0, sizeof info);
    SDL_VERSION(&info.version);
    if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return 0;
    void* xlib = platform_library_open("libX11.so.6");
    const auto set_handler =
        reinterpret_cast<XSetErrorHandlerFn>(xlib ? platform_library_symbol(xlib, "XSetErrorHandler") : nullptr);
    const auto set_io_handler =
        reinterpret_cast<XSetIOErrorHandlerFn>(xlib ? platform_library_symbol(xlib, "XSetIOErrorHandler") : nullptr);
    if (!set_handler || !set_io_handler) return 0;
    s_window = info.info.x11.window;
    s_end = end;
    const XErrorHandler previous = set_handler(on_x_error);
    if (previous != on_x_error) s_previous = previous;
    set_io_handler(on_x_io_error);
    return 1;
}

const char* platform_window_lost() { return s_lost.load() ? s_why : nullptr; }
