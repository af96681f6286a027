// The first-run choices remembered beside the executable ("bios.cfg",
// "disc.cfg"): one line holding a path.
#pragma once
#include <filesystem>

// The path on the first line, or empty when the file is missing, empty or
// damaged, or names nothing that exists (a damaged file and a path that names
// nothing are reported on stderr and otherwise ignored).
std::filesystem::path read_cached_path(const char* argv0, const char* name);
// Replaces the file atomically; a failure is reported on stderr and the old
// choice stays.
void write_cached_path(const char* argv0, const char* name, const std::filesystem::path& path);
