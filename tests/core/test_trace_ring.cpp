// The trace-ring helper every diagnostics ring is built on: sequence numbers,
// what is still held after the ring wraps, and the readers' windows.
#include <gtest/gtest.h>

#include <sys/mman.h>

#include <thread>
#include <vector>

#include "core/trace_ring.h"

namespace {

struct Entry {
    uint64_t seq;
    uint32_t value;
};

TraceRing<Entry, 8> s_ring;  // static storage: starts empty without any clearing

void record(uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) {
        const uint64_t seq = trace_ring_total(s_ring);
        trace_ring_push(s_ring) = Entry{seq, static_cast<uint32_t>(seq * 10)};
    }
}

TEST(TraceRing, SequenceSlotsAndWhatIsStillHeld) {
    trace_ring_clear(s_ring);
    EXPECT_EQ(trace_ring_total(s_ring), 0u);
    EXPECT_EQ(trace_ring_newest(s_ring), nullptr);
    EXPECT_EQ(trace_ring_at(s_ring, 0), nullptr);

    record(5);
    EXPECT_EQ(trace_ring_held(s_ring), 5u);
    EXPECT_EQ(trace_ring_oldest(s_ring), 0u);
    record(6);  // 11 recorded, the newest 8 held: 3..10
    EXPECT_EQ(trace_ring_total(s_ring), 11u);
    EXPECT_EQ(trace_ring_held(s_ring), 8u);
    EXPECT_EQ(trace_ring_oldest(s_ring), 3u);
    EXPECT_EQ(trace_ring_at(s_ring, 2), nullptr);  // overwritten
    EXPECT_EQ(trace_ring_at(s_ring, 11), nullptr);  // not yet recorded
    ASSERT_NE(trace_ring_at(s_ring, 3), nullptr);
    EXPECT_EQ(trace_ring_at(s_ring, 3)->value, 30u);
    EXPECT_EQ(trace_ring_newest(s_ring)->seq, 10u);
    EXPECT_EQ(&trace_ring_slots(s_ring)[10 & 7], trace_ring_at(s_ring, 10));  // slot = sequence masked
    EXPECT_EQ(trace_ring_put(s_ring, Entry{11, 110}), 11u);

    // Clearing only forgets; wiping also zeroes the slots readers may be handed.
    trace_ring_clear(s_ring);
    EXPECT_EQ(trace_ring_at(s_ring, 3), nullptr);
    EXPECT_EQ(trace_ring_slots(s_ring)[4].value, 40u);
    trace_ring_wipe(s_ring);
    EXPECT_EQ(trace_ring_slots(s_ring)[4].value, 0u);
}

// A wipe zeroes only the slots some total reached, so it must remember what a
// clear forgot: six entries, a clear, two more, then the wipe.
TEST(TraceRing, WipeZeroesSlotsWrittenBeforeAClear) {
    trace_ring_wipe(s_ring);
    record(6);
    trace_ring_clear(s_ring);
    record(2);
    trace_ring_wipe(s_ring);
    for (uint32_t i = 0; i < 8; ++i) EXPECT_EQ(trace_ring_slots(s_ring)[i].value, 0u) << "slot " << i;
    record(11);  // wrapped: every slot
    trace_ring_wipe(s_ring);
    for (uint32_t i = 0; i < 8; ++i) EXPECT_EQ(trace_ring_slots(s_ring)[i].seq, 0u) << "slot " << i;
}

TEST(TraceRing, ReadersCopyWindowsOldestFirst) {
    trace_ring_clear(s_ring);
    record(11);
    struct Case {
        uint64_t from, to;
        uint32_t max;
        std::vector<uint64_t> seqs;
    };
    const Case cases[] = {
        {0, 100, 100, {3, 4, 5, 6, 7, 8, 9, 10}},  // clipped to what is held
        {5, 7, 100, {5, 6}},
        {4, 100, 2, {4, 5}},  // at most max
        {20, 30, 100, {}},
    };
    for (const Case& c : cases) {
        Entry out[16];
        const uint32_t n = trace_ring_copy(s_ring, c.from, c.to, out, c.max);
        std::vector<uint64_t> got;
        for (uint32_t i = 0; i < n; ++i) got.push_back(out[i].seq);
        EXPECT_EQ(got, c.seqs) << c.from << ".." << c.to;
    }
    Entry last[16];
    ASSERT_EQ(trace_ring_copy_last(s_ring, last, 3), 3u);
    EXPECT_EQ(last[0].seq, 8u);
    EXPECT_EQ(last[2].seq, 10u);

    // A visitor may stop early, as a reader with a filter and a limit does.
    std::vector<uint64_t> even;
    trace_ring_each(s_ring, 0, 100, [&](uint64_t seq, const Entry&) {
        if (seq % 2 == 0) even.push_back(seq);
        return even.size() < 2;
    });
    EXPECT_EQ(even, (std::vector<uint64_t>{4, 6}));
}

// A ring holds no slots until its first entry: every reader, a clear and a
// wipe leave it without; the first entry maps them and later entries read
// back as in any ring. 4 Mi entries: 64 MiB that a ring never written must
// not cost.
TraceRing<Entry, 1u << 22> s_large;

TEST(TraceRing, SlotsAreMappedByTheFirstEntryOnly) {
    Entry out[4];
    EXPECT_EQ(trace_ring_held(s_large), 0u);
    EXPECT_EQ(trace_ring_at(s_large, 0), nullptr);
    EXPECT_EQ(trace_ring_newest(s_large), nullptr);
    EXPECT_EQ(trace_ring_copy_last(s_large, out, 4), 0u);
    trace_ring_each(s_large, 0, 100, [](uint64_t, const Entry&) {
        ADD_FAILURE() << "an empty ring visited an entry";
        return true;
    });
    trace_ring_clear(s_large);
    trace_ring_wipe(s_large);
    EXPECT_FALSE(trace_ring_is_armed(s_large));

    EXPECT_EQ(trace_ring_put(s_large, Entry{0, 7}), 0u);
    ASSERT_TRUE(trace_ring_is_armed(s_large));
    trace_ring_push(s_large) = Entry{1, 9};
    ASSERT_EQ(trace_ring_copy_last(s_large, out, 4), 2u);
    EXPECT_EQ(out[0].value, 7u);
    EXPECT_EQ(out[1].value, 9u);
    trace_ring_wipe(s_large);  // keeps the slots, zeroed
    EXPECT_TRUE(trace_ring_is_armed(s_large));
    EXPECT_EQ(trace_ring_slots(s_large)[1].value, 0u);
}

// Pages of [p, p + bytes) that are resident.
size_t resident_pages(const void* p, size_t bytes) {
    const size_t page = 4096;
    std::vector<unsigned char> v((bytes + page - 1) / page);
    if (mincore(const_cast<void*>(p), bytes, v.data()) != 0) return 0;
    size_t n = 0;
    for (unsigned char c : v) n += c & 1u;
    return n;
}

// A writer crossing into pages it never wrote finds them committed a stretch
// ahead (one system call instead of a fault per page), entries already held
// keep their values, and a ring that records little commits little. A writer
// that still fills stretches after the first half minute of play has the rest
// of its ring committed in one step, so a long session does not grow frame by
// frame; before that (short runs) it goes on a stretch at a time.
TEST(TraceRing, WritersCommitTheirPagesAStretchAhead) {
    static TraceRing<Entry, 1u << 20> ring;  // 16 MiB of slots
    const uint64_t frame_before = s_frame_count;
    const size_t ring_bytes = size_t{1} << 24, stretch_entries = k_trace_commit_stretch / sizeof(Entry);
    s_frame_count = k_trace_commit_whole_after_frame - 1;
    for (uint64_t i = 0; i < 2 * stretch_entries + 1; ++i)
        trace_ring_push(ring) = Entry{i, static_cast<uint32_t>(i + 1)};
    const Entry* slots = trace_ring_slots(ring);
    ASSERT_NE(slots, nullptr);
    EXPECT_EQ(resident_pages(slots, ring_bytes), 3 * k_trace_commit_stretch / 4096)
        << "early in a run the entry past two stretches committed the third one only";
    s_frame_count = k_trace_commit_whole_after_frame;
    for (uint64_t i = 2 * stretch_entries + 1; i < 3 * stretch_entries; ++i)
        trace_ring_push(ring) = Entry{i, static_cast<uint32_t>(i + 1)};
    EXPECT_EQ(resident_pages(slots, ring_bytes), 3 * k_trace_commit_stretch / 4096) << "within committed pages";
    trace_ring_push(ring) = Entry{3 * stretch_entries, static_cast<uint32_t>(3 * stretch_entries + 1)};
    EXPECT_EQ(resident_pages(slots, ring_bytes), ring_bytes / 4096) << "later the next stretch commits the whole ring";
    for (uint64_t i = 0; i <= 3 * stretch_entries; i += stretch_entries / 4)
        EXPECT_EQ(trace_ring_at(ring, i)->value, i + 1);
    // Wrapping around writes into committed pages only.
    for (uint64_t i = 3 * stretch_entries + 1; i < (1u << 20) + 8; ++i) trace_ring_push(ring) = Entry{i, 0};
    EXPECT_EQ(trace_ring_at(ring, (1u << 20) + 7)->seq, (1u << 20) + 7);
    EXPECT_EQ(resident_pages(slots, ring_bytes), ring_bytes / 4096);
    s_frame_count = frame_before;
}

// A ring given a few entries commits one page; the stretch grows with the
// pages the writer fills, so a long run still commits a stretch at a time.
TEST(TraceRing, FewEntriesCommitOnePage) {
    static TraceRing<Entry, 1u << 20> ring;
    for (uint32_t i = 0; i < 3; ++i) trace_ring_push(ring) = Entry{i, i};
    const Entry* slots = trace_ring_slots(ring);
    ASSERT_NE(slots, nullptr);
    EXPECT_EQ(resident_pages(slots, k_trace_commit_stretch), 1u);
    EXPECT_EQ(trace_commit_stretch_after(0), k_trace_commit_first);
    EXPECT_EQ(trace_commit_stretch_after(3 * k_trace_commit_first), 4 * k_trace_commit_first);
    EXPECT_EQ(trace_commit_stretch_after(size_t{1} << 30), k_trace_commit_stretch);
}

// Readers handed the slots themselves may read any of them: they get zeroes.
TEST(TraceRing, HandingOutTheSlotsArmsTheRing) {
    static TraceRing<Entry, 1u << 16> ring;
    ASSERT_FALSE(trace_ring_is_armed(ring));
    const Entry* slots = trace_ring_slots(ring);
    ASSERT_NE(slots, nullptr);
    EXPECT_EQ(slots[(1u << 16) - 1].value, 0u);
    EXPECT_EQ(trace_ring_held(ring), 0u);
    EXPECT_EQ(trace_ring_arm(ring), 1);
    EXPECT_EQ(trace_ring_slots(ring), slots);  // one mapping for the ring's life
}

// A writer thread and the main thread may give a buffer its first entry at once.
TEST(TraceStorage, ThreadsArmingAtOnceShareOneMapping) {
    for (int round = 0; round < 8; ++round) {
        static TraceStorage<uint32_t, 4096> storages[8];
        TraceStorage<uint32_t, 4096>& s = storages[round];
        uint32_t* seen[4] = {};
        std::thread threads[4];
        for (int t = 0; t < 4; ++t) threads[t] = std::thread([&, t] { seen[t] = trace_storage_writable(s); });
        for (std::thread& t : threads) t.join();
        ASSERT_NE(seen[0], nullptr);
        for (uint32_t* p : seen) EXPECT_EQ(p, seen[0]) << "round " << round;
        EXPECT_EQ(trace_storage_get(s), seen[0]);
    }
}

}  // namespace
