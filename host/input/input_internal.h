// Helpers shared by the sampling files of the input host end.
#pragma once
#include <SDL2/SDL.h>

#include "host/input/controller_map.h"

// The handle of attached device `device` for the any-controller input: the one
// already open, else opened now; null when it is no game controller or fails to open.
SDL_GameController* input_any_controller(int device);
// The controller map of a device by its GUID (the default map when none).
const ControllerMap& input_map_for_device(int device);
