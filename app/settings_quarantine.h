// A settings.toml with a TOML syntax error is moved aside as settings.toml.bad
// and the user is told that none of it applied.
#pragma once
#include <filesystem>

void quarantine_settings(const std::filesystem::path& settings);
