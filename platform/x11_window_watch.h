// The program's window as the X display sees it. A window destroyed from
// outside the program (a tool's "window close") makes every later request on
// it fail, and a window killed from outside (xkill) or a display that ends
// takes the connection with it; Xlib's own handlers of both end the process
// at once, with status 1 and none of the ordered end. Here the first marks the
// window lost, for the host frame to end the run in order, and the second
// ends the run in order at once (Xlib allows no return from it); an error
// about anything else goes to the handler that stood before (SDL's, then
// Xlib's).
#pragma once

struct SDL_Window;

// The end of a run whose window is lost: `why` is one line's clause. Does not return.
using PlatformWindowLostEnd = void (*)(const char* why);

// Watches `window` when it is an X11 window (nothing under another video
// driver); `end` ends the run when the connection is lost. 1 when the watch
// is in place.
int platform_window_watch(SDL_Window* window, PlatformWindowLostEnd end);
// Null while the window stands; else why it is taken as lost ("the window was
// destroyed from outside (the display answered BadWindow to request 131.55 on
// window 0x00200008)").
const char* platform_window_lost();
