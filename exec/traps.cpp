/*
 * Saves the last message to disk before the program halts, and adapts the guest word read to an
 * untyped callback.
 */
#include "exec/traps.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "core/cpu_state.h"
#include "core/fatal_halt.h"
#include "platform/file_atomic.h"

void psx_crash_file_write(const char* message) {
    static char s_text[20000];
    int n = std::snprintf(s_text, sizeof s_text, "%s\n", message ? message : "");
    // snprintf returns the full length even when it cut the text, so the byte count stops at
    // 19999.
    size_t len = n < 0 ? 0 : static_cast<size_t>(n) < sizeof s_text ? static_cast<size_t>(n) : sizeof s_text - 1;
    if (!platform_write_file_atomic("psx_crash.txt", s_text, len))
        platform_say_not_written("crash report", "psx_crash.txt", errno);
}

void trap_crash(const char* message) {
    psx_crash_file_write(message);
    psx_fatal_halt(message);
}

uint32_t traps_parity_rw(void* ctx, uint32_t address) {
    return static_cast<CPUState*>(ctx)->mem_read_word(address);
}
