// Compiling and linking the renderer's programs, and their uniform lookup.
#include <algorithm>
#include <cstdio>
#include <string_view>

#include "platform/value_text.h"
#include "video/gl_internal.h"
#include "video/gl_shader_sources.h"

// The driver's log, a line of ours for each of its lines; one line when it is empty.
static void say_log(const char* head, const char* log) {
    const std::string_view all(log);
    bool said = false;
    for (size_t at = 0; at < all.size();) {
        // find returns npos when no newline is left; the min turns that into the end of the log,
        // so an unterminated last line is printed too and the next step ends the loop.
        const size_t end = std::min(all.find('\n', at), all.size());
        if (end > at) std::printf("vandrel: %s: %s\n", head, value_shown(all.substr(at, end - at)).c_str());
        // Blank lines don't count, so a log made only of newlines still gets the line below.
        said = said || end > at;
        at = end + 1;
    }
    if (!said) std::printf("vandrel: %s (the driver gave no log)\n", head);
}

GLuint compile_shader(GLenum type, const char* source) {
    const GLuint sh = p_glCreateShader(type);
    if (!sh) return 0;
    p_glShaderSource(sh, 1, &source, nullptr);
    p_glCompileShader(sh);
    GLint ok = GL_FALSE;
    p_glGetShaderiv(sh, GL_COMPILE_STATUS, &ok);
    if (ok) return sh;
    char log[1024] = {};
    p_glGetShaderInfoLog(sh, sizeof log, nullptr, log);
    say_log("GL shader compile failed", log);
    p_glDeleteShader(sh);
    return 0;
}

GLuint build_program_ex(const char* vertex_source, const char* fragment_source, int dual_source) {
    const GLuint vs = compile_shader(GL_VERTEX_SHADER, vertex_source);
    // The fragment shader isn't compiled once the vertex shader has failed, so on failure only vs
    // can need deleting.
    const GLuint fs = vs ? compile_shader(GL_FRAGMENT_SHADER, fragment_source) : 0;
    if (!vs || !fs) {
        if (vs) p_glDeleteShader(vs);
        return 0;
    }
    const GLuint prog = p_glCreateProgram();
    p_glAttachShader(prog, vs);
    p_glAttachShader(prog, fs);
    // Output bindings take effect at link time, so they must come before it. Both outputs go to
    // colour 0; index 1 is the one GL_SRC1_ALPHA reads while blending.
    if (dual_source) {
        p_glBindFragDataLocationIndexed(prog, 0, 0, "frag");
        p_glBindFragDataLocationIndexed(prog, 0, 1, "blend_factor");
    }
    p_glLinkProgram(prog);
    // GL only flags attached shaders for deletion and frees them along with the program.
    p_glDeleteShader(vs);
    p_glDeleteShader(fs);
    GLint ok = GL_FALSE;
    p_glGetProgramiv(prog, GL_LINK_STATUS, &ok);
    if (ok) return prog;
    char log[1024] = {};
    p_glGetProgramInfoLog(prog, sizeof log, nullptr, log);
    say_log("GL program link failed", log);
    p_glDeleteProgram(prog);
    return 0;
}

void gl_lookup_uniforms(GlProgram* p) {
    // One list serves all the programs: a name that a program lacks or doesn't use gives -1, which
    // is why the code that sets textured uniforms tests for >= 0.
    auto at = [p](const char* name) { return p_glGetUniformLocation(p->id, name); };
    p->u_shift = at("u_shift");
    p->u_xoff = at("u_xoff");
    p->u_xhalf = at("u_xhalf");
    p->u_xscale = at("u_xscale");
    p->u_xcenter = at("u_xcenter");
    p->u_vram = at("u_vram");
    p->u_semipass = at("u_semipass");
    p->u_semimode = at("u_semimode");
    p->u_twin = at("u_twin");
    p->u_maskset = at("u_maskset");
    p->u_filter = at("u_filter");
    p->u_src = at("u_src");
    p->u_stp_pass = at("u_stp_pass");
    p->u_src_div = at("u_src_div");
    p->u_src_off = at("u_src_off");
    p->u_hr = at("u_hr");
    p->u_scale = at("u_scale");
    p->u_tex = at("u_tex");
    p->u_uv_rect = at("u_uv_rect");
    p->u_tex_size = at("u_tex_size");
    p->u_sharp_scale = at("u_sharp_scale");
    p->u_sharp = at("u_sharp");
    p->u_scanline = at("u_scanline");
    p->u_scanline_strength = at("u_scanline_strength");
    p->u_scanline_lines = at("u_scanline_lines");
    p->u_scanline_scale = at("u_scanline_scale");
    p->u_prev = at("u_prev");
    p->u_curr = at("u_curr");
    p->u_alpha = at("u_alpha");
    p->u_blend_mode = at("u_blend_mode");
}

namespace {

int build(GlProgram* p, const char* vs, const char* fs, int dual) {
    *p = GlProgram{};
    // Locations exist only after a successful link, so the lookup waits for a nonzero id.
    p->id = build_program_ex(vs, fs, dual);
    if (!p->id) return 0;
    gl_lookup_uniforms(p);
    return 1;
}

}  // namespace

int gl_build_programs() {
    // The chain stops at the first failure and returns 0. Only the textured program has a second
    // fragment output, hence its 1.
    return build(&g_glr.present, k_gl_present_vs, k_gl_present_fs, 0) &&
           build(&g_glr.interp, k_gl_present_vs, k_gl_interp_fs, 0) &&
           build(&g_glr.geo, k_gl_geo_vs, k_gl_flat_fs, 0) && build(&g_glr.tex, k_gl_tex_vs, k_gl_tex_fs, 1) &&
           build(&g_glr.blit, k_gl_blit_vs, k_gl_blit_fs, 0) &&
           build(&g_glr.pack, k_gl_fullscreen_vs, k_gl_pack_fs, 0) &&
           build(&g_glr.stencil, k_gl_fullscreen_vs, k_gl_stencil_fs, 0);
}
