// Trace rings: the newest N entries of an event stream, kept for the
// diagnostics readers. N is a power of two; every entry gets a 64-bit sequence
// number that only grows (until the ring is cleared), and sequence s lives in
// slot s & (N - 1). Readers ask by sequence and report the total and the
// entries still held.
//
// The storage is reached only through these functions, never by name, so it
// can become an allocation made on the first entry without touching a call
// site. A ring in static storage starts empty without any clearing.
#pragma once
#include <cstdint>
#include <cstring>
#include <type_traits>

template <typename T, uint32_t N>
struct TraceRing {
    static_assert(N > 0 && (N & (N - 1)) == 0, "a trace ring's capacity is a power of two");
    static_assert(std::is_trivially_copyable_v<T>, "trace entries are plain records");
    uint64_t total;    // entries ever recorded
    uint64_t written;  // the highest total a clear has forgotten since the last wipe
    T slot[N];
};

// The slot of the next entry, which takes sequence number total (before the call).
template <typename T, uint32_t N>
T& trace_ring_push(TraceRing<T, N>& r) {
    return r.slot[r.total++ & (N - 1)];
}

// Records a copy of e; returns its sequence number.
template <typename T, uint32_t N>
uint64_t trace_ring_put(TraceRing<T, N>& r, const T& e) {
    const uint64_t seq = r.total++;
    r.slot[seq & (N - 1)] = e;
    return seq;
}

template <typename T, uint32_t N>
uint64_t trace_ring_total(const TraceRing<T, N>& r) {
    return r.total;
}

// Entries still held: the newest min(total, N).
template <typename T, uint32_t N>
uint64_t trace_ring_held(const TraceRing<T, N>& r) {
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
    if (seq >= r.total || r.total - seq > N) return nullptr;
    return &r.slot[seq & (N - 1)];
}
template <typename T, uint32_t N>
const T* trace_ring_at(const TraceRing<T, N>& r, uint64_t seq) {
    return trace_ring_at(const_cast<TraceRing<T, N>&>(r), seq);
}

// The newest entry; null while the ring is empty.
template <typename T, uint32_t N>
T* trace_ring_newest(TraceRing<T, N>& r) {
    return r.total ? &r.slot[(r.total - 1) & (N - 1)] : nullptr;
}
template <typename T, uint32_t N>
const T* trace_ring_newest(const TraceRing<T, N>& r) {
    return trace_ring_newest(const_cast<TraceRing<T, N>&>(r));
}

// Calls f(seq, entry) for the held entries with from <= seq < to, oldest
// first, until f returns false.
template <typename T, uint32_t N, typename F>
void trace_ring_each(const TraceRing<T, N>& r, uint64_t from, uint64_t to, F&& f) {
    const uint64_t oldest = trace_ring_oldest(r);
    if (from < oldest) from = oldest;
    if (to > r.total) to = r.total;
    for (uint64_t seq = from; seq < to; ++seq)
        if (!f(seq, r.slot[seq & (N - 1)])) return;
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

// The slots themselves, for readers that take sequence s from slot s & (N - 1).
template <typename T, uint32_t N>
const T* trace_ring_slots(const TraceRing<T, N>& r) {
    return r.slot;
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
    std::memset(static_cast<void*>(r.slot), 0, dirty * sizeof(T));
}
