/*
 * Gives a fatal message to the installed handler first, then prints it, flushes both output
 * streams and ends the process.
 */
#include "core/fatal_halt.h"

#include <cstdio>
#include <cstdlib>

static PsxFatalHandler s_handler = nullptr;

void psx_fatal_halt_set_handler(PsxFatalHandler handler) { s_handler = handler; }

void psx_fatal_halt(const char* message) {
    if (s_handler) s_handler(message);
    std::fprintf(stderr, "vandrel: FATAL: %s\n", message ? message : "(fatal)");
    std::fflush(stdout);
    std::fflush(stderr);
    std::exit(1);
}
