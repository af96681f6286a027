// Wide targets of native-wide output. This build keeps none: a wide present
// finds no target, and the host frame then presents the composed CPU image.
#include "video/gl_backend.h"
#include "video/gl_present_internal.h"
#include "video/gl_renderer.h"

namespace {
int s_wide_fast = 1;
int s_ws_ablate = 0;
}  // namespace

int gl_renderer_present_wide_fbo(int, int, int, int) { return 0; }

void gl_renderer_set_wide_fast(int on) { s_wide_fast = on ? 1 : 0; }
int gl_renderer_get_wide_fast() { return s_wide_fast; }
void gl_renderer_set_ws_ablate(int mode) { s_ws_ablate = mode >= 0 && mode <= 3 ? mode : 0; }
int gl_renderer_get_ws_ablate() { return s_ws_ablate; }
