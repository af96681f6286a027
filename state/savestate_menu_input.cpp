// The save-state menu's keys and buttons, as the host frame's menu loop hands
// them in: move the selection, pick a slot, save, load or close.
#include <cstdio>

#include "state/netplay_inert.h"
#include "state/psx_savestate_menu.h"
#include "state/savestate.h"

// Does nothing for a null or zero-sized buffer. The text is a printf format; one without a %d
// simply ignores the number.
static void say(char* message, size_t size, const char* text, int number = 0) {
    if (message && size) std::snprintf(message, size, text, number);
}

int savestate_menu_submit(int save, char* message, size_t size) {
    say(message, size, "");
    const int slot = psx_savestate_menu_selected();
    const int netplay = psx_netplay_active();
    if (netplay && !psx_netplay_is_host()) {
        say(message, size, "Save states are host-only in netplay");
        return 0;
    }
    // Slots count from 0 inside and from 1 on screen, so slot 0 is reported as "Slot 1 is empty".
    if (!save && !savestate_slot_exists(slot)) {
        say(message, size, "Slot %d is empty", slot + 1);
        return 0;
    }
    // The netplay host goes through the netplay request, since the plain one refuses while netplay
    // is active.
    int queued = save ? (netplay ? psx_netplay_request_save(slot) : savestate_request_save(slot))
                      : (netplay ? psx_netplay_request_load(slot) : savestate_request_load(slot));
    // The menu closes just when the request was queued, and its slot stays selected.
    if (queued && psx_savestate_menu_is_open()) psx_savestate_menu_set_state(0, slot);
    return queued ? 1 : 0;
}

int savestate_menu_input(int input, int slot, char* message, size_t size) {
    say(message, size, "");
    const int cur = psx_savestate_menu_selected();
    switch (input) {
    case SAVESTATE_MENU_PREV:
        // Adding SAVESTATE_SLOTS - 1 steps back without a negative remainder: from slot 0 it wraps
        // to the last slot.
        psx_savestate_menu_set_state(1, (cur + SAVESTATE_SLOTS - 1) % SAVESTATE_SLOTS);
        break;
    case SAVESTATE_MENU_NEXT:
        psx_savestate_menu_set_state(1, (cur + 1) % SAVESTATE_SLOTS);
        break;
    case SAVESTATE_MENU_PICK:
        if (slot >= 0 && slot < SAVESTATE_SLOTS) psx_savestate_menu_set_state(1, slot);
        break;
    case SAVESTATE_MENU_LOAD:
    case SAVESTATE_MENU_SAVE:
        savestate_menu_submit(input == SAVESTATE_MENU_SAVE, message, size);
        break;
    case SAVESTATE_MENU_CLOSE:
        psx_savestate_menu_set_state(0, cur);
        say(message, size, "Save states closed");
        break;
    default:
        break;
    }
    // Read after the input took effect, so a queued save or load gives 0.
    return psx_savestate_menu_is_open();
}
