// The OpenGL 3.3 core context on the SDL window, the render targets that hold
// the GPU copy of VRAM, and the vertex arrays of the renderer's programs.
#include <algorithm>
#include <cstdio>

#include "platform/value_text.h"
#include "video/gl_internal.h"
#include "video/gl_present_internal.h"
#include "video/gl_perf.h"
#include "video/gl_renderer.h"
#include "video/gl_wide.h"

// Builds the GL side of the renderer around one global state object, g_glr, and tears it down
// again. Init creates the context, loads the entry points, then makes textures, programs,
// framebuffers and vertex arrays, and only after all of that resets the batch, pack and presenter
// trackers and sets raster_ok. A failed load or build ends like a shutdown: the context is deleted
// and its object names are dropped, while settings such as scale, swap interval and the VRAM
// pointer survive for another init.
GlRenderer g_glr = [] {
    GlRenderer r{};
    r.scale = 1;
    r.req_scale = 1;
    r.swap_interval = 1;
    r.stencil_valid = 1;
    return r;
}();

void gl_bind_context() {
    // Switching contexts is costly, so it happens only when another one is current; without a
    // context this does nothing.
    if (g_glr.ctx && SDL_GL_GetCurrentContext() != g_glr.ctx) SDL_GL_MakeCurrent(g_glr.window, g_glr.ctx);
}

// Leaves the new framebuffer bound and returns 1 if it is complete. A depth_stencil_rb of 0 makes
// a colour-only target. On failure *fbo still holds the name, which goes away with the context.
int make_fbo(GLuint* fbo, GLuint texture, GLuint depth_stencil_rb) {
    p_glGenFramebuffers(1, fbo);
    p_glBindFramebuffer(GL_FRAMEBUFFER, *fbo);
    p_glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    if (depth_stencil_rb)
        p_glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, depth_stencil_rb);
    const GLenum status = p_glCheckFramebufferStatus(GL_FRAMEBUFFER);
    if (status == GL_FRAMEBUFFER_COMPLETE) return 1;
    std::printf("vandrel: GL FBO incomplete (0x%X)\n", status);
    return 0;
}

namespace {

constexpr uint16_t k_warm_word = 0;
constexpr uint8_t k_warm_rgba[4] = {0, 0, 0, 0};

// Returns the texture still bound. A zero size gives a name with parameters but no storage.
// Nearest filtering is required, not just preferred: an integer texture such as raw_tex is
// incomplete with linear filters, and the default minifying filter expects mipmaps.
GLuint make_texture(GLint internal, int w, int h, GLenum format, GLenum type) {
    GLuint t = 0;
    p_glGenTextures(1, &t);
    p_glBindTexture(GL_TEXTURE_2D, t);
    p_glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    p_glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    p_glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    p_glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    if (w > 0 && h > 0) p_glTexImage2D(GL_TEXTURE_2D, 0, internal, w, h, 0, format, type, nullptr);
    return t;
}

// One vertex attribute: floats counts components, offset is in bytes from the start of the vertex.
struct Attr {
    GLuint loc;
    GLint floats;
    int offset;
};

// With a null vbo the array has no attributes; the core profile still needs some vertex array
// bound for a draw that reads none.
GLuint make_vao(GLuint* vbo, const Attr* attrs, int n, int stride) {
    GLuint vao = 0;
    p_glGenVertexArrays(1, &vao);
    p_glBindVertexArray(vao);
    if (vbo) {
        p_glGenBuffers(1, vbo);
        // The attribute pointers capture whichever buffer is bound when they are set, so this bind
        // must come first.
        p_glBindBuffer(GL_ARRAY_BUFFER, *vbo);
        for (int i = 0; i < n; i++) {
            p_glEnableVertexAttribArray(attrs[i].loc);
            p_glVertexAttribPointer(attrs[i].loc, attrs[i].floats, GL_FLOAT, GL_FALSE, stride,
                                    reinterpret_cast<const void*>(static_cast<intptr_t>(attrs[i].offset)));
        }
    }
    p_glBindVertexArray(0);
    return vao;
}

void build_vertex_arrays() {
    // Two position floats, then four colour floats at byte 8, make 6 floats or 24 bytes. The flat
    // batch writes the same layout, so both must change together.
    const Attr geo[] = {{0, 2, 0}, {1, 4, 8}};
    g_glr.geo_vao = make_vao(&g_glr.geo_vbo, geo, 2, 24);
    const Attr tex[] = {{0, 2, 0},  {1, 2, 8},  {2, 4, 16}, {3, 2, 32}, {4, 2, 40},
                        {5, 1, 48}, {6, 1, 52}, {7, 4, 56}, {8, 1, 72}, {9, 1, 76}};
    g_glr.tex_vao = make_vao(&g_glr.tex_vbo, tex, 10, 80);
    const Attr blit[] = {{0, 2, 0}};
    g_glr.blit_vao = make_vao(&g_glr.blit_vbo, blit, 1, 8);
    g_glr.empty_vao = make_vao(nullptr, nullptr, 0, 0);
}

// A location of -1 means the program lacks that uniform. glUniform acts on the program in use,
// hence the glUseProgram before it.
void set_f(const GlProgram& p, GLint loc, float v) {
    if (loc < 0) return;
    p_glUseProgram(p.id);
    p_glUniform1f(loc, v);
}

void set_constant_uniforms() {
    // Half a target pixel in VRAM units, less 1/64: 0.484375 at scale 1 and 0.109375 at scale 4.
    // It depends on the scale, so it has to be set again whenever the targets are built at another
    // one.
    const float shift = 0.5f / static_cast<float>(g_glr.scale) - 1.0f / 64.0f;
    for (const GlProgram* p : {&g_glr.geo, &g_glr.tex}) {
        set_f(*p, p->u_xscale, 1.0f);
        set_f(*p, p->u_xcenter, 0.0f);
        set_f(*p, p->u_xoff, 0.0f);
        set_f(*p, p->u_xhalf, 512.0f);
    }
    for (const GlProgram* p : {&g_glr.geo, &g_glr.tex, &g_glr.blit}) set_f(*p, p->u_shift, shift);
    p_glUseProgram(0);
}

// Steps after the entry points are loaded; 0 on the first failure.
int build_pipeline() {
    g_glr.present_tex = make_texture(GL_RGBA8, 0, 0, GL_RGBA, GL_UNSIGNED_BYTE);
    // The requested scale takes effect here, before the programs and targets are made, so that the
    // whole build uses one factor.
    g_glr.scale = g_glr.req_scale;
    if (!gl_build_programs()) return 0;
    g_glr.present_vao = make_vao(nullptr, nullptr, 0, 0);
    for (GLuint& t : g_glr.interp_tex) t = make_texture(GL_RGBA8, 0, 0, GL_RGBA, GL_UNSIGNED_BYTE);

    gl_conv_alloc();
    const int S = g_glr.scale;
    g_glr.hr_tex = make_texture(GL_RGBA8, 1024 * S, 512 * S, GL_RGBA, GL_UNSIGNED_BYTE);
    g_glr.scratch_tex = make_texture(GL_RGBA8, 1024 * S, 512 * S, GL_RGBA, GL_UNSIGNED_BYTE);
    g_glr.up_tex = make_texture(GL_RGBA8, 1024, 512, GL_RGBA, GL_UNSIGNED_BYTE);
    g_glr.raw_tex = make_texture(GL_R16UI, 1024, 512, GL_RED_INTEGER, GL_UNSIGNED_SHORT);
    // Client rows are read as tightly packed from here on. Under the default alignment of 4, a row
    // of three 16-bit words would be taken as 8 bytes instead of 6.
    p_glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    p_glBindTexture(GL_TEXTURE_2D, g_glr.up_tex);
    // One texel goes into each upload texture, and glFinish waits for it, so these first transfers
    // complete during init.
    p_glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, k_warm_rgba);
    p_glBindTexture(GL_TEXTURE_2D, g_glr.raw_tex);
    p_glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 1, 1, GL_RED_INTEGER, GL_UNSIGNED_SHORT, &k_warm_word);
    p_glFinish();
    p_glGenRenderbuffers(1, &g_glr.hr_rb);
    p_glBindRenderbuffer(GL_RENDERBUFFER, g_glr.hr_rb);
    p_glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, 1024 * S, 512 * S);
    // Only the high-resolution target gets a stencil buffer, which holds the mask bit. The first
    // incomplete framebuffer stops the build.
    if (!make_fbo(&g_glr.hr_fbo, g_glr.hr_tex, g_glr.hr_rb) || !make_fbo(&g_glr.raw_fbo, g_glr.raw_tex, 0) ||
        !make_fbo(&g_glr.scratch_fbo, g_glr.scratch_tex, 0))
        return 0;

    set_constant_uniforms();
    build_vertex_arrays();

    // Storage allocated without data has undefined contents, so colour, stencil and the raw copy
    // are cleared. This needs hr_fbo and raw_fbo to exist already.
    gl_clear_region(0, 0, 1024, 512);
    return p_glGetError() == GL_NO_ERROR;
}

// Zeroes the object names without deleting the objects, since deleting the context releases them;
// call it after that. The settings copied out first are put back.
void forget_objects() {
    const int scale = g_glr.scale, req = g_glr.req_scale, swap = g_glr.swap_interval;
    uint16_t* vram = g_glr.vram;
    const int dual = g_glr.cpu_auth_dual;
    g_glr = GlRenderer{};
    g_glr.scale = scale;
    g_glr.req_scale = req;
    g_glr.swap_interval = swap;
    g_glr.vram = vram;
    g_glr.cpu_auth_dual = dual;
    g_glr.stencil_valid = 1;
    gl_presenter_reset();
    wide_reset();
    gl_perf_context_reset();
}

}  // namespace

// SDL reads these attributes when it creates a window, so they must be set before that.
void gl_renderer_window_attributes() {
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
}

int gl_renderer_init_context(SDL_Window* window) {
    g_glr.window = window;
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
    SDL_GLContext ctx = SDL_GL_CreateContext(window);
    if (!ctx) {
        std::printf("vandrel: GL context creation failed (%s)\n", value_shown(SDL_GetError()).c_str());
        return 0;
    }
    if (SDL_GL_MakeCurrent(window, ctx) != 0) {
        std::printf("vandrel: MakeCurrent failed (%s)\n", value_shown(SDL_GetError()).c_str());
        SDL_GL_DeleteContext(ctx);
        return 0;
    }
    // A negative interval asks for adaptive sync, which some drivers refuse; plain sync replaces
    // it. Failure with 0 or 1 is tolerated.
    if (SDL_GL_SetSwapInterval(g_glr.swap_interval) != 0 && g_glr.swap_interval < 0) {
        SDL_GL_SetSwapInterval(1);
        g_glr.swap_interval = 1;
    }
    // These two are looked up directly because gl_api_load has not run yet, and each is checked
    // before use.
    auto get_string = reinterpret_cast<decltype(&::glGetString)>(SDL_GL_GetProcAddress("glGetString"));
    auto disable = reinterpret_cast<decltype(&::glDisable)>(SDL_GL_GetProcAddress("glDisable"));
    if (disable) {
        disable(GL_DEPTH_TEST);
        disable(GL_CULL_FACE);
    }
    const GLubyte* version = get_string ? get_string(GL_VERSION) : nullptr;
    std::printf("vandrel: OpenGL context created (%s)\n",
                version ? value_shown(reinterpret_cast<const char*>(version)).c_str() : "?");

    g_glr.ctx = ctx;
    const char* missing = nullptr;
    int ok = gl_api_load(&missing);
    if (!ok) std::printf("vandrel: GL entry point %s is missing\n", missing);
    ok = ok && build_pipeline();
    if (!ok) {
        std::printf("vandrel: GL pipeline init failed \xE2\x80\x94 falling back to software renderer\n");
        SDL_GL_DeleteContext(ctx);
        gl_conv_free();
        forget_objects();
        return 0;
    }
    pack_invalidate();
    up_reset();
    // The new targets hold only cleared pixels, so the whole 1024x512 area is entered for upload.
    // The corners are inclusive.
    up_add(0, 0, 1023, 511);
    g_glr.gpu_dirty = 0;
    g_glr.stencil_valid = 1;
    gl_draw_reset();
    gl_textured_reset();
    depth24_reset();
    gl_present_dirty_set_all();
    gl_presenter_reset();
    wide_reset();
    gl_perf_context_reset();
    g_glr.raster_ok = 1;
    if (g_glr.cpu_auth_dual)
        std::printf("vandrel: GL GPU pipeline ready (dual-raster, internal scale %dx, SW@1x authority, no FBO "
                    "readback)\n",
                    g_glr.scale);
    else
        std::printf("vandrel: GL GPU pipeline ready (internal scale %dx, mask-bit stencil, texture window, GPU "
                    "copy/upload)\n",
                    g_glr.scale);
    return 1;
}

void gl_renderer_shutdown() {
    if (g_glr.ctx) {
        gl_bind_context();
        if (g_glr.raster_ok && g_glr.gpu_dirty) {
            // In dual mode the CPU copy is the authority, so the GPU's changes can be dropped.
            // Otherwise they must be brought back now, while the context still exists.
            if (g_glr.cpu_auth_dual) g_glr.gpu_dirty = 0;
            else ensure_cpu();
        }
        SDL_GL_DeleteContext(g_glr.ctx);
    }
    gl_conv_free();
    depth24_reset();
    forget_objects();
}

void gl_renderer_set_cpu_auth_dual(int on) {
    g_glr.cpu_auth_dual = on ? 1 : 0;
    // From here fills and copies no longer set gpu_dirty, so an earlier mark is cleared too.
    if (on) g_glr.gpu_dirty = 0;
}

int gl_renderer_cpu_auth_dual() { return g_glr.cpu_auth_dual; }

int gl_renderer_active() { return gl_active() ? 1 : 0; }
