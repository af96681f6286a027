// The SDL calls of the input host end, behind one table so that the mapping,
// sampling and hotkey code can run against scripted controllers in tests.
#pragma once
#include <SDL2/SDL.h>
#include <cstdint>

struct InputHostOps {
    int (*num_joysticks)();
    int (*is_game_controller)(int device);
    // GUID string of a device index, as SDL prints it (40-byte buffer).
    void (*device_guid)(int device, char* out, int size);
    int32_t (*device_instance_id)(int device);
    SDL_GameController* (*open)(int device);
    SDL_GameController* (*from_instance_id)(int32_t instance_id);
    // Instance id of an open controller's joystick, -1 when it has none.
    int32_t (*instance_id)(SDL_GameController* c);
    const char* (*name)(SDL_GameController* c);
    int (*button)(SDL_GameController* c, int button);
    int (*axis)(SDL_GameController* c, int axis);
    int (*rumble)(SDL_GameController* c, uint16_t low, uint16_t high, uint32_t ms);
    void (*close)(SDL_GameController* c);
    const uint8_t* (*keyboard_state)();
    uint32_t (*mouse_buttons)();
    uint64_t (*ticks)();
};

// The table in use: SDL's unless a test installed its own.
const InputHostOps& input_host();
// Installs a table (null restores SDL's).
void input_host_set_ops(const InputHostOps* ops);
