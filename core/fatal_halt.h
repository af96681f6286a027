// The one way to stop on an impossible guest condition. The diagnostics give
// the handler when they are wired (the crash report, a freeze dump, and the
// debug server kept answering while it listens); without a handler, or when it
// returns, the message goes to standard error and the process exits with 1.
#pragma once

[[noreturn]] void psx_fatal_halt(const char* message);

typedef void (*PsxFatalHandler)(const char* message);
// Null restores the plain exit.
void psx_fatal_halt_set_handler(PsxFatalHandler handler);
