// Binding records and the per-frame queries over them.
#include "host/input/keybinds.h"

#include "host/input/input_host.h"
#include "host/input/keybinds_internal.h"

// The positions matter, as the queries below address inputs by number: 0 to 15 carry pad-word
// bits, 16 to 19 are the left stick and 20 to 23 the right. The left stick shares the default
// codes of the d-pad, so an arrow key holds both.
const KeybindButton k_keybind_buttons[24] = {
    {"up", "Up", 0x0010, 82},
    {"down", "Down", 0x0040, 81},
    {"left", "Left", 0x0080, 80},
    {"right", "Right", 0x0020, 79},
    {"cross", "Cross (X)", 0x4000, 27},
    {"circle", "Circle (O)", 0x2000, 22},
    {"square", "Square", 0x8000, 29},
    {"triangle", "Triangle", 0x1000, 4},
    {"l1", "L1", 0x0400, 20},
    {"r1", "R1", 0x0800, 26},
    {"l2", "L2", 0x0100, 8},
    {"r2", "R2", 0x0200, 21},
    {"l3", "L3 (stick)", 0x0002, 23},
    {"r3", "R3 (stick)", 0x0004, 28},
    {"start", "Start", 0x0008, 40},
    {"select", "Select", 0x0001, 229},
    {"ls_up", "L-Stick Up", 0, 82},
    {"ls_down", "L-Stick Down", 0, 81},
    {"ls_left", "L-Stick Left", 0, 80},
    {"ls_right", "L-Stick Right", 0, 79},
    {"rs_up", "R-Stick Up", 0, 0},
    {"rs_down", "R-Stick Down", 0, 0},
    {"rs_left", "R-Stick Left", 0, 0},
    {"rs_right", "R-Stick Right", 0, 0},
};

static void default_record(int32_t* rec) {
    for (int i = 0; i < 24; ++i) rec[i] = k_keybind_buttons[i].default_code;
}

static int32_t s_primary[k_keybind_players][24];
static int32_t s_alternate[k_keybind_players][24];
// Runs during static initialization, so queries made before psx_keybinds_init see the default map.
// The alternates need no such step, as static storage starts at 0.
[[maybe_unused]] static const bool s_defaults_set = [] {
    for (auto& r : s_primary) default_record(r);
    return true;
}();

int32_t (*s_binds)[24] = s_primary;
int32_t (*s_alt_binds)[24] = s_alternate;

void keybinds_default_record(int32_t* rec) { default_record(rec); }

// The mouse is asked only when a mouse code is reached, and the answer is kept in the caller's
// variables. Code 514 tests bit 514 - 513 = 1; codes 0 and 512 are never held.
static bool code_held(const uint8_t* kbd, int32_t code, uint32_t* mouse, bool* mouse_read) {
    if (code >= 1 && code <= 511) return kbd[code] != 0;
    if (code >= k_keybind_mouse_first && code <= k_keybind_mouse_last) {
        if (!*mouse_read) {
            *mouse = input_host().mouse_buttons();
            *mouse_read = true;
        }
        return (*mouse >> (code - k_keybind_mouse_first)) & 1;
    }
    return false;
}

// One player's bindings during one query. The cached mouse state makes the inputs of a pad word
// agree with each other; p counts from 0, unlike the public functions.
struct HeldQuery {
    const uint8_t* kbd;
    int p;
    uint32_t mouse = 0;
    bool mouse_read = false;
    bool held(int i) {
        return code_held(kbd, s_binds[p][i], &mouse, &mouse_read) ||
               code_held(kbd, s_alt_binds[p][i], &mouse, &mouse_read);
    }
};

static bool valid_player(int player) { return player >= 1 && player <= k_keybind_players; }

int psx_keybinds_pad_word(const uint8_t* kbd, int player) {
    if (!kbd || !valid_player(player)) return -1;
    HeldQuery q{kbd, player - 1};
    int word = 0xFFFF;
    // Held inputs clear their bit: with only Cross held, 0xFFFF becomes 0xBFFF. The stick
    // directions have no bit and are left out.
    for (int i = 0; i < 16; ++i)
        if (q.held(i)) word &= ~k_keybind_buttons[i].bit;
    return word;
}

void psx_keybinds_sticks(const uint8_t* kbd, int player, uint8_t sticks[4]) {
    if (!kbd || !sticks || !valid_player(player)) return;
    HeldQuery q{kbd, player - 1};
    // Pairs per axis in the order negative, positive, so the positive key wins.
    static const struct { int input; int byte; uint8_t value; } k_dirs[8] = {
        {18, 0, 0x00}, {19, 0, 0xFF}, {16, 1, 0x00}, {17, 1, 0xFF},
        {22, 2, 0x00}, {23, 2, 0xFF}, {20, 3, 0x00}, {21, 3, 0xFF},
    };
    // With left and right both held, byte 0 gets 0x00 and then 0xFF, so it ends at full right.
    for (const auto& d : k_dirs)
        if (q.held(d.input)) sticks[d.byte] = d.value;
}

bool psx_keybinds_dpad_active(const uint8_t* kbd, int player) {
    if (!kbd || !valid_player(player)) return false;
    HeldQuery q{kbd, player - 1};
    return q.held(0) || q.held(1) || q.held(2) || q.held(3);
}

// These are the live primary records: a write through the pointer shows in the next query and
// passes no range check.
int32_t (*psx_keybinds_get())[24] { return s_binds; }
int psx_keybinds_button_count() { return 24; }
const char* psx_keybinds_button_name(int i) { return i >= 0 && i < 24 ? k_keybind_buttons[i].name : "?"; }
const char* psx_keybinds_button_label(int i) { return i >= 0 && i < 24 ? k_keybind_buttons[i].label : "?"; }

int32_t psx_keybinds_get_button(int player, int i) {
    return valid_player(player) && i >= 0 && i < 24 ? s_binds[player - 1][i] : 0;
}
// The code is stored unchecked; one outside the key and mouse ranges simply never reads as held.
void psx_keybinds_set_button(int player, int i, int32_t code) {
    if (valid_player(player) && i >= 0 && i < 24) s_binds[player - 1][i] = code;
}
// The alternate accessors fall back to player 1's record for other players.
int32_t psx_keybinds_get_button_alt(int player, int i) {
    if (i < 0 || i >= 24) return 0;
    return s_alt_binds[valid_player(player) ? player - 1 : 0][i];
}
void psx_keybinds_set_button_alt(int player, int i, int32_t code) {
    if (i < 0 || i >= 24) return;
    s_alt_binds[valid_player(player) ? player - 1 : 0][i] = code;
}
void psx_keybinds_reset_player(int player) {
    if (!valid_player(player)) return;
    default_record(s_binds[player - 1]);
    // Alternates have no defaults, so they go back to unbound. Only memory changes here; the file
    // keeps the old bindings until a save.
    for (int32_t& c : s_alt_binds[player - 1]) c = 0;
}
