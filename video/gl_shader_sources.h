// The renderer's GLSL 330 sources (gl_shader_sources.cpp).
#pragma once

// Names the shader texts that gl_build_programs pairs up. k_gl_present_vs and k_gl_fullscreen_vs
// each serve two programs, so their outputs must suit both fragment shaders.
extern const char* const k_gl_present_vs;
extern const char* const k_gl_present_fs;
extern const char* const k_gl_interp_fs;
extern const char* const k_gl_flat_fs;
extern const char* const k_gl_geo_vs;
extern const char* const k_gl_tex_vs;
extern const char* const k_gl_tex_fs;
extern const char* const k_gl_blit_vs;
extern const char* const k_gl_blit_fs;
extern const char* const k_gl_fullscreen_vs;
extern const char* const k_gl_pack_fs;
extern const char* const k_gl_stencil_fs;
