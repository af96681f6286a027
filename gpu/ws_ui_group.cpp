/*
 * Normally tests every pair of rectangles, merges joined ones in a union-find forest, then anchors
 * each item by its whole group's horizontal extent. Joining is transitive, so a chain of near
 * neighbours becomes one group.
 */
#include "gpu/ws_ui_group.h"

#include <cstddef>
#include <cstdint>
#include <new>

#include "gpu/gpu_ws.h"

namespace {

constexpr int32_t k_join_gap = 24, k_row_gap = 4;

int32_t gap(int32_t a, int32_t a_len, int32_t b, int32_t b_len) {
    if (b - (a + a_len) > 0) return b - (a + a_len);
    if (a - (b + b_len) > 0) return a - (b + b_len);
    return 0;
}

// With overlapping columns a shared key joins at any vertical distance; side by side it still
// needs the horizontal limit.
bool joins(const WsUiGroupItem& a, const WsUiGroupItem& b, bool consecutive) {
    const bool overlap = a.x < b.x + b.w && b.x < a.x + a.w;
    const int32_t vgap = gap(a.y, a.h, b.y, b.h);
    if (overlap) return vgap <= k_row_gap || a.key == b.key;
    const int32_t hgap = gap(a.x, a.w, b.x, b.w);
    if (a.key == b.key) return hgap <= k_join_gap;
    // Different keys side by side join only as list neighbours, so the caller's item order
    // matters.
    return consecutive && hgap <= k_join_gap && vgap <= k_row_gap;
}

int find_root(int32_t* parent, int i) {
    while (parent[i] != i) {
        parent[i] = parent[parent[i]];
        i = parent[i];
    }
    return i;
}

}  // namespace

int32_t ws_ui_anchor_for_bounds(int32_t x, int32_t w, int32_t W) {
    // Six times the centre, so thirds compare without division: for W 320, x 90 and w 20 give 600,
    // below 640, hence 0. A centre exactly on a third goes to the middle.
    const int64_t t = 6 * static_cast<int64_t>(x) + 3 * static_cast<int64_t>(w);
    if (t < 2 * static_cast<int64_t>(W)) return 0;
    if (t > 4 * static_cast<int64_t>(W)) return W;
    return W / 2;
}

void ws_ui_group_assign(WsUiGroupItem* items, int count, int W, int dense) {
    if (items == nullptr || count <= 0 || W <= 0) return;
    if (dense) {
        for (int i = 0; i < count; i++) items[i].anchor = W / 2, items[i].group = i;
        return;
    }
    // One block: the parent of each item, then its group's left and right edge.
    const size_t n = static_cast<size_t>(count);
    int32_t* parent = new (std::nothrow) int32_t[3 * n];
    if (parent == nullptr) {
        // Without scratch memory each item stands alone, anchored by its own bounds.
        for (int i = 0; i < count; i++) {
            items[i].group = i;
            items[i].anchor = ws_ui_anchor_for_bounds(items[i].x, items[i].w, W);
        }
        return;
    }
    int32_t *lo = parent + n, *hi = parent + 2 * n;
    for (int i = 0; i < count; i++) parent[i] = i;
    for (int a = 0; a < count; a++) {
        for (int b = a + 1; b < count; b++) {
            if (!joins(items[a], items[b], b == a + 1)) continue;
            const int ra = find_root(parent, a), rb = find_root(parent, b);
            // The root need not be the lowest index: joining 0 with 2, then 1 with 2, leaves 1 as
            // root.
            if (ra != rb) parent[rb] = ra;
        }
    }
    for (int i = 0; i < count; i++) lo[i] = INT32_MAX, hi[i] = INT32_MIN;
    for (int i = 0; i < count; i++) {
        const int r = items[i].group = find_root(parent, i);
        if (items[i].x < lo[r]) lo[r] = items[i].x;
        if (items[i].x + items[i].w > hi[r]) hi[r] = items[i].x + items[i].w;
    }
    for (int i = 0; i < count; i++) {
        const int r = items[i].group;
        items[i].anchor = ws_ui_anchor_for_bounds(lo[r], hi[r] - lo[r], W);
    }
    delete[] parent;
}
