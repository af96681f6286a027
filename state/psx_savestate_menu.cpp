// The save-state menu panel: three slot cards with thumbnails and save times,
// a header with the page, a footer with the pad and key hints. Drawn into one
// 640 x 480 ARGB image that lives as long as the program.
#include "state/psx_savestate_menu.h"

#include <cstdio>
#include <ctime>

#include "platform/page_map.h"
#include "state/savestate.h"
#include "state/savestate_menu_font.h"

namespace {

constexpr int W = SAVESTATE_MENU_W, H = SAVESTATE_MENU_H;
constexpr uint32_t k_bg = 0xFF0F1118u, k_band = 0xFF171B25u, k_gold = 0xFFFFD24Du, k_grey = 0xFFB8BDC8u,
                   k_label = 0xFFE2E5EBu;

// s_dirty starts at 1 so the first time the menu is shown the panel gets drawn.
int s_open = 0, s_selected = 0, s_dirty = 1;
PLATFORM_LARGE_STATIC uint32_t s_panel[W * H];
// Kept per slot and refilled by redraw; a picture counts only while the matching s_have_thumb
// entry is set.
PLATFORM_LARGE_STATIC uint32_t s_thumbs[SAVESTATE_SLOTS][SAVESTATE_THUMB_W * SAVESTATE_THUMB_H];
int s_have_thumb[SAVESTATE_SLOTS];
char s_key_label[32] = "F7";
SavestateMenuLabelSource s_key_label_source = nullptr;

// Every pixel write passes through here and is clipped, so shapes and text may run over the edge
// without damaging memory.
void put(int x, int y, uint32_t c) {
    if (x >= 0 && x < W && y >= 0 && y < H) s_panel[y * W + x] = c;
}

// Inclusive ranges.
void fill(int x0, int y0, int x1, int y1, uint32_t c) {
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) put(x, y, c);
}

// w and h are sizes, unlike the inclusive corners of fill: x 28 with w 584 ends at column 611.
void stroke_rect(int x, int y, int w, int h, uint32_t c) {
    for (int i = 0; i < w; ++i) put(x + i, y, c), put(x + i, y + h - 1, c);
    for (int j = 0; j < h; ++j) put(x, y + j, c), put(x + w - 1, y + j, c);
}

const uint8_t* glyph(char ch) {
    // Unsigned first, because a character above 127 could otherwise be negative and index before
    // the table.
    unsigned char u = static_cast<unsigned char>(ch);
    if (u >= 'a' && u <= 'z') u = static_cast<unsigned char>(u - 'a' + 'A');
    // Characters the font lacks show as '?', so a label with accents still keeps its width.
    if (u < FONT8_FIRST || u > FONT8_LAST) u = '?';
    return FONT8[u - FONT8_FIRST];
}

// Each character advances 8 * scale pixels with no wrapping; "SAVE STATES" at scale 2 takes 11 x
// 16 = 176 pixels. Bit 0 of a row is its leftmost pixel.
void draw_text_scaled(int x, int y, const char* text, uint32_t c, int scale) {
    for (; *text; ++text, x += 8 * scale) {
        const uint8_t* g = glyph(*text);
        for (int r = 0; r < 8; ++r)
            for (int b = 0; b < 8; ++b)
                if (g[r] & (1u << b))
                    for (int dy = 0; dy < scale; ++dy)
                        for (int dx = 0; dx < scale; ++dx) put(x + b * scale + dx, y + r * scale + dy, c);
    }
}

void draw_text(int x, int y, const char* text, uint32_t c) { draw_text_scaled(x, y, text, c, 1); }

void draw_card(int slot, int y0) {
    const bool sel = slot == s_selected;
    fill(28, y0, 611, y0 + 107, sel ? 0xFF2B2830u : 0xFF191D27u);
    stroke_rect(28, y0, 584, 108, sel ? k_gold : 0xFF303746u);
    char text[32];
    std::snprintf(text, sizeof text, "SLOT %02d", slot + 1);
    draw_text(46, y0 + 18, text, sel ? k_gold : k_label);
    const int ax = 146, ay = y0 + 3, aw = 136, ah = 102;
    if (s_have_thumb[slot]) {
        for (int v = 0; v < ah; ++v)
            for (int u = 0; u < aw; ++u)
                put(ax + u, ay + v,
                    s_thumbs[slot][((v * SAVESTATE_THUMB_H) / ah) * SAVESTATE_THUMB_W + (u * SAVESTATE_THUMB_W) / aw] |
                        0xFF000000u);
    }
    int64_t mtime = 0;
    // Asked apart from the thumbnail, because a state can exist without a usable picture.
    const bool saved = savestate_slot_mtime(slot, &mtime);
    if (!s_have_thumb[slot]) {
        fill(ax, ay, ax + aw - 1, ay + ah - 1, 0xFF242A35u);
        stroke_rect(ax, ay, aw, ah, 0xFF3A4352u);
        // A slot that holds a state whose picture is missing or unreadable must
        // not look empty: loading it is still offered.
        if (saved)
            draw_text(174, y0 + 46, "NO PICTURE", 0xFF707887u);
        else
            draw_text(197, y0 + 46, "NEW", 0xFF707887u);
    }
    if (saved) {
        time_t t = static_cast<time_t>(mtime);
        struct tm local{};
        // The reentrant form fills our own struct, not a shared static one. The text is in local
        // time.
        localtime_r(&t, &local);
        std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &local);
    } else {
        std::snprintf(text, sizeof text, "NEW SLOT");
    }
    draw_text(306, y0 + 42, text, sel ? 0xFFFFFFFFu : 0xFFB2B8C2u);
    if (sel) draw_text(524, y0 + 82, "SELECT", k_gold);
}

void draw_footer() {
    fill(0, 410, W - 1, H - 1, k_band);
    // D-pad.
    fill(39, 426, 43, 440, 0xFFD7DCE6u);
    fill(34, 431, 48, 435, 0xFFD7DCE6u);
    draw_text(56, 428, "SLOT", k_label);
    // Cross: two diagonal strokes, two pixels wide.
    for (int i = 0; i < 12; ++i) {
        put(135 + i, 427 + i, 0xFF5FA8FFu), put(136 + i, 427 + i, 0xFF5FA8FFu);
        put(146 - i, 427 + i, 0xFF5FA8FFu), put(145 - i, 427 + i, 0xFF5FA8FFu);
    }
    draw_text(156, 428, "LOAD", k_label);
    // Square.
    stroke_rect(233, 427, 13, 13, 0xFFFF7EB6u);
    stroke_rect(234, 428, 11, 11, 0xFFFF7EB6u);
    draw_text(254, 428, "SAVE", k_label);
    // Circle: a ring.
    for (int dy = -8; dy <= 8; ++dy)
        for (int dx = -8; dx <= 8; ++dx) {
            // Compares squared distances to avoid a root: up to 25 (radius 5) is the hole, up to
            // 64 (radius 8) the ring. Offset (6, 5) gives 61 and is painted; (6, 6) gives 72 and
            // is left alone.
            const int d = dx * dx + dy * dy;
            if (d <= 25) put(337 + dx, 433 + dy, k_band);
            else if (d <= 64) put(337 + dx, 433 + dy, 0xFFFF6B6Bu);
        }
    draw_text(352, 428, "BACK", k_label);
    draw_text(32, 454, "KEYS: ARROWS SLOT  ENTER/L LOAD  SHIFT+ENTER/S SAVE  ESC BACK", k_grey);
}

void redraw() {
    if (s_key_label_source) {
        // A separate buffer, so that the setter's snprintf doesn't read from and write to
        // s_key_label at once.
        char label[sizeof s_key_label];
        psx_savestate_menu_set_key_label(s_key_label_source(label, sizeof label));
    }
    fill(0, 0, W - 1, H - 1, k_bg);
    fill(0, 0, W - 1, 45, k_band);
    draw_text_scaled(24, 14, "SAVE STATES", k_gold, 2);
    char text[48];
    std::snprintf(text, sizeof text, "%s MENU", s_key_label);
    draw_text(432, 18, text, k_grey);
    for (int slot = 0; slot < SAVESTATE_SLOTS; ++slot)
        s_have_thumb[slot] = savestate_read_thumb(slot, s_thumbs[slot], SAVESTATE_THUMB_W, SAVESTATE_THUMB_H);
    int first = s_selected - 1;
    // Keeps the selected card in the middle except at the ends: selection 5 shows 05-07, selection
    // 0 shows 01-03, selection 11 shows 10-12. The cap of 9 is tied to twelve slots and must move
    // with SAVESTATE_SLOTS.
    first = first < 0 ? 0 : first > 9 ? 9 : first;
    std::snprintf(text, sizeof text, "%02d-%02d / %02d", first + 1, first + 3, SAVESTATE_SLOTS);
    draw_text(24, 42, text, 0xFF7F8796u);
    // Cards start at 58, 172 and 286. Each is 108 high, so they are 6 pixels apart and the last
    // ends at 393, above the footer at 410.
    for (int n = 0; n < 3; ++n) draw_card(first + n, 58 + 114 * n);
    draw_footer();
    // Cleared last, because setting the key label earlier in this function raises the flag again.
    s_dirty = 0;
}

}  // namespace

void psx_savestate_menu_set_state(int open, int slot) {
    open = open ? 1 : 0;
    slot = slot < 0 ? 0 : slot >= SAVESTATE_SLOTS ? SAVESTATE_SLOTS - 1 : slot;
    // Compared after clamping, so repeating the same state, or pushing past the last slot, costs
    // no redraw. Opening counts as a change, which rereads the slots each time the menu appears.
    if (open != s_open || slot != s_selected) s_dirty = 1;
    s_open = open;
    s_selected = slot;
}

// To be called after a slot's file changes while the menu is open; otherwise the old picture and
// time stay on screen.
void psx_savestate_menu_note_slots_changed() { s_dirty = 1; }
int psx_savestate_menu_needs_present() { return s_open; }
int psx_savestate_menu_is_open() { return s_open; }
int psx_savestate_menu_selected() { return s_selected; }

void psx_savestate_menu_set_key_label(const char* label) {
    // Null or empty falls back to F7. Longer labels are cut to 31 characters.
    std::snprintf(s_key_label, sizeof s_key_label, "%s", label && *label ? label : "F7");
    s_key_label_source = nullptr;
    s_dirty = 1;
}

void psx_savestate_menu_set_key_label_source(SavestateMenuLabelSource source) {
    s_key_label_source = source;
    s_dirty = 1;
}

// Returns 1 with the panel, or 0 with cleared outputs while closed. The pixels belong to this
// module and are overwritten by the next redraw, so copy them if they must outlast it.
int psx_savestate_menu_overlay_image(const uint32_t** pixels, int* width, int* height) {
    if (!s_open) {
        if (pixels) *pixels = nullptr;
        if (width) *width = 0;
        if (height) *height = 0;
        return 0;
    }
    // Drawing is put off until an image is wanted, so several changes between two frames cost one
    // redraw, and changes made while closed cost none until the menu opens.
    if (s_dirty) redraw();
    if (pixels) *pixels = s_panel;
    if (width) *width = W;
    if (height) *height = H;
    return 1;
}
