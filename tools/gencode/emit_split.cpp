#include <algorithm>
#include <cstdint>

#include "tools/gencode/emit.h"

namespace gencode {
namespace {

// g++'s time at -O3 on one generated function, fitted on the demo's: linear
// in its length with a square term that takes over from about 88,000 bytes.
uint64_t piece_cost(const std::string& piece) {
    uint64_t n = piece.size();
    return n + n * n / 88000 + 1;
}

// Runs of consecutive costs, each at most `limit`, taken greedily: how many.
size_t runs_within(const std::vector<uint64_t>& costs, uint64_t limit) {
    size_t runs = 0;
    uint64_t run = 0;
    for (uint64_t c : costs) {
        if (runs == 0 || run + c > limit) {
            runs++;
            run = 0;
        }
        run += c;
    }
    return runs;
}

}  // namespace

std::vector<std::string> split_full(const Emitted& e, size_t parts) {
    if (parts == 0) parts = 1;
    std::vector<uint64_t> costs;
    uint64_t lo = 0, hi = 0;
    for (const std::string& piece : e.pieces) {
        costs.push_back(piece_cost(piece));
        lo = std::max(lo, costs.back());
        hi += costs.back();
    }
    // The smallest limit on a source's cost that the pieces fit in `parts` runs.
    while (lo < hi) {
        uint64_t mid = lo + (hi - lo) / 2;
        if (runs_within(costs, mid) <= parts) hi = mid;
        else lo = mid + 1;
    }
    std::vector<std::string> runs(parts, e.opening);
    std::vector<uint64_t> run_costs(parts, 0);
    size_t at = 0;
    for (size_t i = 0; i < e.pieces.size(); i++) {
        if (run_costs[at] > 0 && run_costs[at] + costs[i] > lo) at++;
        run_costs[at] += costs[i];
        runs[at] += e.pieces[i];
    }
    // The costliest first: a build that starts its jobs in the order of their
    // sources starts the longest one first.
    std::vector<size_t> order(parts);
    for (size_t i = 0; i < parts; i++) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return run_costs[a] > run_costs[b]; });
    std::vector<std::string> out;
    for (size_t i : order) out.push_back(std::move(runs[i]));
    return out;
}

}  // namespace gencode
