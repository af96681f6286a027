/*
 * Builds the reply text of the starvation ring from what starvation_ring_total and
 * starvation_ring_get hand out. Both return 0 here, so a reply carries total 0 and an empty list.
 * The reply is made in two passes: matching entries are picked from the newest back, then printed
 * by age.
 */
#include "diag/starvation_ring.h"

#include <cstdio>
#include <memory>
#include <new>

void starvation_ring_record(uint32_t, uint32_t, uint32_t, uint32_t) {}
void starvation_watchdog_heartbeat() {}
void starvation_watchdog_check() {}
void starvation_ring_pc_sample() {}
void starvation_ring_reset() {}
void starvation_ring_dump() {}
uint64_t starvation_ring_total() { return 0; }
int starvation_ring_get(uint64_t, StarvationEntry*) { return 0; }

int starvation_ring_reply(std::string* out, int64_t count, int64_t kind) {
    if (count < 1) count = 1;
    if (count > 2048) count = 2048;
    uint64_t total = starvation_ring_total();
    std::unique_ptr<StarvationEntry[]> picked(new (std::nothrow) StarvationEntry[static_cast<size_t>(count)]);
    // The nothrow form turns a failed allocation into null, which is reported as 0 with *out still
    // untouched.
    if (!picked) return 0;
    // Newest first into the back of the array, so the list comes out oldest first.
    size_t n = 0;
    for (uint64_t seq = total; seq > 0 && n < static_cast<size_t>(count); --seq) {
        StarvationEntry e{};
        if (!starvation_ring_get(seq - 1, &e)) break;
        if (kind != -1 && e.kind != static_cast<uint8_t>(kind)) continue;
        // With count 4 the first pick lands at index 3 and the second at 2; printing then starts
        // at 4 - 2 = 2. Entries of another kind use up no place.
        picked[static_cast<size_t>(count) - 1 - n++] = e;
    }
    char text[256];
    std::snprintf(text, sizeof text, "\"total\":%llu,\"returned\":%zu,\"entries\":[",
                  static_cast<unsigned long long>(total), n);
    *out = text;
    for (size_t i = static_cast<size_t>(count) - n; i < static_cast<size_t>(count); ++i) {
        const StarvationEntry& e = picked[i];
        int len = std::snprintf(text, sizeof text,
                                "%s{\"seq\":%llu,\"kind\":%u,\"cyc\":%llu,\"us\":%llu,\"func\":\"0x%08X\","
                                "\"store_pc\":\"0x%08X\",\"in_exc\":%u}",
                                out->back() == '[' ? "" : ",", static_cast<unsigned long long>(e.seq), e.kind,
                                static_cast<unsigned long long>(e.cyc), static_cast<unsigned long long>(e.us), e.func,
                                e.store_pc, e.in_exc);
        out->append(text, static_cast<size_t>(len));
    }
    out->push_back(']');
    return 1;
}
