// The functions entered most often lately, as "freeze_check" shows them: at
// most 16 buckets of (function, entries) over a window of the newest entries.
#pragma once
#include <cstdint>

struct RecentFuncBucket {
    uint32_t func, count;
};
constexpr uint32_t k_recent_func_buckets = 16;

struct RecentFuncHistogram {
    RecentFuncBucket buckets[k_recent_func_buckets];
    uint32_t used;
    uint32_t min, max;  // unsigned bounds of every function seen (0 when none)
    uint64_t total;     // entries looked at
};

// funcs[0..n-1], oldest first. A function without a bucket takes a free one;
// with all taken it replaces the first bucket of the smallest count when that
// count is at most 1, else it is dropped. The buckets end sorted by count,
// highest first, equal counts in their order of creation.
void recent_func_histogram(RecentFuncHistogram* h, const uint32_t* funcs, uint64_t n);
