/*
 * Wraps the text of a replaceable report function as the "xlate" reply member; the pointer starts
 * at a default writing "null", so a call before wiring still works.
 */
#include "diag/xlate_command.h"

#include <cstring>
#include <memory>
#include <new>

static constexpr int k_report_size = 1 << 20;

static int no_report(const char*, char* buf, int size) {
    static const char k_null[] = "null";
    if (buf && size > 0) {
        // With size 3, n is 2: "nu" plus terminator, yet 4 is returned.
        const int n = size - 1 < 4 ? size - 1 : 4;
        std::memcpy(buf, k_null, static_cast<size_t>(n));
        buf[n] = 0;
    }
    return 4;
}

static DebugXlateReport s_report = no_report;

void debug_set_xlate_report(DebugXlateReport report) { s_report = report ? report : no_report; }

int debug_xlate_reply(const char* sub, std::string* out) {
    char mode[32] = "stats";
    if (sub) {
        std::strncpy(mode, sub, sizeof mode - 1);
        mode[sizeof mode - 1] = 0;
    }
    std::unique_ptr<char[]> report(new (std::nothrow) char[k_report_size]);
    // On failure *out keeps its old content.
    if (!report) return 0;
    int n = s_report(mode, report.get(), k_report_size);
    if (n < 0) n = 0;
    // The returned length may exceed what was written: 2,000,000 becomes 1,048,575, keeping the
    // append inside the buffer.
    if (n > k_report_size - 1) n = k_report_size - 1;
    *out = "\"xlate\":";
    out->append(report.get(), static_cast<size_t>(n));
    return 1;
}
