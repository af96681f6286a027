// TEMPORARY stand-ins until the test-kit fakes land.
#include <cstdint>
#include "gpu/gpu_render.h"
#include "tests/testkit/spy.h"
#include "video/gl_backend.h"
#include "xlate/text_xlate_hooks.h"
int32_t g_ws_bd_stretch_on = 1;
int32_t g_ws_bd_stretch_pct = 0;
// Read again on every gl_backend_get call, so a test can swap the table at any time; null means no
// GL backend.
const GpuRendererBackend* g_fake_gl_backend = nullptr;
const GpuRendererBackend* gl_backend_get() { return g_fake_gl_backend; }
const GpuRendererBackend* vk_backend_get() { return nullptr; }
// Leaves the rectangle in the spy log for tests to check.
void text_xlate_vram_upload(int x, int y, int w, int h) { spy_record("text_xlate_vram_upload", x, y, w, h); }
uint32_t i_stat = 0;
uint32_t i_mask = 0;
