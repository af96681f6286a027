// The window icon: "assets/vandrel.png" beside the executable, decoded and set
// on the SDL window. A missing or unreadable icon leaves the default one,
// silently.
#pragma once
#include <string>

struct SDL_Window;

extern "C" {
// The icon file's path, or "" when none was found. Only the first call
// searches; the answer is kept for the life of the process.
const char* psx_window_icon_path(const char* program_path);
// Sets the icon on `window`; a null window does nothing.
void psx_apply_window_icon(SDL_Window* window, const char* program_path);
}

// The first regular file among base/assets/vandrel.png, base/vandrel.png and
// base/../assets/vandrel.png, or "".
std::string window_icon_find(const std::string& base);
