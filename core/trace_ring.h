// Trace rings: the newest N entries of an event stream, kept for the
// diagnostics readers. N is a power of two; every entry gets a 64-bit sequence
// number that only grows (until the ring is cleared), and sequence s lives in
// slot s & (N - 1). Readers ask by sequence and report the total and the
// entries still held.
//
// A ring costs nothing until it records: the slots are mapped when the first
// entry goes in (or when trace_ring_arm asks for them ahead, for a writer that
// must not map), as zero pages that are committed only where they are written.
// A ring in static storage is a few words and starts empty without any
// clearing. Readers never map (a ring without slots reads as empty), so a
// crash report may read any ring from a signal handler; only
// trace_ring_slots, which hands out the slots themselves, maps them.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "core/frame_counters.h"
#include "platform/page_map.h"

// Slot storage mapped on first use: the one way to keep a large diagnostics
// buffer that may never be written. Two threads arming at once agree on one
// mapping; the storage stays until the process ends.
template <typename T, size_t N>
struct TraceStorage {
    static_assert(std::is_trivially_copyable_v<T>, "trace entries are plain records");
    T* p = nullptr;
    size_t ready = 0;  // bytes from the start committed ahead of the writer

    constexpr TraceStorage() = default;
    TraceStorage(const TraceStorage&) = delete;  // two owners of one mapping
    TraceStorage& operator=(const TraceStorage&) = delete;
};

// The slots, or null while the storage was never armed.
template <typename T, size_t N>
T* trace_storage_get(const TraceStorage<T, N>& s) {
    return __atomic_load_n(&s.p, __ATOMIC_ACQUIRE);
}

// Maps the slots (zeroed) unless they are mapped; null when the system refuses.
template <typename T, size_t N>
[[gnu::noinline, gnu::cold]] T* trace_storage_arm(TraceStorage<T, N>& s) {
    T* have = trace_storage_get(s);
    if (have) return have;
    T* fresh = static_cast<T*>(platform_pages_map(N * sizeof(T)));
    if (!fresh) return nullptr;
    if (!__atomic_compare_exchange_n(&s.p, &have, fresh, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE)) {
        platform_pages_unmap(fresh, N * sizeof(T));  // another thread mapped first
        return have;
    }
    return fresh;
}

// The slots for a writer: mapped on the first call.
template <typename T, size_t N>
T* trace_storage_writable(TraceStorage<T, N>& s) {
    T* p = __atomic_load_n(&s.p, __ATOMIC_RELAXED);
    if (__builtin_expect(p != nullptr, 1)) return p;
    return trace_storage_arm(s);
}

// Writers fill storage from its start: committing it a stretch ahead costs one
// system call where each page's first write would fault on its own. The
// stretch grows with what the writer has filled, from one page up to
// k_trace_commit_stretch: a ring that records a few entries (every start-up
// writes some into a dozen rings) commits one page, not a whole stretch.
// A writer that still fills whole stretches after the first half minute of
// play is one that records all through play (a byte, an interrupt or an audio
// event every frame): the rest of its storage is committed then, at once, so
// that the process does not take a few more pages every frame for the hours
// the ring needs to wrap. Short runs (the runner, the tests) commit as they go.
constexpr size_t k_trace_commit_stretch = size_t{64} << 10;
constexpr size_t k_trace_commit_first = size_t{4} << 10;
constexpr uint64_t k_trace_commit_whole_after_frame = 1800;

// The stretch for storage committed up to `from`.
constexpr size_t trace_commit_stretch_after(size_t from) {
    size_t stretch = k_trace_commit_first;
    while (stretch < from && stretch < k_trace_commit_stretch) stretch *= 2;
    return stretch;
}

template <typename T, size_t N>
[[gnu::noinline, gnu::cold]] void trace_storage_commit_to(TraceStorage<T, N>& s, T* p, size_t end) {
    const size_t from = __atomic_load_n(&s.ready, __ATOMIC_RELAXED);
    if (end <= from) return;
    const size_t stretch = trace_commit_stretch_after(from);
    const bool whole = from >= k_trace_commit_stretch &&
                       __atomic_load_n(&s_frame_count, __ATOMIC_RELAXED) >= k_trace_commit_whole_after_frame;
    size_t to = whole ? N * sizeof(T) : (end + stretch - 1) / stretch * stretch;
    if (to > N * sizeof(T)) to = N * sizeof(T);
    platform_pages_commit(reinterpret_cast<char*>(p) + from, to - from);
    __atomic_store_n(&s.ready, to, __ATOMIC_RELAXED);
}

// Before a write into the slots p of s that ends at byte `end`.
template <typename T, size_t N>
inline void trace_storage_will_write(TraceStorage<T, N>& s, T* p, size_t end) {
    if (__builtin_expect(end > __atomic_load_n(&s.ready, __ATOMIC_RELAXED), 0)) trace_storage_commit_to(s, p, end);
}

template <typename T, uint32_t N>
struct TraceRing {
    static_assert(N > 0 && (N & (N - 1)) == 0, "a trace ring's capacity is a power of two");
    uint64_t total = 0;    // entries ever recorded
    uint64_t written = 0;  // the highest total a clear has forgotten since the last wipe
    TraceStorage<T, N> slot;

    constexpr TraceRing() = default;
};

// Maps the ring's slots now, for a writer that must not map (a signal handler,
// a real-time thread). Returns 0 when the system refused them.
template <typename T, uint32_t N>
int trace_ring_arm(TraceRing<T, N>& r) {
    return trace_storage_arm(r.slot) != nullptr;
}

// Whether the ring holds slots: a ring never armed and never written has none.
template <typename T, uint32_t N>
bool trace_ring_is_armed(const TraceRing<T, N>& r) {
    return trace_storage_get(r.slot) != nullptr;
}

// The slots for a writer; maps them on the first entry. When the system
// refuses, the entry goes to a scratch record and is not counted.
template <typename T, uint32_t N>
T* trace_ring_writable(TraceRing<T, N>& r) {
    return trace_storage_writable(r.slot);
}

template <typename T>
T& trace_ring_scratch() {
    static T s_scratch;
    return s_scratch;
}

// The slot of the next entry, which takes sequence number total (before the call).
template <typename T, uint32_t N>
T& trace_ring_push(TraceRing<T, N>& r) {
    T* s = trace_ring_writable(r);
    if (!s) return trace_ring_scratch<T>();
    const uint32_t i = static_cast<uint32_t>(r.total++ & (N - 1));
    trace_storage_will_write(r.slot, s, (size_t{i} + 1) * sizeof(T));
    return s[i];
}

// Records a copy of e; returns its sequence number.
template <typename T, uint32_t N>
uint64_t trace_ring_put(TraceRing<T, N>& r, const T& e) {
    T* s = trace_ring_writable(r);
    const uint64_t seq = r.total;
    if (!s) return seq;
    r.total = seq + 1;
    const uint32_t i = static_cast<uint32_t>(seq & (N - 1));
    trace_storage_will_write(r.slot, s, (size_t{i} + 1) * sizeof(T));
    s[i] = e;
    return seq;
}

template <typename T, uint32_t N>
uint64_t trace_ring_total(const TraceRing<T, N>& r) {
    return r.total;
}

// Entries still held: the newest min(total, N).
template <typename T, uint32_t N>
uint64_t trace_ring_held(const TraceRing<T, N>& r) {
    if (!trace_ring_is_armed(r)) return 0;
    return r.total < N ? r.total : N;
}

// The sequence number of the oldest entry still held.
template <typename T, uint32_t N>
uint64_t trace_ring_oldest(const TraceRing<T, N>& r) {
    return r.total - trace_ring_held(r);
}

// The entry with sequence seq; null when it was never recorded or is overwritten.
template <typename T, uint32_t N>
T* trace_ring_at(TraceRing<T, N>& r, uint64_t seq) {
    T* s = trace_storage_get(r.slot);
    if (!s || seq >= r.total || r.total - seq > N) return nullptr;
    return &s[seq & (N - 1)];
}
template <typename T, uint32_t N>
const T* trace_ring_at(const TraceRing<T, N>& r, uint64_t seq) {
    return trace_ring_at(const_cast<TraceRing<T, N>&>(r), seq);
}

// The newest entry; null while the ring is empty.
template <typename T, uint32_t N>
T* trace_ring_newest(TraceRing<T, N>& r) {
    T* s = trace_storage_get(r.slot);
    return s && r.total ? &s[(r.total - 1) & (N - 1)] : nullptr;
}
template <typename T, uint32_t N>
const T* trace_ring_newest(const TraceRing<T, N>& r) {
    return trace_ring_newest(const_cast<TraceRing<T, N>&>(r));
}

// Calls f(seq, entry) for the held entries with from <= seq < to, oldest
// first, until f returns false.
template <typename T, uint32_t N, typename F>
void trace_ring_each(const TraceRing<T, N>& r, uint64_t from, uint64_t to, F&& f) {
    const T* s = trace_storage_get(r.slot);
    if (!s) return;
    const uint64_t oldest = trace_ring_oldest(r);
    if (from < oldest) from = oldest;
    if (to > r.total) to = r.total;
    for (uint64_t seq = from; seq < to; ++seq)
        if (!f(seq, s[seq & (N - 1)])) return;
}

// Copies at most max held entries with from <= seq < to, oldest first;
// returns the number copied.
template <typename T, uint32_t N>
uint32_t trace_ring_copy(const TraceRing<T, N>& r, uint64_t from, uint64_t to, T* out, uint32_t max) {
    uint32_t n = 0;
    trace_ring_each(r, from, to, [&](uint64_t, const T& e) {
        if (n >= max) return false;
        out[n++] = e;
        return true;
    });
    return n;
}

// Copies the newest entries, at most max, oldest first; returns the number copied.
template <typename T, uint32_t N>
uint32_t trace_ring_copy_last(const TraceRing<T, N>& r, T* out, uint32_t max) {
    const uint64_t held = trace_ring_held(r);
    const uint64_t n = held < max ? held : max;
    return trace_ring_copy(r, r.total - n, r.total, out, max);
}

// The slots themselves, for readers that take sequence s from slot s & (N - 1)
// and may read any of the N: a ring without slots is armed here, so that they
// read zeroes (pages only read cost nothing). Null when the system refused.
template <typename T, uint32_t N>
const T* trace_ring_slots(TraceRing<T, N>& r) {
    return trace_storage_arm(r.slot);
}

// Forgets every entry. Only the total goes back to 0: no reader looks at a
// slot at or past the total, so the slots are left as they are.
template <typename T, uint32_t N>
void trace_ring_clear(TraceRing<T, N>& r) {
    if (r.total > r.written) r.written = r.total;
    r.total = 0;
}

// Forgets every entry and zeroes the slots too, for readers that are handed
// the slots themselves.
template <typename T, uint32_t N>
void trace_ring_wipe(TraceRing<T, N>& r) {
    // Sequence s went to slot s & (N - 1), so only the first slots up to the
    // highest total can hold anything: a ring never written is not touched
    // (large rings in static storage stay untouched pages).
    const uint64_t reached = r.total > r.written ? r.total : r.written;
    const uint64_t dirty = reached < N ? reached : N;
    r.total = 0;
    r.written = 0;
    T* s = trace_storage_get(r.slot);
    if (s) std::memset(static_cast<void*>(s), 0, dirty * sizeof(T));
}
