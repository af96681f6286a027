// UI squash prepass state shared by the prepass, the transforms and the debug
// output. Private to the GPU module.
#pragma once
#include <cstdint>

enum : int32_t { WS_UI_PREPASS_MAX = 2048, WS_UI_RANKDROP_MAX = 8 };

struct WsUiPrepassRecord {
    int32_t key;     // family hash, never 0
    int32_t x;       // left edge, relative to the local viewport's base X
    int32_t w, y, h;
    int32_t anchor;  // display X of the element's anchor
    int32_t group;   // index of the element's representative record
    uint32_t src;    // guest address & 0x1FFFFC of the primitive's first word
    uint16_t rank;   // ordering-table rank
    int32_t dbg_y, dbg_h;
    uint8_t op;
};

struct WsUiRankDrop {
    int32_t x, y, w, h;
    uint16_t rank;
    uint8_t op;
};

enum WsUiReject : int { WS_UI_REJ_OPCODE, WS_UI_REJ_NOT_AXIS, WS_UI_REJ_DEGENERATE, WS_UI_REJ_TOO_BIG,
                        WS_UI_REJ_CAP, WS_UI_REJ_RANK, WS_UI_REJ_KINDS };

extern WsUiPrepassRecord ws_ui_prepass[WS_UI_PREPASS_MAX];
extern uint32_t ws_ui_reject[WS_UI_REJ_KINDS];
extern WsUiRankDrop ws_ui_rankdrop[WS_UI_RANKDROP_MAX];
extern uint32_t ws_ui_rankdrop_count;

// 1 while the squeeze ratio is not 1 and widescreen is not suspended.
int ws_squeeze_active();
// The reference area of UI elements: the local viewport's base X and half
// width while the split layout is active, else 0 and the display width.
void ws_ui_reference(int32_t* base, int32_t* width);
// An element covering the display, or both wider than W/2 and taller than H/4.
bool ws_ui_too_big(int32_t x, int32_t w, int32_t y, int32_t h, int32_t base, int32_t W, int32_t H);
