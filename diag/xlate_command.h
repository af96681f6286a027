// The translation report as a debug command reply.
#pragma once
#include <string>

// Reply members of "xlate" after "id" and "ok": "xlate" holding the report of
// mode sub (null = "stats"; at most 31 characters are used) as it stands, an
// object or an array. A report longer than 1,048,575 characters is cut there. Returns 0 when the report buffer could not be had ("oom").
int debug_xlate_reply(const char* sub, std::string* out);

// The translation report the reply holds: writes at most size - 1 characters
// and a terminator to buf, returns the full length. The start-up's wiring sets
// it; until then, and after null, the report is "null".
using DebugXlateReport = int (*)(const char* mode, char* buf, int size);
void debug_set_xlate_report(DebugXlateReport report);
