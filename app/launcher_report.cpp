#include "app/launcher_report.h"

#include <SDL.h>

#include <cstdio>

bool g_headless = false;

static void sdl_message_box(const char* title, const char* text, LauncherIcon icon) {
    Uint32 flags = icon == LauncherIcon::Warning ? SDL_MESSAGEBOX_WARNING : SDL_MESSAGEBOX_INFORMATION;
    // Without a display the box cannot be shown; the line on stderr stands.
    SDL_ShowSimpleMessageBox(flags, title, text, nullptr);
}

LauncherMessageBoxFn g_launcher_message_box = sdl_message_box;

void launcher_report(const char* title, const char* text, LauncherIcon icon) {
    std::fprintf(stderr, "%s: %s\n", title, text);
    std::fflush(stderr);
    if (!g_headless && g_launcher_message_box) g_launcher_message_box(title, text, icon);
}
