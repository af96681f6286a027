// Grouping of UI rectangles into elements that move together when squashed.
#pragma once
#include <cstdint>

struct WsUiGroupItem {
    int32_t key;     // family hash (band, CLUT, kind), never 0
    int32_t x, w, y, h;
    int32_t anchor;  // out: 0, W/2 or W
    int32_t group;   // out: index of the element's representative item
};

// Joins neighbouring items (same family within 24 pixels, overlapping columns,
// or consecutive pieces of one row) and anchors each element by the thirds of
// W. Dense lists anchor every item at the centre without grouping.
void ws_ui_group_assign(WsUiGroupItem* items, int count, int W, int dense);
