// Address ranges for trace filters, written as text "lo,hi;lo,hi".
#pragma once
#include <cstdint>

struct TraceRange {
    uint32_t lo, hi;  // 29-bit guest physical addresses, lo < hi
};

// Numbers in C notation (0x hex, leading 0 octal, else decimal) with optional
// white space around numbers and separators; both ends are masked to 29 bits
// and lo must stay below hi. Returns the ranges stored, -1 on a syntax error
// (also for null text or out, or max < 0), -2 when the text holds more than
// max ranges.
int psx_debug_parse_trace_ranges(const char* text, TraceRange* out, int max);
