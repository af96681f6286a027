// Host hotkeys: the KeyMap section of config.ini with built-in defaults, and
// controller chord codes tested on player 1's controller.
#pragma once
#include <cstddef>
#include <cstdint>

enum HostAction : int {
    HOTKEY_FULLSCREEN, HOTKEY_TURBO, HOTKEY_VOLUME_UP, HOTKEY_VOLUME_DOWN,
    HOTKEY_DISPLAY_PERF, HOTKEY_REWIND, HOTKEY_SAVE_STATE_MENU, HOTKEY_SCANLINES,
    HOTKEY_ACTION_COUNT
};

// Modifier groups as SDL modifier masks.
constexpr int32_t k_hotkey_mod_shift = 0x0003;
constexpr int32_t k_hotkey_mod_ctrl = 0x00C0;
constexpr int32_t k_hotkey_mod_alt = 0x0300;

struct HotkeyBinding {
    int32_t keycode;
    int32_t scancode;
    int32_t mods;  // required modifier groups
    bool operator==(const HotkeyBinding&) const = default;
};

// Controller hotkey codes (0 unbound; 1..21 Back + button; 100..111 Back + axis
// direction; 1001 and above a chord of buttons 0..20 given as a bit mask + 1000).
extern int32_t g_hotkey_pad_save_state_menu;  // default 2040: Back + right shoulder
extern int32_t g_hotkey_pad_rewind;           // default 1272: Back + right stick click
constexpr int32_t k_hotkey_pad_default_save_state_menu = 2040;
constexpr int32_t k_hotkey_pad_default_rewind = 1272;
// Whether a controller hotkey code has a meaning (0 included).
bool hotkey_pad_code_valid(int32_t code);

void host_keymap_load(const char* path);
bool host_keymap_match_event(int action, int32_t keycode, int32_t scancode, uint32_t mods);
bool host_keymap_down(int action, const uint8_t* keyboard_state, uint32_t mods);
bool host_keymap_match(int action, int32_t keycode, uint32_t mods);
const char* host_keymap_label(int action, char* buf, size_t size);
// The bindings of an action (count 0..4).
int host_keymap_bindings(int action, const HotkeyBinding** out);

bool hotkey_pad_binding_down(int32_t code);
