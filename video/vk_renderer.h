// The Vulkan renderer's interface. This build has no Vulkan renderer: every
// entry point reports failure or does nothing, so "vulkan" ends on OpenGL.
#pragma once
#include <cstddef>
#include <cstdint>

struct SDL_Window;
struct GpuRendererBackend;

int vk_renderer_init_context(SDL_Window* window);  // 0: no Vulkan presenter
void vk_renderer_shutdown();
void vk_renderer_present_blank();
void vk_renderer_sync_cpu();
void vk_renderer_restage_vram_after_savestate();
void vk_renderer_set_present_mode(int mode);
void vk_renderer_present_cpu(const uint32_t* pixels, int w, int h, int linear, int force_4_3);
int vk_renderer_present_vram(int x, int y, int w, int h);
int vk_renderer_present_wide(int base_x, int y, int h, int linear);
// Writes "[]" (2 characters) when size > 2; else 0 and nothing written.
int vk_perf_json(char* buf, size_t size);
// No table: the backend selection falls back.
const GpuRendererBackend* vk_backend_get();
