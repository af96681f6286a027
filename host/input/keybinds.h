// Keyboard and mouse bindings of up to five players (keybinds.ini).
//
// Binding code: 0 unbound; 1..511 an SDL scancode; 513..517 mouse buttons 1..5.
// A record holds 24 codes in the pad-input order of controller_map.h.
#pragma once
#include <cstdint>

constexpr int k_keybind_players = 5;
constexpr int32_t k_keybind_mouse_first = 513;
constexpr int32_t k_keybind_mouse_last = 517;

// Derives the path of keybinds.ini from argv0 and loads it, creating it with
// the defaults when it does not exist.
void psx_keybinds_init(const char* argv0);

// Active-low pad word from the 16 button inputs; -1 for a null state or a
// player outside 1..5.
int psx_keybinds_pad_word(const uint8_t* keyboard_state, int player);
// Held stick keys set full deflections; axes with nothing held keep their byte.
void psx_keybinds_sticks(const uint8_t* keyboard_state, int player, uint8_t sticks[4]);
bool psx_keybinds_dpad_active(const uint8_t* keyboard_state, int player);

// Front-end interface (a controls page edits the bindings through these).
int32_t (*psx_keybinds_get())[24];
int psx_keybinds_button_count();
const char* psx_keybinds_button_name(int index);
const char* psx_keybinds_button_label(int index);
int32_t psx_keybinds_get_button(int player, int index);
void psx_keybinds_set_button(int player, int index, int32_t code);
int32_t psx_keybinds_get_button_alt(int player, int index);
void psx_keybinds_set_button_alt(int player, int index, int32_t code);
void psx_keybinds_reset_player(int player);
// Writes keybinds.ini (to "keybinds.ini" in the working directory when no path
// was derived). Returns false when the file could not be written.
bool psx_keybinds_save();

// Code of a binding name ("X", "Left Shift", "Mouse1", "lmb" ...); 0 when unknown.
int32_t psx_keybinds_code_from_name(const char* name);
// Text of a code as the file writes it ("None" for unbound).
const char* psx_keybinds_code_text(int32_t code);
// The path of keybinds.ini derived from argv0.
const char* psx_keybinds_ini_path();
