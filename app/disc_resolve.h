// Which disc image is mounted: the command line, the game configuration, the
// remembered disc.cfg or a first-run pick, each checked to open and to be the
// expected game (a wrong game only warns).
#pragma once
#include <filesystem>
#include <map>
#include <string>

// Game IDs by upper-cased disc file stem, from the game configuration's disc list.
extern std::map<std::string, std::string> g_disc_serials;

// Absolute; a cue sheet is replaced by the .bin (or .BIN) of its stem beside it.
std::filesystem::path normalize_disc_path_for_launch(const std::filesystem::path& p);
std::string expected_serial_for_disc(const std::filesystem::path& path, const std::string& default_id);
// False after "Disc Image Not Found"; true otherwise (possibly after a warning).
bool validate_disc_for_launch(const std::filesystem::path& path, const std::string& default_id);
// The disc to mount, or empty when there is none.
std::filesystem::path resolve_disc_for_runtime(const std::filesystem::path& configured, const char* disc_arg,
                                               const std::string& default_id, const char* argv0);
