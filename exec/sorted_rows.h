// Lookup in a table of rows sorted by a 32-bit key (keys unique), with a small
// memo of recent answers: the dispatcher asks for the same few hundred
// addresses all the time. A remembered position is proved against the table
// before it is used (the row there has the key, or the key falls between the
// two rows around it), so a changed, shorter or different table is searched
// again instead of getting a stale answer.
#pragma once
#include <cstdint>

enum : uint32_t { SORTED_ROW_MEMO_SLOTS = 256 };

struct SortedRowMemo {
    uint32_t key;
    uint32_t pos_plus_1;  // 0: empty; else the row with the key, or where it would go
};

template <class Row, class KeyOf>
inline const Row* sorted_rows_find(const Row* rows, uint32_t count, uint32_t key, KeyOf key_of,
                                   SortedRowMemo* memo) {
    SortedRowMemo& m = memo[(key >> 2) & (SORTED_ROW_MEMO_SLOTS - 1)];
    if (m.pos_plus_1 && m.key == key) {
        const uint32_t pos = m.pos_plus_1 - 1;
        if (pos < count && key_of(rows[pos]) == key) return &rows[pos];
        const bool above_all_before = pos == 0 || (pos <= count && key_of(rows[pos - 1]) < key);
        const bool below_all_after = pos == count || (pos < count && key_of(rows[pos]) > key);
        if (above_all_before && below_all_after) return nullptr;
    }
    uint32_t lo = 0, hi = count;  // [lo, hi)
    const Row* found = nullptr;
    while (lo < hi) {
        const uint32_t mid = lo + (hi - lo) / 2;
        const uint32_t k = key_of(rows[mid]);
        if (k == key) {
            found = &rows[mid];
            lo = mid;
            break;
        }
        if (k < key)
            lo = mid + 1;
        else
            hi = mid;
    }
    m.key = key;
    m.pos_plus_1 = lo + 1;
    return found;
}
