#include "app/launcher_report.h"

#include <SDL.h>

#include <cctype>
#include <cstdio>
#include <string_view>

static void sdl_message_box(const char* title, const char* text, LauncherIcon icon) {
    Uint32 flags = icon == LauncherIcon::Warning ? SDL_MESSAGEBOX_WARNING : SDL_MESSAGEBOX_INFORMATION;
    // Without a display the box cannot be shown; the line on stderr stands.
    SDL_ShowSimpleMessageBox(flags, title, text, nullptr);
}

LauncherMessageBoxFn g_launcher_message_box = sdl_message_box;

void launcher_report(const char* title, const char* text, LauncherIcon icon) {
    // The box may hold several lines; on standard error each carries the
    // title, so that none stands there without its head.
    const std::string_view all(text ? text : "");
    for (size_t start = 0; start <= all.size();) {
        size_t end = all.find('\n', start);
        if (end == std::string_view::npos) end = all.size();
        const std::string_view line = all.substr(start, end - start);
        if (!line.empty() || all.empty())
            std::fprintf(stderr, "%s: %.*s\n", title, static_cast<int>(line.size()), line.data());
        start = end + 1;
    }
    std::fflush(stderr);
    if (!g_headless && g_launcher_message_box) g_launcher_message_box(title, text, icon);
}

void launcher_warning(const char* title, const std::string& message) {
    launcher_report(title, message.c_str(), LauncherIcon::Warning);
}

std::string trim_copy(const std::string& text) {
    size_t b = 0, e = text.size();
    while (b < e && std::isspace(static_cast<unsigned char>(text[b]))) ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(text[e - 1]))) --e;
    return text.substr(b, e - b);
}

std::string uppercase_ascii(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}
