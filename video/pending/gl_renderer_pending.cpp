// The OpenGL renderer is not built yet: an inert stand-in with the real
// signatures. The GPU draws with the software renderer.
#include "video/gl_backend.h"
#include "video/gl_renderer.h"

const GpuRendererBackend* gl_backend_get() { return nullptr; }
const GpuRendererBackend* vk_backend_get() { return nullptr; }
void gl_renderer_set_cpu_auth_dual(int) {}
void gl_renderer_set_scanlines(int, float) {}
void gl_renderer_set_display_aspect(int, int) {}
void gl_renderer_set_wide_fast(int) {}
void gl_renderer_shutdown() {}
