// Window icon lookup and decoding.
#include "video/window_icon.h"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "platform/exe_dir.h"
#include "platform/text_file.h"
#include "video/png_decode.h"
#include "platform/value_text.h"

namespace fs = std::filesystem;

namespace {

// Whatever is there is taken, and named by the reader when it is no icon:
// only a missing file sends the search on.
bool present(const std::string& path) { return platform_path_kind(path.c_str()) != PlatformPathKind::Missing; }

// The directory the icon is looked for in: the executable's (or the AppImage's,
// or the program path's), else SDL's base path, else the working directory.
std::string icon_base_dir(const char* program_path) {
    std::string dir = exe_dir_from_argv(program_path);
    if (!dir.empty()) return dir;
    if (char* base = SDL_GetBasePath()) {
        dir = base;
        SDL_free(base);
        if (!dir.empty()) return dir;
    }
    return ".";
}

}  // namespace

std::string window_icon_find(const std::string& base) {
    const fs::path b(base);
    for (const fs::path& p : {b / "assets" / "vandrel.png", b / "vandrel.png", b / ".." / "assets" / "vandrel.png"})
        if (present(p.string())) return p.string();
    return {};
}

extern "C" const char* psx_window_icon_path(const char* program_path) {
    static const std::string s_cached = window_icon_find(icon_base_dir(program_path));
    return s_cached.c_str();
}

// An icon is a small picture; a file far beyond one is not read whole.
constexpr size_t k_max_icon_bytes = size_t{16} << 20;

extern "C" void psx_apply_window_icon(SDL_Window* window, const char* program_path) {
    if (!window) return;
    const char* path = psx_window_icon_path(program_path);
    if (!*path) return;
    // Read without waiting: a FIFO in the icon's place is refused, not waited on.
    std::string bytes, error;
    const PlatformReadResult read = platform_read_file(path, k_max_icon_bytes, bytes, error);
    if (read == PlatformReadResult::Failed)
        std::fprintf(stderr, "vandrel: window icon not used: %s: %s\n", value_shown(path).c_str(), error.c_str());
    else if (read == PlatformReadResult::Read && bytes.empty())
        std::fprintf(stderr, "vandrel: window icon not used: %s: it is empty\n", value_shown(path).c_str());
    if (bytes.empty()) return;
    int w = 0, h = 0;
    std::string why;
    unsigned char* px =
        png_decode_rgba(reinterpret_cast<const unsigned char*>(bytes.data()), int(bytes.size()), &w, &h, &why);
    if (!px) {
        std::fprintf(stderr, "vandrel: window icon not used: %s: %s\n", value_shown(path).c_str(), why.c_str());
        return;
    }
    if (w > 0 && h > 0) {
        SDL_Surface* s = SDL_CreateRGBSurfaceFrom(px, w, h, 32, w * 4, 0x000000FFu, 0x0000FF00u, 0x00FF0000u,
                                                  0xFF000000u);
        if (s) {
            SDL_SetWindowIcon(window, s);
            SDL_FreeSurface(s);
        }
    }
    png_decode_free(px);
}
