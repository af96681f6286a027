// The two player slots, their devices, and the per-VBlank sampling into the
// serial port's pads. Player 1 is slot 0 and pad port 0, player 2 slot 1 / port 1.
#pragma once
#include <SDL2/SDL.h>
#include <cstdint>

#include "state/netplay.h"  // PsxNetPad

enum PlayerKind : int32_t { PLAYER_NONE = 0, PLAYER_KEYBOARD = 1, PLAYER_CONTROLLER = 2 };

struct PlayerInput {
    int32_t kind;
    char guid[40];      // wanted controller's GUID (empty = any); the opened one's afterwards
    int32_t mode;       // 1 analog, 2 digital
    int32_t deadzone;   // below 1: controller_deadzone applies
    SDL_GameController* controller;
    int32_t instance_id;
    uint8_t rumble_small, rumble_large;
    uint8_t rumble_sent;
    uint8_t rumble_error_logged;
};

extern PlayerInput g_players[2];
extern int32_t controller_deadzone;
extern int32_t controller_anti_deadzone;
extern int32_t g_offline_pad_count;
// Save-state input guard deadlines (input host milliseconds, 0 = off).
extern uint64_t g_savestate_input_guard_min_until;
extern uint64_t g_savestate_input_guard_max_until;
// Arms the guard after a save-state action: pad input is held back for 90 ms,
// then while a key or button stays held, for at most 700 ms. The deadlines are
// on the clock the sampling reads them with, the input host's.
void savestate_input_guard_arm();

struct ControllerPolicyQuery {
    uint32_t size;  // 48
    uint32_t player, slot;
    uint32_t mode, proposed_mode;
    uint32_t stick_moved, dpad_pressed;
    uint32_t buttons;
    uint32_t lx, ly, rx, ry;
};
using ControllerPolicyFn = uint32_t (*)(const ControllerPolicyQuery*);
struct ControllerPolicyEntry {
    ControllerPolicyFn callback;
    int32_t mode;
    int32_t config_capable;
};
extern ControllerPolicyEntry g_mod_controller_policy[2];

struct PadSources {
    uint8_t own, keyboard, any;
};


// Threshold of a player: its own deadzone, or controller_deadzone below 1.
int player_threshold(const PlayerInput& p);

void refresh_player_devices();
void close_player(PlayerInput& p);
void psx_stick_to_dualshock(int x, int y, int deadzone, int anti_deadzone, uint8_t* out_x, uint8_t* out_y);
void pad_sticks_for(const PlayerInput& p, uint8_t out[4]);
int controller_policy_resolve_mode(int slot, int player, int proposed, const PadSources& sources,
                                   const PlayerInput& input, uint16_t word, const uint8_t sticks[4]);
void sample_pad_into_sio();
void apply_input_override_to_sio(uint16_t word);
bool dev_any_input_enabled();
int capture_pad_slot_exclusive(int slot, PsxNetPad* out, int port);
