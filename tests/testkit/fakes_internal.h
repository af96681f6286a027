// Used by the fake libraries only.
#pragma once
#include <cstdint>
#include <deque>

#include "tests/testkit/fakes.h"

// Each fake registers the function that restores its controls and globals, so
// fakes_reset() covers exactly the fakes linked.
struct FakeResetRegistration {
    explicit FakeResetRegistration(void (*reset)());
};

// Counts a scripted next-event distance down by n cycles; returns 1 when the
// event falls due (the distance then becomes FAKE_NO_EVENT).
inline int fake_event_elapse(uint32_t& distance, uint32_t n) {
    if (distance == FAKE_NO_EVENT) return 0;
    if (n < distance) {
        distance -= n;
        return 0;
    }
    distance = FAKE_NO_EVENT;
    return 1;
}

// Distance answered to a scheduler asking with an I_MASK selection.
inline uint32_t fake_event_distance(uint32_t distance, uint32_t mask, uint32_t line) {
    return (mask >> line) & 1 ? distance : FAKE_NO_EVENT;
}

// Next scripted word of a queue, 0 when it is empty.
inline uint32_t fake_pop(std::deque<uint32_t>& queue) {
    if (queue.empty()) return 0;
    uint32_t word = queue.front();
    queue.pop_front();
    return word;
}

// A pointer argument as the spy log keeps it.
inline uint64_t fake_ptr(const void* p) { return reinterpret_cast<uintptr_t>(p); }
