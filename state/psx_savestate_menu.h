// The save-state menu: its open/selected state, the 640 x 480 ARGB panel the
// presenters draw over the game picture (redrawn only when something changed),
// and the menu's keys and buttons, which the host frame's modal loop hands in.
#pragma once
#include <cstddef>
#include <cstdint>

enum : int { SAVESTATE_MENU_W = 640, SAVESTATE_MENU_H = 480 };

void psx_savestate_menu_set_state(int open, int slot);
void psx_savestate_menu_note_slots_changed();
int psx_savestate_menu_needs_present();
// Closed: null, 0, 0 and 0. Open: the panel (redrawn when marked), 640, 480, 1.
int psx_savestate_menu_overlay_image(const uint32_t** pixels, int* width, int* height);
// The label of the menu's hotkey, as the key map names it ("F7" when empty).
void psx_savestate_menu_set_key_label(const char* label);
// Or where the label comes from, asked when the panel is first drawn: naming a
// key loads the host's keyboard library, which a run that never shows the menu
// does without. A label set afterwards replaces the source.
using SavestateMenuLabelSource = const char* (*)(char* buf, size_t size);
void psx_savestate_menu_set_key_label_source(SavestateMenuLabelSource source);
int psx_savestate_menu_is_open();
int psx_savestate_menu_selected();

// What the host frame's menu loop hands in, one press at a time.
enum SavestateMenuInput : int {
    SAVESTATE_MENU_PREV = 0,   // Left, Up, D-pad left/up: previous slot, wrapping
    SAVESTATE_MENU_NEXT,       // Right, Down, D-pad right/down: next slot, wrapping
    SAVESTATE_MENU_PICK,       // "1".."9", "0", "-", "=": slot given as the argument
    SAVESTATE_MENU_LOAD,       // "l", Return, Space, pad load button
    SAVESTATE_MENU_SAVE,       // "s", Shift+Return, pad save button
    SAVESTATE_MENU_CLOSE,      // the menu hotkey, Escape, Backspace, pad back button
};
// Acts on one input. A message for the user (empty when none) goes to
// message. Returns 1 while the menu stays open.
int savestate_menu_input(int input, int slot, char* message, size_t size);
// Acts on the selected slot: queues its save (save = 1) or its load. An empty
// slot is not loaded ("Slot %d is empty"). A queued request closes the menu;
// returns 1 when one was queued.
int savestate_menu_submit(int save, char* message, size_t size);
