// Where the running executable lives, for the files kept beside it.
#pragma once
#include <string>

// The directory of the running executable; failing that, the absolute parent of
// $APPIMAGE when set and non-empty, else the absolute parent of argv0; empty
// when all fail.
std::string exe_dir_from_argv(const char* argv0);
