// The TOML library as this program compiles it: header-only, without its
// printers, and with its assertions left out in every build, as a release
// build leaves them out: no file is a reason to abort, and the program's own
// pass (toml_lex.h) reads every text before the library does. Included by
// toml_file.cpp, the one file of the program that calls the library, and by
// the test that holds that pass to the library's own decisions.
#pragma once
#define TOML_ENABLE_FORMATTERS 0
#define TOML_ASSERT(expr) static_assert(true)
#include <toml++/toml.h>
