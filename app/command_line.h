// The program's command line and the few environment switches read with it.
#pragma once
#include "app/launch_values.h"

// Fills *o from argv[1..]: unknown options, options missing their value and
// values of the wrong kind are ignored, each with a line on standard error
// (an unknown one lists the options); the first positional argument names the
// BIOS.
void parse_launch_command_line(int argc, char** argv, LaunchOptions* o);
// True when --help or -h stands anywhere on the command line.
bool launch_command_line_asks_help(int argc, char** argv);
// The usage and the options, on standard output.
void print_launch_usage();
// PSX_HEADLESS (on when set, non-empty and not beginning with "0").
void apply_headless_environment();
// --memcard-dir: the directory (relative to the executable's folder unless
// absolute) becomes the writable-state directory and is created; false after
// the message when it cannot be.
bool apply_memcard_dir_option(const LaunchOptions& o, const char* argv0, LaunchValues* v);
