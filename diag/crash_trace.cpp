/*
 * Keeps the first fatal reason, writes it as a one-member JSON report and ends the process with
 * status 1. psx_fatal_halt copies the message, prints it and hands it to psx_crash_trace_dump; a
 * repeated call skips those steps and goes straight to the flush and exit.
 */
#include "diag/crash_trace.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/file_atomic.h"

static const char* s_fatal_reason = nullptr;
static char s_fatal_reason_buf[1024];
static int s_fatal_entered = 0;

const char* psx_fatal_reason() { return s_fatal_reason; }

static void json_escape_into(std::string& out, const char* text) {
    for (const char* p = text; *p; ++p) {
        // Unsigned, so bytes from 0x80 up are copied unchanged; as negative values they would fall
        // below 0x20 and be escaped.
        unsigned char c = static_cast<unsigned char>(*p);
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\u%04x", c);
                out += buf;
            } else {
                out += static_cast<char>(c);
            }
        }
    }
}

void psx_crash_trace_dump(const char* reason, const void* exception_pointers) {
    (void)exception_pointers;
    std::string json = "{\n  \"reason\": \"";
    json_escape_into(json, reason ? reason : "(unknown)");
    json += "\"\n}\n";
    if (!platform_write_file_atomic("psx_last_run_report.json", json.data(), json.size())) {
        std::fprintf(stderr, "vandrel: could not write psx_last_run_report.json\n");
    }
}

void psx_fatal_halt(const char* message) {
    if (!s_fatal_entered) {
        // Set before the report is written, so a fatal halt raised meanwhile does not start
        // another.
        s_fatal_entered = 1;
        // The copy outlives the caller's text and keeps at most 1023 characters.
        std::snprintf(s_fatal_reason_buf, sizeof s_fatal_reason_buf, "%s", message ? message : "(fatal)");
        s_fatal_reason = s_fatal_reason_buf;
        std::fprintf(stderr, "vandrel: FATAL: %s\n", s_fatal_reason);
        psx_crash_trace_dump(s_fatal_reason, nullptr);
    }
    std::fflush(stdout);
    std::fflush(stderr);
    std::exit(1);
}

uint64_t crash_trace_dispatch_seq_get() { return 0; }
uint32_t crash_trace_dispatch_ring_get(uint32_t) { return 0; }
