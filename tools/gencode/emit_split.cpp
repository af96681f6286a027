#include <algorithm>
#include <cmath>
#include <cstdint>

#include "tools/gencode/emit.h"

namespace gencode {
namespace {

uint64_t piece_cost(const std::string& piece) {
    double n = static_cast<double>(piece.size());
    return static_cast<uint64_t>(n * std::sqrt(std::sqrt(n))) + 1;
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
    std::vector<std::string> out(parts, e.opening);
    size_t at = 0;
    uint64_t run = 0;
    for (size_t i = 0; i < e.pieces.size(); i++) {
        if (run > 0 && run + costs[i] > lo) {
            at++;
            run = 0;
        }
        run += costs[i];
        out[at] += e.pieces[i];
    }
    return out;
}

}  // namespace gencode
