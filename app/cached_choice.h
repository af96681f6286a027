// The first-run choices remembered beside the executable ("bios.cfg",
// "disc.cfg"): one line holding a path.
#pragma once
#include <filesystem>

// The path on the first line, or empty when the file is missing, empty or
// damaged (a damaged file is reported on stderr and otherwise ignored).
std::filesystem::path read_cached_path(const char* argv0, const char* name);
// Replaces the file atomically; a failure is reported on stderr and the old
// choice stays.
void write_cached_path(const char* argv0, const char* name, const std::filesystem::path& path);
// The line that names a remembered choice whose file is gone: it is passed
// over, and asked for again.
void say_cached_path_gone(const char* argv0, const char* name, const std::filesystem::path& path);
