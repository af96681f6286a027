// A settings.toml the reader refuses (a TOML syntax error, text that is not
// UTF-8, nesting past the bound, a size past the limit) is moved aside as settings.toml.bad
// (or, when an earlier broken file holds that name, the first free of
// settings.toml.bad.2, .3 ...) and the user is told that none of it applied.
// One that is not a file at all (a FIFO, a folder), or one that cannot be
// opened (no read permission), is only named: it is left where it is.
#pragma once
#include <filesystem>
#include <string>

// reason: what the reader found wrong, added to the message when not empty.
void quarantine_settings(const std::filesystem::path& settings, const std::string& reason = {});
// kind: what stands there ("a FIFO (named pipe)").
void report_settings_not_a_file(const std::filesystem::path& settings, const std::string& kind);
// error: why it could not be read ("cannot open: Permission denied").
void report_settings_not_opened(const std::filesystem::path& settings, const std::string& error);
