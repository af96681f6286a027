// Screenshot mailbox: another thread asks for a PNG of the next presented frame;
// the presenter takes the path on the main thread, writes the file, and
// publishes the outcome through a sequence number and a success flag.
#pragma once
#include <cstdint>

struct SDL_Renderer;

// 1 when queued; 0 for a null or empty path, when headless, or with the Vulkan
// presenter. A second request before the first is taken replaces it.
int present_shot_request(const char* path);
// 1 while a request waits to be taken: the presenter may then not skip a
// present of an unchanged picture, or the request would wait for a change.
int present_shot_pending();
// Main thread: 1 and the pending path (cut to size - 1 characters), else 0.
int present_shot_take(char* buf, int size);
// Main thread: publish the outcome of the screenshot just taken.
void present_shot_done(int ok);
uint32_t present_shot_seq();
int present_shot_ok();

// Software presenter: when a request is pending, read the renderer's output and
// write it as a PNG (atomically), then publish the outcome. Returns 1 when a
// request was handled.
int present_shot_capture_sdl(SDL_Renderer* renderer);
