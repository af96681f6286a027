// An OpenGL context for renderer tests: a hidden SDL window on a virtual X
// display (Mesa's software rasterizer). Without a display or a context a test
// is skipped, except under CI=true, where it fails.
#pragma once
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/app/xvfb_display.h"
#include "video/gl_backend_ops.h"
#include "video/gl_renderer.h"

inline SDL_Window* gl_rig_window() {
    static SDL_Window* s_window = [] {
        const std::string& display = XvfbDisplay::name();
        if (display.empty()) return static_cast<SDL_Window*>(nullptr);
        setenv("DISPLAY", display.c_str(), 1);
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return static_cast<SDL_Window*>(nullptr);
        gl_renderer_window_attributes();
        return SDL_CreateWindow("gl", 0, 0, 64, 64, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    }();
    return s_window;
}

inline bool gl_rig_ci() {
    const char* ci = std::getenv("CI");
    return ci && std::string(ci) == "true";
}

// Brings up the renderer on `vram` at `scale`; skips or fails the test when
// there is no GL.
#define REQUIRE_GL_RENDERER(vram, scale)                                                           \
    do {                                                                                           \
        if (!gl_rig_window()) {                                                                    \
            if (gl_rig_ci()) FAIL() << "no X display or window for OpenGL";                        \
            GTEST_SKIP() << "no X display (Xvfb is not installed)";                                \
        }                                                                                          \
        glb_init(vram);                                                                            \
        glb_set_scale(scale);                                                                      \
        if (!gl_renderer_init_context(gl_rig_window())) {                                          \
            if (gl_rig_ci()) FAIL() << "no OpenGL 3.3 core context";                               \
            GTEST_SKIP() << "no OpenGL 3.3 core context";                                          \
        }                                                                                          \
    } while (0)

// The renderer goes down at the end of every test.
class GlTest : public ::testing::Test {
protected:
    void TearDown() override {
        gl_renderer_shutdown();
        gl_renderer_set_cpu_auth_dual(0);
    }
    std::vector<uint16_t> vram = std::vector<uint16_t>(1024 * 512, 0);
};
