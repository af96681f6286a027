// Every SDL function the program and its tests call, one line each: result,
// name, parameters, arguments, and (for PSX_SDL_ENTRY) what the call answers when
// the SDL library cannot be loaded. An PSX_SDL_ENTRY call loads the library first;
// an PSX_SDL_QUERY is answered without loading it (platform/sdl_loader.cpp); an
// PSX_SDL_INIT is an entry whose allocations the leak check leaves out. A new
// SDL call in the code needs its line here, or the program does not link.
// No include guard: the includer defines the three macros.
PSX_SDL_ENTRY(void, SDL_ClearQueuedAudio, (SDL_AudioDeviceID dev), (dev), void())
PSX_SDL_ENTRY(void, SDL_CloseAudioDevice, (SDL_AudioDeviceID dev), (dev), void())
PSX_SDL_ENTRY(SDL_Surface*, SDL_CreateRGBSurfaceFrom,
          (void* pixels, int w, int h, int depth, int pitch, Uint32 rmask, Uint32 gmask, Uint32 bmask, Uint32 amask),
          (pixels, w, h, depth, pitch, rmask, gmask, bmask, amask),
          nullptr)
PSX_SDL_ENTRY(SDL_Surface*, SDL_CreateRGBSurfaceWithFormat,
          (Uint32 flags, int width, int height, int depth, Uint32 format),
          (flags, width, height, depth, format),
          nullptr)
PSX_SDL_ENTRY(SDL_Renderer*, SDL_CreateRenderer,
          (SDL_Window* window, int index, Uint32 flags),
          (window, index, flags),
          nullptr)
PSX_SDL_ENTRY(SDL_Renderer*, SDL_CreateSoftwareRenderer, (SDL_Surface* surface), (surface), nullptr)
PSX_SDL_ENTRY(SDL_Texture*, SDL_CreateTexture,
          (SDL_Renderer* renderer, Uint32 format, int access, int w, int h),
          (renderer, format, access, w, h),
          nullptr)
PSX_SDL_ENTRY(SDL_Window*, SDL_CreateWindow,
          (const char* title, int x, int y, int w, int h, Uint32 flags),
          (title, x, y, w, h, flags),
          nullptr)
PSX_SDL_ENTRY(void, SDL_Delay, (Uint32 ms), (ms), platform_sleep_ms(ms))
PSX_SDL_ENTRY(void, SDL_DestroyRenderer, (SDL_Renderer* renderer), (renderer), void())
PSX_SDL_ENTRY(void, SDL_DestroyTexture, (SDL_Texture* texture), (texture), void())
PSX_SDL_ENTRY(void, SDL_DestroyWindow, (SDL_Window* window), (window), void())
PSX_SDL_ENTRY(void, SDL_FreeSurface, (SDL_Surface* surface), (surface), void())
PSX_SDL_ENTRY(SDL_GLContext, SDL_GL_CreateContext, (SDL_Window* window), (window), nullptr)
PSX_SDL_ENTRY(void, SDL_GL_DeleteContext, (SDL_GLContext context), (context), void())
PSX_SDL_ENTRY(SDL_GLContext, SDL_GL_GetCurrentContext, (void), (), nullptr)
PSX_SDL_ENTRY(void, SDL_GL_GetDrawableSize, (SDL_Window* window, int* w, int* h), (window, w, h), void())
PSX_SDL_ENTRY(void*, SDL_GL_GetProcAddress, (const char* proc), (proc), nullptr)
PSX_SDL_ENTRY(int, SDL_GL_MakeCurrent, (SDL_Window* window, SDL_GLContext context), (window, context), -1)
PSX_SDL_ENTRY(int, SDL_GL_SetAttribute, (SDL_GLattr attr, int value), (attr, value), -1)
PSX_SDL_ENTRY(int, SDL_GL_SetSwapInterval, (int interval), (interval), -1)
PSX_SDL_ENTRY(void, SDL_GL_SwapWindow, (SDL_Window* window), (window), void())
PSX_SDL_ENTRY(void, SDL_GameControllerClose, (SDL_GameController* gamecontroller), (gamecontroller), void())
PSX_SDL_ENTRY(SDL_GameController*, SDL_GameControllerFromInstanceID, (SDL_JoystickID joyid), (joyid), nullptr)
PSX_SDL_ENTRY(Sint16, SDL_GameControllerGetAxis,
          (SDL_GameController* gamecontroller, SDL_GameControllerAxis axis),
          (gamecontroller, axis),
          0)
PSX_SDL_ENTRY(SDL_GameControllerAxis, SDL_GameControllerGetAxisFromString,
          (const char* str),
          (str),
          SDL_CONTROLLER_AXIS_INVALID)
PSX_SDL_ENTRY(Uint8, SDL_GameControllerGetButton,
          (SDL_GameController* gamecontroller, SDL_GameControllerButton button),
          (gamecontroller, button),
          0)
PSX_SDL_ENTRY(SDL_GameControllerButton, SDL_GameControllerGetButtonFromString,
          (const char* str),
          (str),
          SDL_CONTROLLER_BUTTON_INVALID)
PSX_SDL_ENTRY(SDL_Joystick*, SDL_GameControllerGetJoystick,
          (SDL_GameController* gamecontroller),
          (gamecontroller),
          nullptr)
PSX_SDL_ENTRY(const char*, SDL_GameControllerName, (SDL_GameController* gamecontroller), (gamecontroller), nullptr)
PSX_SDL_ENTRY(SDL_GameController*, SDL_GameControllerOpen, (int joystick_index), (joystick_index), nullptr)
PSX_SDL_ENTRY(int, SDL_GameControllerRumble,
          (SDL_GameController* gamecontroller, Uint16 low, Uint16 high, Uint32 duration_ms),
          (gamecontroller, low, high, duration_ms),
          -1)
PSX_SDL_ENTRY(void, SDL_GameControllerUpdate, (void), (), void())
PSX_SDL_ENTRY(char*, SDL_GetBasePath, (void), (), nullptr)
PSX_SDL_ENTRY(int, SDL_GetCurrentDisplayMode, (int displayIndex, SDL_DisplayMode* mode), (displayIndex, mode), -1)
PSX_SDL_ENTRY(const char*, SDL_GetCurrentVideoDriver, (void), (), nullptr)
PSX_SDL_ENTRY(int, SDL_GetDisplayBounds, (int displayIndex, SDL_Rect* rect), (displayIndex, rect), -1)
PSX_SDL_ENTRY(int, SDL_GetDisplayUsableBounds, (int displayIndex, SDL_Rect* rect), (displayIndex, rect), -1)
PSX_SDL_QUERY(const char*, SDL_GetError, (void), ())
PSX_SDL_ENTRY(SDL_Keycode, SDL_GetKeyFromName, (const char* name), (name), SDLK_UNKNOWN)
PSX_SDL_ENTRY(const char*, SDL_GetKeyName, (SDL_Keycode key), (key), "")
PSX_SDL_ENTRY(const Uint8*, SDL_GetKeyboardState, (int* numkeys), (numkeys), nullptr)
PSX_SDL_ENTRY(SDL_Keymod, SDL_GetModState, (void), (), KMOD_NONE)
PSX_SDL_ENTRY(Uint32, SDL_GetMouseState, (int* x, int* y), (x, y), 0)
PSX_SDL_ENTRY(Uint32, SDL_GetQueuedAudioSize, (SDL_AudioDeviceID dev), (dev), 0)
PSX_SDL_ENTRY(int, SDL_GetRendererOutputSize, (SDL_Renderer* renderer, int* w, int* h), (renderer, w, h), -1)
PSX_SDL_ENTRY(SDL_Scancode, SDL_GetScancodeFromKey, (SDL_Keycode key), (key), SDL_SCANCODE_UNKNOWN)
PSX_SDL_ENTRY(SDL_Scancode, SDL_GetScancodeFromName, (const char* name), (name), SDL_SCANCODE_UNKNOWN)
PSX_SDL_ENTRY(const char*, SDL_GetScancodeName, (SDL_Scancode scancode), (scancode), "")
PSX_SDL_QUERY(Uint32, SDL_GetTicks, (void), ())
PSX_SDL_QUERY(Uint64, SDL_GetTicks64, (void), ())
PSX_SDL_ENTRY(int, SDL_GetWindowBordersSize, (SDL_Window* window, int* top, int* left, int* bottom, int* right),
          (window, top, left, bottom, right), -1)
PSX_SDL_ENTRY(int, SDL_GetWindowDisplayIndex, (SDL_Window* window), (window), -1)
PSX_SDL_ENTRY(Uint32, SDL_GetWindowFlags, (SDL_Window* window), (window), 0)
PSX_SDL_ENTRY(void, SDL_GetWindowPosition, (SDL_Window* window, int* x, int* y), (window, x, y), void())
PSX_SDL_ENTRY(void, SDL_GetWindowSize, (SDL_Window* window, int* w, int* h), (window, w, h), void())
PSX_SDL_ENTRY(const char*, SDL_GetWindowTitle, (SDL_Window* window), (window), nullptr)
PSX_SDL_ENTRY(SDL_bool, SDL_GetWindowWMInfo, (SDL_Window* window, SDL_SysWMinfo* info), (window, info), SDL_FALSE)
PSX_SDL_INIT(int, SDL_Init, (Uint32 flags), (flags), -1)
PSX_SDL_INIT(int, SDL_InitSubSystem, (Uint32 flags), (flags), -1)
PSX_SDL_ENTRY(SDL_bool, SDL_IsGameController, (int joystick_index), (joystick_index), SDL_FALSE)
PSX_SDL_ENTRY(int, SDL_JoystickAttachVirtualEx, (const SDL_VirtualJoystickDesc* desc), (desc), -1)
PSX_SDL_ENTRY(void, SDL_JoystickClose, (SDL_Joystick* joystick), (joystick), void())
PSX_SDL_ENTRY(int, SDL_JoystickDetachVirtual, (int device_index), (device_index), -1)
PSX_SDL_ENTRY(SDL_JoystickGUID, SDL_JoystickGetDeviceGUID, (int device_index), (device_index), SDL_JoystickGUID{})
PSX_SDL_ENTRY(SDL_JoystickID, SDL_JoystickGetDeviceInstanceID, (int device_index), (device_index), -1)
PSX_SDL_ENTRY(void, SDL_JoystickGetGUIDString,
          (SDL_JoystickGUID guid, char* pszGUID, int cbGUID),
          (guid, pszGUID, cbGUID),
          void())
PSX_SDL_ENTRY(SDL_JoystickID, SDL_JoystickInstanceID, (SDL_Joystick* joystick), (joystick), -1)
PSX_SDL_ENTRY(SDL_Joystick*, SDL_JoystickOpen, (int device_index), (device_index), nullptr)
PSX_SDL_ENTRY(int, SDL_JoystickSetVirtualAxis,
          (SDL_Joystick* joystick, int axis, Sint16 value),
          (joystick, axis, value),
          -1)
PSX_SDL_ENTRY(int, SDL_JoystickSetVirtualButton,
          (SDL_Joystick* joystick, int button, Uint8 value),
          (joystick, button, value),
          -1)
PSX_SDL_ENTRY(void, SDL_JoystickUpdate, (void), (), void())
PSX_SDL_ENTRY(void, SDL_LockAudioDevice, (SDL_AudioDeviceID dev), (dev), void())
PSX_SDL_ENTRY(int, SDL_LockTexture,
          (SDL_Texture* texture, const SDL_Rect* rect, void** pixels, int* pitch),
          (texture, rect, pixels, pitch),
          -1)
PSX_SDL_ENTRY(void, SDL_MaximizeWindow, (SDL_Window* window), (window), void())
PSX_SDL_ENTRY(int, SDL_NumJoysticks, (void), (), -1)
PSX_SDL_ENTRY(SDL_AudioDeviceID, SDL_OpenAudioDevice,
          (const char* device, int iscapture, const SDL_AudioSpec* desired, SDL_AudioSpec* obtained, int allowed),
          (device, iscapture, desired, obtained, allowed),
          0)
PSX_SDL_ENTRY(void, SDL_PauseAudioDevice, (SDL_AudioDeviceID dev, int pause_on), (dev, pause_on), void())
PSX_SDL_ENTRY(int, SDL_PeepEvents,
          (SDL_Event* events, int numevents, SDL_eventaction action, Uint32 minType, Uint32 maxType),
          (events, numevents, action, minType, maxType),
          -1)
PSX_SDL_ENTRY(int, SDL_PollEvent, (SDL_Event* event), (event), 0)
PSX_SDL_ENTRY(void, SDL_PumpEvents, (void), (), void())
PSX_SDL_ENTRY(int, SDL_PushEvent, (SDL_Event* event), (event), -1)
PSX_SDL_ENTRY(int, SDL_QueueAudio, (SDL_AudioDeviceID dev, const void* data, Uint32 len), (dev, data, len), -1)
PSX_SDL_QUERY(void, SDL_Quit, (void), ())
PSX_SDL_ENTRY(int, SDL_RenderClear, (SDL_Renderer* renderer), (renderer), -1)
PSX_SDL_ENTRY(int, SDL_RenderCopy,
          (SDL_Renderer* renderer, SDL_Texture* texture, const SDL_Rect* srcrect, const SDL_Rect* dstrect),
          (renderer, texture, srcrect, dstrect),
          -1)
PSX_SDL_ENTRY(int, SDL_RenderFillRect, (SDL_Renderer* renderer, const SDL_Rect* rect), (renderer, rect), -1)
PSX_SDL_ENTRY(void, SDL_RenderGetLogicalSize, (SDL_Renderer* renderer, int* w, int* h), (renderer, w, h), void())
PSX_SDL_ENTRY(void, SDL_RenderGetScale,
          (SDL_Renderer* renderer, float* scaleX, float* scaleY),
          (renderer, scaleX, scaleY),
          void())
PSX_SDL_ENTRY(void, SDL_RenderGetViewport, (SDL_Renderer* renderer, SDL_Rect* rect), (renderer, rect), void())
PSX_SDL_ENTRY(void, SDL_RenderPresent, (SDL_Renderer* renderer), (renderer), void())
PSX_SDL_ENTRY(int, SDL_RenderReadPixels,
          (SDL_Renderer* renderer, const SDL_Rect* rect, Uint32 format, void* pixels, int pitch),
          (renderer, rect, format, pixels, pitch),
          -1)
PSX_SDL_ENTRY(int, SDL_RenderSetLogicalSize, (SDL_Renderer* renderer, int w, int h), (renderer, w, h), -1)
PSX_SDL_ENTRY(int, SDL_RenderSetVSync, (SDL_Renderer* renderer, int vsync), (renderer, vsync), -1)
PSX_SDL_ENTRY(SDL_bool, SDL_SetHint, (const char* name, const char* value), (name, value), SDL_FALSE)
PSX_SDL_ENTRY(SDL_bool, SDL_SetHintWithPriority,
          (const char* name, const char* value, SDL_HintPriority priority),
          (name, value, priority),
          SDL_FALSE)
PSX_SDL_ENTRY(int, SDL_SetRenderDrawColor,
          (SDL_Renderer* renderer, Uint8 r, Uint8 g, Uint8 b, Uint8 a),
          (renderer, r, g, b, a),
          -1)
PSX_SDL_ENTRY(int, SDL_SetTextureBlendMode, (SDL_Texture* texture, SDL_BlendMode blendMode), (texture, blendMode), -1)
PSX_SDL_ENTRY(int, SDL_SetTextureScaleMode, (SDL_Texture* texture, SDL_ScaleMode scaleMode), (texture, scaleMode), -1)
PSX_SDL_ENTRY(int, SDL_SetWindowFullscreen, (SDL_Window* window, Uint32 flags), (window, flags), -1)
PSX_SDL_ENTRY(void, SDL_SetWindowPosition, (SDL_Window* window, int x, int y), (window, x, y), void())
PSX_SDL_ENTRY(void, SDL_SetWindowIcon, (SDL_Window* window, SDL_Surface* icon), (window, icon), void())
PSX_SDL_ENTRY(void, SDL_SetWindowSize, (SDL_Window* window, int w, int h), (window, w, h), void())
PSX_SDL_ENTRY(void, SDL_SetWindowTitle, (SDL_Window* window, const char* title), (window, title), void())
PSX_SDL_ENTRY(int, SDL_ShowSimpleMessageBox,
          (Uint32 flags, const char* title, const char* message, SDL_Window* window),
          (flags, title, message, window),
          -1)
PSX_SDL_ENTRY(void, SDL_UnlockAudioDevice, (SDL_AudioDeviceID dev), (dev), void())
PSX_SDL_ENTRY(void, SDL_UnlockTexture, (SDL_Texture* texture), (texture), void())
PSX_SDL_ENTRY(int, SDL_UpdateTexture,
          (SDL_Texture* texture, const SDL_Rect* rect, const void* pixels, int pitch),
          (texture, rect, pixels, pitch),
          -1)
PSX_SDL_QUERY(Uint32, SDL_WasInit, (Uint32 flags), (flags))
PSX_SDL_QUERY(void, SDL_free, (void* mem), (mem))
