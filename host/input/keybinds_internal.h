// Binding records shared by the keyboard-binding files.
#pragma once
#include <cstdint>

struct KeybindButton {
    const char* name;
    const char* label;
    int bit;               // pad-word bit, 0 for stick directions
    int32_t default_code;  // default primary binding
};
extern const KeybindButton k_keybind_buttons[24];

extern int32_t (*s_binds)[24];      // five primary records
extern int32_t (*s_alt_binds)[24];  // five alternate records

void keybinds_default_record(int32_t* rec);
