// SDL on demand. The program does not link the SDL library: it defines the SDL
// functions it calls (platform/sdl_entry_points.h) and each one loads the
// library on its first call, resolving every entry point once. A process that
// opens no window, audio device or controller (the headless runs, the runner,
// most tests) never maps SDL or the dozens of libraries SDL pulls in.
//
// When the library cannot be loaded, SDL_Init and SDL_InitSubSystem fail and
// SDL_GetError names the library and the reason; the other calls answer as SDL
// does on failure (null, -1, nothing done).
#pragma once

// The shared library that is loaded.
extern const char* const k_platform_sdl_library;

// Loads the library and resolves its entry points on the first call; later
// calls only answer. 1 when SDL is usable, 0 when it could not be loaded.
int platform_sdl_load();
// 1 once the library is loaded; never loads it.
int platform_sdl_loaded();
// Why the load failed ("" before a failed load).
const char* platform_sdl_error();
