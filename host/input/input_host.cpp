// SDL behind the input host table.
#include "host/input/input_host.h"

static int sdl_num_joysticks() { return SDL_NumJoysticks(); }
static int sdl_is_game_controller(int device) { return SDL_IsGameController(device) == SDL_TRUE; }
static void sdl_device_guid(int device, char* out, int size) {
    SDL_JoystickGetGUIDString(SDL_JoystickGetDeviceGUID(device), out, size);
}
static int32_t sdl_device_instance_id(int device) { return SDL_JoystickGetDeviceInstanceID(device); }
static SDL_GameController* sdl_open(int device) { return SDL_GameControllerOpen(device); }
static SDL_GameController* sdl_from_instance_id(int32_t id) { return SDL_GameControllerFromInstanceID(id); }
// The joystick is looked up first because SDL keeps the instance id on it, not on the controller
// handle.
static int32_t sdl_instance_id(SDL_GameController* c) {
    SDL_Joystick* j = SDL_GameControllerGetJoystick(c);
    return j ? SDL_JoystickInstanceID(j) : -1;
}
static const char* sdl_name(SDL_GameController* c) { return SDL_GameControllerName(c); }
static int sdl_button(SDL_GameController* c, int b) {
    return SDL_GameControllerGetButton(c, static_cast<SDL_GameControllerButton>(b));
}
static int sdl_axis(SDL_GameController* c, int a) {
    return SDL_GameControllerGetAxis(c, static_cast<SDL_GameControllerAxis>(a));
}
static int sdl_rumble(SDL_GameController* c, uint16_t low, uint16_t high, uint32_t ms) {
    return SDL_GameControllerRumble(c, low, high, ms);
}
static void sdl_close(SDL_GameController* c) { SDL_GameControllerClose(c); }
// The array belongs to SDL and lasts for the whole run; callers must not free it, and its contents
// change as SDL handles events.
static const uint8_t* sdl_keyboard_state() { return SDL_GetKeyboardState(nullptr); }
// The position is not wanted, hence the two nulls. Bit 0 is button 1, which is binding code 513.
static uint32_t sdl_mouse_buttons() { return SDL_GetMouseState(nullptr, nullptr); }
static uint64_t sdl_ticks() { return SDL_GetTicks64(); }

// Filled by position, so the order must follow the members of InputHostOps; sdl_button and
// sdl_axis have the same signature and could be swapped without a compile error.
static const InputHostOps k_sdl_ops = {
    sdl_num_joysticks, sdl_is_game_controller, sdl_device_guid, sdl_device_instance_id, sdl_open,
    sdl_from_instance_id, sdl_instance_id, sdl_name, sdl_button, sdl_axis, sdl_rumble, sdl_close,
    sdl_keyboard_state, sdl_mouse_buttons, sdl_ticks,
};

// Never null, as the setter below puts SDL's table in place of null; input_host() relies on that.
static const InputHostOps* s_ops = &k_sdl_ops;

const InputHostOps& input_host() { return *s_ops; }
// Only the pointer is kept, so an installed table must outlive its use.
void input_host_set_ops(const InputHostOps* ops) { s_ops = ops ? ops : &k_sdl_ops; }
