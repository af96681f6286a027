/*
 * Records interrupt and DMA events in one static ring and renders them as JSON. The recording call
 * stamps an event with the cycle, guest position and interrupt registers at that moment, so it
 * must run when the event happens. Both dumps walk the ring by sequence number and share one entry
 * formatter, one writing a file and the other filling a caller's buffer.
 */
#include "diag/event_ring.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/frame_counters.h"
#include "core/trace_ring.h"
#include "diag/machine_probe.h"
#include "diag/trace_hooks.h"
#include "platform/file_atomic.h"

static TraceRing<EventRingEntry, k_event_ring_size> s_ring;

const char* event_ring_kind_name(uint32_t kind) {
    // The position in this list is the kind number, so a new name must go at the index its kind
    // uses. Numbers past the end read as "NONE".
    static const char* const k_names[] = {"NONE",      "IRQ_DELIVER", "IRQ_GATE",  "ISTAT_RAISE",
                                          "ISTAT_CHANGE", "DMA_KICK", "DMA_DONE",  "MODE",
                                          "DMA_SCHED", "ENQ",         "DEQ"};
    return kind < sizeof k_names / sizeof k_names[0] ? k_names[kind] : "NONE";
}

const char* event_ring_mode_name(uint32_t mode) {
    switch (mode) {
    case 1: return "STATIC";
    case 2: return "NATIVE_OVERLAY";
    case 3: return "INTERP";
    default: return "UNKNOWN";
    }
}

void event_ring_record_aux(int kind, uint32_t detail, uint32_t aux) {
    // Taken before the push, so seq is the total as it stood without this entry.
    const uint64_t seq = trace_ring_total(s_ring);
    EventRingEntry& e = trace_ring_push(s_ring);
    e.seq = seq;
    e.cycle = diag_cycle_count();
    e.pc = g_debug_last_store_pc;
    e.func = g_debug_current_func_addr;
    e.ovl = diag_overlay_inprogress();
    e.istat = diag_i_stat();
    e.imask = diag_i_mask();
    e.aux = aux;
    e.kind = static_cast<uint16_t>(kind);
    // Overlay code takes precedence: mode is 2 whenever ovl is not 0, even if the interpreter is
    // active as well.
    e.mode = e.ovl ? 2 : (diag_interp_active() ? 3 : 1);
    // The low 8 bits alone are kept, so 0x123 is stored as 0x23; a wider value belongs in aux.
    e.detail = static_cast<uint8_t>(detail);
}

void event_ring_record(int kind, uint32_t detail) { event_ring_record_aux(kind, detail, 0); }

uint64_t event_ring_total() { return trace_ring_total(s_ring); }

void event_ring_clear() { trace_ring_clear(s_ring); }

static int format_entry(char* out, size_t size, const EventRingEntry& e) {
    int n = std::snprintf(out, size,
                          "{\"seq\":%llu,\"cycle\":%llu,\"kind\":\"%s\",\"mode\":\"%s\",\"pc\":\"0x%08X\","
                          "\"func\":\"0x%08X\",\"ovl\":\"0x%08X\",\"istat\":\"0x%08X\",\"imask\":\"0x%08X\","
                          "\"detail\":%u,\"aux\":\"0x%08X\"}",
                          static_cast<unsigned long long>(e.seq), static_cast<unsigned long long>(e.cycle),
                          event_ring_kind_name(e.kind), event_ring_mode_name(e.mode), e.pc, e.func, e.ovl, e.istat,
                          e.imask, static_cast<unsigned>(e.detail), e.aux);
    // snprintf returns the length it wanted, not what it stored. Clamping to size - 1 lets callers
    // advance by the result without passing the buffer's end.
    return n < 0 ? 0 : (static_cast<size_t>(n) >= size ? static_cast<int>(size - 1) : n);
}

int event_ring_dump_file(const char* path) {
    if (!path) path = "event_ring.json";
    const uint64_t first = trace_ring_oldest(s_ring);
    const uint64_t total = trace_ring_total(s_ring);
    std::string text = "[";
    // 240 bytes an entry is just a reservation, about 15.7 million bytes for a full ring; the
    // string still grows if the entries run longer.
    text.reserve(static_cast<size_t>(total - first) * 240 + 4);
    char line[512];
    trace_ring_each(s_ring, first, total, [&](uint64_t s, const EventRingEntry& e) {
        if (s != first) text += ",\n";
        text.append(line, static_cast<size_t>(format_entry(line, sizeof line, e)));
        return true;
    });
    text += "]\n";
    if (!platform_write_file_atomic(path, text.data(), text.size())) {
        platform_say_not_written("event ring", path, errno);
        return -1;
    }
    return static_cast<int>(total - first);
}

int event_ring_dump_json(char* buffer, size_t size, int n) {
    // The opening text below takes at most 40 characters, even with a 20-digit total, so 64 bytes
    // always hold it.
    if (!buffer || size < 64) return 0;
    if (n <= 0) n = 256;
    uint64_t want = static_cast<uint64_t>(n);
    if (want > k_event_ring_size) want = k_event_ring_size;
    const uint64_t total = trace_ring_total(s_ring);
    // With total 300 and want 256 the walk covers 44 to 299.
    const uint64_t first = total > want ? total - want : 0;
    int len = std::snprintf(buffer, size, "{\"total\":%llu,\"events\":[", static_cast<unsigned long long>(total));
    size_t pos = static_cast<size_t>(len);
    // Room is kept for the closing text and one entry at every step.
    const size_t stop = size > 600 ? size - 600 : 0;
    trace_ring_each(s_ring, first, total, [&](uint64_t s, const EventRingEntry& e) {
        // A size of 600 or less makes stop 0, which leaves the event list empty.
        if (pos >= stop) return false;
        if (s != first) buffer[pos++] = ',';
        pos += static_cast<size_t>(format_entry(buffer + pos, size - pos, e));
        return true;
    });
    // Leaves three bytes for the brackets and the NUL; the returned length leaves out the NUL.
    if (pos + 3 > size) pos = size - 3;
    std::memcpy(buffer + pos, "]}", 3);
    return static_cast<int>(pos + 2);
}
