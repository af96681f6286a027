/*
 * Takes one pass over the window and sorts at the end. The bounds and the total are exact, but a
 * bucket's count can fall short, since a function that was dropped or replaced loses the entries
 * counted so far.
 */
#include "diag/recent_funcs.h"

#include <algorithm>

void recent_func_histogram(RecentFuncHistogram* h, const uint32_t* funcs, uint64_t n) {
    *h = RecentFuncHistogram{};
    h->total = n;
    if (n == 0) return;
    h->min = h->max = funcs[0];
    for (uint64_t i = 0; i < n; ++i) {
        const uint32_t f = funcs[i];
        h->min = std::min(h->min, f);
        h->max = std::max(h->max, f);
        RecentFuncBucket* b = std::find_if(h->buckets, h->buckets + h->used,
                                           [f](const RecentFuncBucket& x) { return x.func == f; });
        if (b != h->buckets + h->used) {
            ++b->count;
        } else if (h->used < k_recent_func_buckets) {
            h->buckets[h->used++] = RecentFuncBucket{f, 1};
        } else {
            RecentFuncBucket* low = std::min_element(
                h->buckets, h->buckets + h->used,
                [](const RecentFuncBucket& a, const RecentFuncBucket& c) { return a.count < c.count; });
            // With counts of 2, 1, 1 and so on, a new function takes over the second bucket in
            // place; once the smallest count is 2, it finds no room.
            if (low->count <= 1) *low = RecentFuncBucket{f, 1};
        }
    }
    std::stable_sort(h->buckets, h->buckets + h->used,
                     [](const RecentFuncBucket& a, const RecentFuncBucket& c) { return a.count > c.count; });
}
