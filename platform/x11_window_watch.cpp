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

namespace {

using XSetErrorHandlerFn = XErrorHandler (*)(XErrorHandler);
using XSetIOErrorHandlerFn = XIOErrorHandler (*)(XIOErrorHandler);
using XIOErrorExitHandlerFn = void (*)(Display*, void*);
using XSetIOErrorExitHandlerFn = void (*)(Display*, XIOErrorExitHandlerFn, void*);
using XQueryExtensionFn = Bool (*)(Display*, const char*, int*, int*, int*);

XErrorHandler s_previous = nullptr;
Window s_window = 0;
int s_glx_error_base = 0;
PlatformWindowLostAsk s_ask = nullptr;
PlatformWindowLostEnd s_end = nullptr;
// Xlib returns from the loss of the connection: the end is asked for, not carried out.
bool s_io_returns = false;
std::atomic<bool> s_lost{false};
std::atomic<bool> s_connection_lost{false};
char s_why[192];

// GLX's errors, as offsets from its first error code.
constexpr unsigned k_glx_bad_drawable = 2, k_glx_bad_current_window = 5, k_glx_bad_current_drawable = 11,
                   k_glx_bad_window = 12;

// The core protocol's error names; an extension's (GLX, MIT-SHM) by number.
const char* x_error_name(unsigned code) {
    static const char* const k_names[] = {nullptr,     "BadRequest", "BadValue",  "BadWindow",      "BadPixmap",
                                          "BadAtom",   "BadCursor",  "BadFont",   "BadMatch",       "BadDrawable",
                                          "BadAccess", "BadAlloc",   "BadColor",  "BadGC",          "BadIDChoice",
                                          "BadName",   "BadLength",  "BadImplementation"};
    return code < sizeof k_names / sizeof k_names[0] ? k_names[code] : nullptr;
}

// Only the window's own errors that say it is gone; any other goes on.
int on_x_error(Display* display, XErrorEvent* e) {
    if (s_window == 0 || e->resourceid != s_window ||
        !platform_x_error_means_window_gone(e->error_code, s_glx_error_base))
        return s_previous ? s_previous(display, e) : 0;
    if (!s_lost.exchange(true)) {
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
        if (s_ask) s_ask(s_why);
    }
    return 0;
}

const char k_connection_lost[] =
    "the connection to the display was lost (the window was killed from outside, or the display ended)";

// The connection is gone: nothing more can be asked of the display. Where
// Xlib returns from here (its exit handler is ours), the end is asked for and
// every later request fails at once; otherwise Xlib ends the process once this
// returns, so the run ends here. That end makes no request; one made by a
// library on its way out comes back here and ends the process at once.
int on_x_io_error(Display*) {
    if (s_io_returns) {
        if (!s_connection_lost.exchange(true) && s_ask) s_ask(k_connection_lost);
        return 0;
    }
    if (s_connection_lost.exchange(true)) _exit(0);
    if (s_end) s_end(k_connection_lost);
    _exit(0);
}

// In place of Xlib's exit: back to the caller, whose requests fail from now on.
void on_x_io_exit(Display*, void*) {}

}  // namespace

bool platform_x_error_means_window_gone(unsigned code, int glx_error_base) {
    if (code == BadWindow || code == BadDrawable) return true;
    if (glx_error_base <= 0 || code < static_cast<unsigned>(glx_error_base)) return false;
    const unsigned glx = code - static_cast<unsigned>(glx_error_base);
    return glx == k_glx_bad_drawable || glx == k_glx_bad_current_window || glx == k_glx_bad_current_drawable ||
           glx == k_glx_bad_window;
}

int platform_window_watch(SDL_Window* window, PlatformWindowLostAsk ask, PlatformWindowLostEnd end) {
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
    // Older libraries have no exit handler: the loss of the connection then ends the run at once.
    const auto set_io_exit = reinterpret_cast<XSetIOErrorExitHandlerFn>(
        platform_library_symbol(xlib, "XSetIOErrorExitHandler"));
    const auto query_extension =
        reinterpret_cast<XQueryExtensionFn>(platform_library_symbol(xlib, "XQueryExtension"));
    Display* display = info.info.x11.display;
    int opcode = 0, first_event = 0, first_error = 0;
    s_glx_error_base =
        query_extension && query_extension(display, "GLX", &opcode, &first_event, &first_error) ? first_error : 0;
    s_window = info.info.x11.window;
    s_ask = ask;
    s_end = end;
    const XErrorHandler previous = set_handler(on_x_error);
    if (previous != on_x_error) s_previous = previous;
    set_io_handler(on_x_io_error);
    if (set_io_exit && ask) {
        set_io_exit(display, on_x_io_exit, nullptr);
        s_io_returns = true;
    }
    return 1;
}

unsigned long platform_window_watched() { return static_cast<unsigned long>(s_window); }
