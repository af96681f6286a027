// The OpenGL presenter, its wide targets and the Vulkan renderer are not built
// yet: inert stand-ins with the real signatures. A GL-drawn picture is
// presented through the SDL software path.
#include "video/gl_backend.h"
#include "video/gl_renderer.h"

const GpuRendererBackend* vk_backend_get() { return nullptr; }
void gl_renderer_set_scanlines(int, float) {}
void gl_renderer_set_display_aspect(int, int) {}
void gl_renderer_set_wide_fast(int) {}
