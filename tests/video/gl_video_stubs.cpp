// The few video-side definitions the GL tests need besides the renderer.
#include "tests/testkit/fakes.h"
#include "video/gl_backend.h"
#include "video/host_frame.h"

int32_t g_ws_bd_stretch_on = 1;
int32_t g_ws_bd_stretch_pct = 0;
const GpuRendererBackend* vk_backend_get() { return nullptr; }
