// The program's window as the X display sees it. A window destroyed from
// outside the program (a tool's "window close") makes every later request on
// it fail, and a window killed from outside (xkill) or a display that ends
// takes the connection with it; Xlib's own handlers of both end the process
// at once, with status 1 and none of the ordered end. Here either asks for
// the ordered end, which the main loop carries out (with a deadline, as for
// any stop asked); where Xlib allows no return from the loss of the
// connection (a library without an exit handler for it), the run ends in
// order there at once. An error about anything else, or about the window
// that does not say it is gone (a request of the program's own that the
// display refused), goes to the handler that stood before (SDL's, then
// Xlib's).
#pragma once

struct SDL_Window;

// Asks for the ordered end of a run whose window is lost, and returns: `why`
// is one line's clause.
using PlatformWindowLostAsk = void (*)(const char* why);
// The same end carried out at once. Does not return.
using PlatformWindowLostEnd = void (*)(const char* why);

// Watches `window` when it is an X11 window (nothing under another video
// driver): `ask` when it is lost, `end` when the connection is lost and Xlib
// would end the process on return. 1 when the watch is in place.
int platform_window_watch(SDL_Window* window, PlatformWindowLostAsk ask, PlatformWindowLostEnd end);
// The X window watched, 0 when none.
unsigned long platform_window_watched();

// Whether an X error names a window that is gone: no window (BadWindow), no
// drawable (BadDrawable), or GLX's errors of a drawable or window that is not
// there (`glx_error_base` is GLX's first error code, 0 without GLX). Any other
// error about the window (BadMatch, BadValue ...) leaves it standing.
bool platform_x_error_means_window_gone(unsigned code, int glx_error_base);
