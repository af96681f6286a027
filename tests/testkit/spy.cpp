/*
 * Keeps one process-wide list of recorded calls, which recording, counting and listing all reach
 * through the same accessor. Clearing empties the list but leaves the on/off switch as it was.
 */
#include "tests/testkit/spy.h"

#include <algorithm>

std::vector<SpyCall>& spy_log() {
    static std::vector<SpyCall> s_log;
    return s_log;
}

static int s_enabled = 1;

void spy_set_enabled(int on) { s_enabled = on != 0; }

void spy_clear() { spy_log().clear(); }

void spy_record(const char* fn, uint64_t a0, uint64_t a1, uint64_t a2, uint64_t a3, uint64_t a4, uint64_t a5) {
    if (!s_enabled) return;
    spy_log().push_back(SpyCall{fn, {a0, a1, a2, a3, a4, a5}});
}

size_t spy_count(const char* fn) {
    return static_cast<size_t>(std::count_if(spy_log().begin(), spy_log().end(),
                                             [&](const SpyCall& c) { return c.fn == fn; }));
}

std::vector<std::string> spy_names(const std::vector<std::string>& only) {
    std::vector<std::string> out;
    for (const SpyCall& c : spy_log()) {
        // An empty filter keeps every call. Repeated calls stay repeated, so a test sees order and
        // number.
        if (only.empty() || std::find(only.begin(), only.end(), c.fn) != only.end()) out.push_back(c.fn);
    }
    return out;
}
