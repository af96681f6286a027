// Renderer instances of the video side, which the wiring gives the GPU
// (gr_set_backend_sources); the backdrop stretch settings are in gpu/gpu_render.h.
#pragma once
#include <cstdint>

struct GpuRendererBackend;

// The OpenGL renderer's table (always available once the video side is built).
const GpuRendererBackend* gl_backend_get();
// No Vulkan renderer exists: always null.
const GpuRendererBackend* vk_backend_get();
