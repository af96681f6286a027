// Start-up messages: one line on standard error, then (unless headless) a
// modal message box the start-up waits on.
#pragma once
#include <string>

#include "video/video_state.h"  // g_headless: no message boxes and no dialogs

enum class LauncherIcon { Warning, Information };

// Test seam: shows the box; the default goes through SDL.
using LauncherMessageBoxFn = void (*)(const char* title, const char* text, LauncherIcon icon);
extern LauncherMessageBoxFn g_launcher_message_box;

void launcher_report(const char* title, const char* text, LauncherIcon icon);

// A start-up problem the user must act on: "title: message" on standard error
// and, unless headless, a warning box.
void launcher_warning(const char* title, const std::string& message);

// A copy without leading and trailing white space.
std::string trim_copy(const std::string& text);
// Every byte through toupper, so file stems compare without letter case.
std::string uppercase_ascii(std::string text);
