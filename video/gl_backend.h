// Renderer instances of the video side and the native-wide backdrop stretch
// settings the renderers read.
#pragma once
#include <cstdint>

struct GpuRendererBackend;

// The OpenGL renderer's table (always available once the video side is built).
const GpuRendererBackend* gl_backend_get();
// No Vulkan renderer exists: always null.
const GpuRendererBackend* vk_backend_get();

// Backdrop stretching in native-wide output: on (nonzero, initially 1) and the
// factor in percent (0 or less: wide width / displayed width).
extern int32_t g_ws_bd_stretch_on;
extern int32_t g_ws_bd_stretch_pct;
