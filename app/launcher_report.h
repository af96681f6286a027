// Start-up messages: one line on standard error, then (unless headless) a
// modal message box the start-up waits on.
#pragma once

enum class LauncherIcon { Warning, Information };

// Set from --headless or PSX_HEADLESS: no message boxes and no dialogs.
extern bool g_headless;

// Test seam: shows the box; the default goes through SDL.
using LauncherMessageBoxFn = void (*)(const char* title, const char* text, LauncherIcon icon);
extern LauncherMessageBoxFn g_launcher_message_box;

void launcher_report(const char* title, const char* text, LauncherIcon icon);
