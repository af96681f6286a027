// GLSL 330 sources of the renderer's seven programs.
#include "video/gl_shader_sources.h"

// Three vertices without attributes cover the viewport: (0,0), (2,0), (0,2).
const char* const k_gl_present_vs = R"(#version 330
uniform vec4 u_uv_rect;
out vec2 v_uv;
void main() {
    vec2 p = vec2(float((gl_VertexID << 1) & 2), float(gl_VertexID & 2));
    gl_Position = vec4(p * 2.0 - 1.0, 0.0, 1.0);
    v_uv = vec2(mix(u_uv_rect.x, u_uv_rect.z, p.x), mix(u_uv_rect.y, u_uv_rect.w, 1.0 - p.y));
}
)";

#define VANDREL_SCANLINE_GLSL                                                          \
    "uniform int u_scanline;\n"                                                      \
    "uniform float u_scanline_strength;\n"                                           \
    "uniform float u_scanline_lines;\n"                                              \
    "uniform float u_scanline_scale;\n"                                              \
    "vec3 scanlines(vec3 rgb, float y) {\n"                                          \
    "    float gate = clamp(u_scanline_scale - 1.0, 0.0, 1.0);\n"                     \
    "    if (u_scanline == 0 || gate <= 0.0) return rgb;\n"                          \
    "    float beam = sin(3.14159265 * fract(y * u_scanline_lines));\n"              \
    "    return rgb * (1.0 - u_scanline_strength * gate * (1.0 - beam));\n"          \
    "}\n"

// bicubic uses Catmull-Rom weights and merges the two middle taps of each axis into one fetch at
// t1 + w2 / w12, so nine fetches do the work of sixteen; this relies on linear filtering of u_tex.
// At f = 0.5 the weights are -0.0625, 0.5625, 0.5625 and -0.0625, which sum to 1. sharp_bilinear
// holds the texel centre across a band and blends only near its edge: at scale 4 the band is
// 0.375, d = 0.2 gives f = 0.5 and d = 0.5 gives f = 1. The min and max let the clamp work with a
// flipped rectangle.
const char* const k_gl_present_fs = "#version 330\n"
    "uniform sampler2D u_tex;\n"
    "uniform vec4 u_uv_rect;\n"
    "uniform vec2 u_tex_size;\n"
    "uniform vec2 u_sharp_scale;\n"
    "uniform int u_sharp;\n"
    VANDREL_SCANLINE_GLSL
    R"(in vec2 v_uv;
out vec4 frag;
vec4 bicubic(vec2 uv) {
    vec2 sp = uv * u_tex_size;
    vec2 t1 = floor(sp - 0.5) + 0.5;
    vec2 f = sp - t1;
    vec2 w0 = f * (-0.5 + f * (1.0 - 0.5 * f));
    vec2 w1 = 1.0 + f * f * (-2.5 + 1.5 * f);
    vec2 w2 = f * (0.5 + f * (2.0 - 1.5 * f));
    vec2 w3 = f * f * (-0.5 + 0.5 * f);
    vec2 w12 = w1 + w2;
    vec2 p0 = (t1 - 1.0) / u_tex_size;
    vec2 p12 = (t1 + w2 / w12) / u_tex_size;
    vec2 p3 = (t1 + 2.0) / u_tex_size;
    vec4 c = vec4(0.0);
    c += texture(u_tex, vec2(p0.x, p0.y)) * w0.x * w0.y;
    c += texture(u_tex, vec2(p12.x, p0.y)) * w12.x * w0.y;
    c += texture(u_tex, vec2(p3.x, p0.y)) * w3.x * w0.y;
    c += texture(u_tex, vec2(p0.x, p12.y)) * w0.x * w12.y;
    c += texture(u_tex, vec2(p12.x, p12.y)) * w12.x * w12.y;
    c += texture(u_tex, vec2(p3.x, p12.y)) * w3.x * w12.y;
    c += texture(u_tex, vec2(p0.x, p3.y)) * w0.x * w3.y;
    c += texture(u_tex, vec2(p12.x, p3.y)) * w12.x * w3.y;
    c += texture(u_tex, vec2(p3.x, p3.y)) * w3.x * w3.y;
    return c;
}
vec4 sharp_bilinear(vec2 uv) {
    vec2 scale = max(u_sharp_scale, vec2(1.0));
    vec2 texel = uv * u_tex_size;
    vec2 tf = floor(texel);
    vec2 d = texel - tf - 0.5;
    vec2 band = 0.5 - 0.5 / scale;
    vec2 f = (d - clamp(d, -band, band)) * scale + 0.5;
    vec2 lo = min(u_uv_rect.xy, u_uv_rect.zw), hi = max(u_uv_rect.xy, u_uv_rect.zw);
    return texture(u_tex, clamp((tf + f) / u_tex_size, lo, hi));
}
void main() {
    vec4 c;
    if (u_sharp == 2) c = bicubic(v_uv);
    else if (u_sharp == 1) c = sharp_bilinear(v_uv);
    else c = texture(u_tex, v_uv);
    frag = vec4(scanlines(c.rgb, v_uv.y), c.a);
}
)";

// u_alpha 0 shows u_prev and 1 shows u_curr. Mode 1 decides per pixel by the largest channel
// difference: up to 0.08 it blends as usual, from 0.20 it snaps to the nearer frame so that large
// changes don't ghost, and in between it eases from one to the other. With u_alpha 0.3 a
// difference of 0.14 gives a = 0.15, and one of 0.3 gives a = 0, the previous frame.
const char* const k_gl_interp_fs = "#version 330\n"
    "uniform sampler2D u_prev;\n"
    "uniform sampler2D u_curr;\n"
    "uniform float u_alpha;\n"
    "uniform int u_blend_mode;\n"
    VANDREL_SCANLINE_GLSL
    R"(in vec2 v_uv;
out vec4 frag;
void main() {
    vec4 p = texture(u_prev, v_uv), c = texture(u_curr, v_uv);
    float a = u_alpha;
    if (u_blend_mode == 1) {
        vec3 d = abs(p.rgb - c.rgb);
        float change = max(d.r, max(d.g, d.b));
        float safe = 1.0 - smoothstep(0.08, 0.20, change);
        a = mix(step(0.5, u_alpha), u_alpha, safe);
    }
    vec4 m = mix(p, c, a);
    frag = vec4(scanlines(m.rgb, v_uv.y), m.a);
}
)";

#undef VANDREL_SCANLINE_GLSL

// noperspective must match the qualifier on v_col in k_gl_geo_vs. Alpha passes through untouched,
// and k_gl_pack_fs turns an alpha of 0.5 or more into bit 15.
const char* const k_gl_flat_fs = R"(#version 330
noperspective in vec4 v_col;
out vec4 frag;
void main() { frag = v_col; }
)";

// The horizontal stretch of widescreen output; canonical values leave x alone.
#define VANDREL_XFORM_GLSL                                                            \
    "uniform float u_shift;\n"                                                      \
    "uniform float u_xoff;\n"                                                       \
    "uniform float u_xhalf;\n"                                                      \
    "uniform float u_xscale;\n"                                                     \
    "uniform float u_xcenter;\n"                                                    \
    "float stretch_x(float x) {\n"                                                  \
    "    if (u_xscale < 0.0) {\n"                                                   \
    "        float s = -u_xscale, h = u_xhalf / s;\n"                                 \
    "        float l = u_xcenter - h, r = u_xcenter + h;\n"                           \
    "        if (x < l) return l + (x - l) * s;\n"                                  \
    "        if (x > r) return r + (x - r) * s;\n"                                  \
    "        return x;\n"                                                           \
    "    }\n"                                                                       \
    "    return (x - u_xcenter) * u_xscale + u_xcenter;\n"                          \
    "}\n"                                                                           \
    "vec4 vram_position(vec2 p) {\n"                                                \
    "    float x = stretch_x(p.x);\n"                                               \
    "    return vec4((x + u_shift + u_xoff) / u_xhalf - 1.0, (p.y + u_shift) / 256.0 - 1.0, 0.0, 1.0);\n" \
    "}\n"

// vram_position maps y 0..512 to clip -1..1, and x likewise over twice u_xhalf. A u_xscale of 1
// returns x unchanged. A positive scale stretches everything about u_xcenter, while a negative one
// keeps the middle as it is and stretches only the sides by its magnitude. With u_xhalf 512,
// centre 512 and scale -2, x from 256 to 768 stays put and x = 128 moves to 256 - 128 * 2 = 0.
const char* const k_gl_geo_vs = "#version 330\n"
    "layout(location = 0) in vec2 a_pos;\n"
    "layout(location = 1) in vec4 a_col;\n"
    VANDREL_XFORM_GLSL
    R"(noperspective out vec4 v_col;
void main() {
    gl_Position = vram_position(a_pos);
    v_col = a_col;
}
)";

// Locations 0 to 9 take 20 floats, the vertex that gpu_textured_triangle writes, so the two
// layouts must change together. Integers arrive as floats, and adding 0.5 before truncation
// restores them exactly. Scaling the whole position by 1 / q leaves the point where it was on
// screen, since the divide by w undoes it: q = 0.5 gives w = 2. A q of 0 keeps w at 1 and selects
// the plain v_uv.
const char* const k_gl_tex_vs = "#version 330\n"
    "layout(location = 0) in vec2 a_pos;\n"
    "layout(location = 1) in vec2 a_uv;\n"
    "layout(location = 2) in vec4 a_col;\n"
    "layout(location = 3) in vec2 a_tpage;\n"
    "layout(location = 4) in vec2 a_clut;\n"
    "layout(location = 5) in float a_depth;\n"
    "layout(location = 6) in float a_raw;\n"
    "layout(location = 7) in vec4 a_limits;\n"
    "layout(location = 8) in float a_semi;\n"
    "layout(location = 9) in float a_q;\n"
    VANDREL_XFORM_GLSL
    R"(noperspective out vec2 v_uv;
smooth out vec2 v_uv_persp;
noperspective out vec4 v_col;
flat out ivec2 v_page;
flat out ivec2 v_clut;
flat out int v_depth;
flat out int v_raw;
flat out int v_semi;
flat out ivec4 v_limits;
flat out int v_persp;
void main() {
    vec4 p = vram_position(a_pos);
    // w = 1 / q makes only the perspective copy interpolate hyperbolically.
    if (a_q > 0.0) p *= 1.0 / a_q;
    gl_Position = p;
    v_uv = a_uv;
    v_uv_persp = a_uv;
    v_col = a_col;
    v_page = ivec2(a_tpage + 0.5);
    v_clut = ivec2(a_clut + 0.5);
    v_depth = int(a_depth + 0.5);
    v_raw = int(a_raw + 0.5);
    v_semi = int(a_semi + 0.5);
    v_limits = ivec4(floor(a_limits + 0.5));
    v_persp = a_q > 0.0 ? 1 : 0;
}
)";

#undef VANDREL_XFORM_GLSL

// Word 0 is transparent. At depth 0 a word holds four indices: u = 5 reads word 1, bits 4 to 7.
// Filtering drops transparent neighbours and divides by the remaining weight; the centre texel
// keeps at least 0.25, so sum can't be zero. Passes 1 and 2 split texels by bit 15. In mode 4 one
// draw serves both kinds: blend_factor.a is the share of the destination that stays, 0 for plain
// texels, 0.5 when v_semi is 1 and 1 for other blended ones. Unfiltered modulation caps at 31: 31
// * 255 >> 7 is 61.
const char* const k_gl_tex_fs = R"(#version 330
uniform usampler2D u_vram;
uniform int u_semipass;
uniform int u_semimode;
uniform ivec4 u_twin;
uniform int u_maskset;
uniform int u_filter;
uniform float u_shift;
noperspective in vec2 v_uv;
smooth in vec2 v_uv_persp;
noperspective in vec4 v_col;
flat in ivec2 v_page;
flat in ivec2 v_clut;
flat in int v_depth;
flat in int v_raw;
flat in int v_semi;
flat in ivec4 v_limits;
flat in int v_persp;
out vec4 frag;
out vec4 blend_factor;

uint word_at(int x, int y) { return texelFetch(u_vram, ivec2(x & 1023, y & 511), 0).r; }

uint texel(int u, int v) {
    u &= 255;
    v &= 255;
    if (u_twin.x != 0 || u_twin.y != 0) {
        u = (u & ~(u_twin.x * 8)) | ((u_twin.z & u_twin.x) * 8);
        v = (v & ~(u_twin.y * 8)) | ((u_twin.w & u_twin.y) * 8);
    } else {
        u = clamp(u, v_limits.x, v_limits.z);
        v = clamp(v, v_limits.y, v_limits.w);
    }
    if (v_depth == 0) {
        uint w = word_at(v_page.x + (u >> 2), v_page.y + v);
        int index = int((w >> uint((u & 3) * 4)) & 15u);
        return word_at(v_clut.x + index, v_clut.y);
    }
    if (v_depth == 1) {
        uint w = word_at(v_page.x + (u >> 1), v_page.y + v);
        int index = int((w >> uint((u & 1) * 8)) & 255u);
        return word_at(v_clut.x + index, v_clut.y);
    }
    return word_at(v_page.x + u, v_page.y + v);
}

// Channels as 8c / 255, the values uploads and flat colours use, so that
// blending and the pack come back to the same 5-bit steps.
uvec3 c5_of(uint c) { return uvec3(c & 31u, (c >> 5) & 31u, (c >> 10) & 31u); }
vec3 rgb_of(uint c) { return vec3(c5_of(c) * 8u) / 255.0; }
float stp_of(uint c) { return (c & 0x8000u) != 0u ? 1.0 : 0.0; }

void main() {
    vec2 uv = v_persp != 0 ? v_uv_persp : v_uv;
    vec3 rgb;
    bool stp;
    if (u_filter == 0) {
        uint c = texel(int(floor(uv.x)), int(floor(uv.y)));
        if (c == 0u) discard;
        stp = (c & 0x8000u) != 0u;
        // The console's modulation on whole steps: (texel x colour) >> 7.
        uvec3 m = v_raw != 0 ? c5_of(c) : min((c5_of(c) * uvec3(v_col.rgb * 255.0 + 0.5)) >> 7u, uvec3(31u));
        rgb = vec3(m * 8u) / 255.0;
    } else {
        uv += u_shift;
        vec2 i = floor(uv);
        vec2 f = uv - i - 0.5;
        ivec2 d = ivec2(f.x < 0.0 ? -1 : 1, f.y < 0.0 ? -1 : 1);
        f = abs(f);
        int iu = int(i.x), iv = int(i.y);
        uint c00 = texel(iu, iv);
        if (c00 == 0u) discard;
        uint c10 = texel(iu + d.x, iv), c01 = texel(iu, iv + d.y), c11 = texel(iu + d.x, iv + d.y);
        float w00 = (1.0 - f.x) * (1.0 - f.y);
        float w10 = c10 != 0u ? f.x * (1.0 - f.y) : 0.0;
        float w01 = c01 != 0u ? (1.0 - f.x) * f.y : 0.0;
        float w11 = c11 != 0u ? f.x * f.y : 0.0;
        float sum = w00 + w10 + w01 + w11;
        rgb = (rgb_of(c00) * w00 + rgb_of(c10) * w10 + rgb_of(c01) * w01 + rgb_of(c11) * w11) / sum;
        float s = (stp_of(c00) * w00 + stp_of(c10) * w10 + stp_of(c01) * w01 + stp_of(c11) * w11) / sum;
        stp = s >= 0.5;
    }
    if (u_semipass == 1 && stp) discard;
    if (u_semipass == 2 && !stp) discard;
    // 128 is neutral: x 255/128 keeps it exact.
    if (v_raw == 0 && u_filter != 0) rgb = clamp(rgb * v_col.rgb * (255.0 / 128.0), 0.0, 1.0);
    float dst = 0.0;
    if (u_semimode == 4 && v_semi != 0 && stp) {
        dst = v_semi == 1 ? 0.5 : 1.0;
        if (v_semi == 1) rgb *= 0.5;
        else if (v_semi == 4) rgb *= 0.25;
    }
    frag = vec4(rgb, (stp || u_maskset != 0) ? 1.0 : 0.0);
    blend_factor = vec4(0.0, 0.0, 0.0, dst);
}
)";

// Maps the 1024 by 512 area to clip space with no horizontal stretch: (0, 0) goes to (-1, -1) and
// (1024, 512) to (1, 1).
const char* const k_gl_blit_vs = R"(#version 330
layout(location = 0) in vec2 a_pos;
uniform float u_shift;
void main() { gl_Position = vec4((a_pos.x + u_shift) / 512.0 - 1.0, (a_pos.y + u_shift) / 256.0 - 1.0, 0.0, 1.0); }
)";

// The integer division repeats each source texel over a block of u_src_div pixels a side, so the
// divisor must not be zero. With divisor 4 and offset (10, 0), pixel (13, 6) reads texel (3, 1) +
// (10, 0) = (13, 1). The pass tests look at the source's own bit, before u_maskset forces the
// written alpha to 1.
const char* const k_gl_blit_fs = R"(#version 330
uniform sampler2D u_src;
uniform int u_stp_pass;
uniform int u_maskset;
uniform int u_src_div;
uniform ivec2 u_src_off;
out vec4 frag;
void main() {
    vec4 c = texelFetch(u_src, ivec2(gl_FragCoord.xy) / u_src_div + u_src_off, 0);
    bool stp = c.a >= 0.5;
    if (u_stp_pass == 1 && stp) discard;
    if (u_stp_pass == 2 && !stp) discard;
    frag = vec4(c.rgb, (stp || u_maskset != 0) ? 1.0 : 0.0);
}
)";

// Vertex ids 0, 1 and 2 land on (-1, -1), (3, -1) and (-1, 3), one triangle that covers the
// viewport without a diagonal seam. It passes on no coordinates; the fragment shaders paired with
// it address their source by gl_FragCoord.
const char* const k_gl_fullscreen_vs = R"(#version 330
void main() {
    vec2 p = vec2(float((gl_VertexID << 1) & 2), float(gl_VertexID & 2));
    gl_Position = vec4(p * 2.0 - 1.0, 0.0, 1.0);
}
)";

// Reduces each u_scale block to one 16-bit word by reading its lowest-coordinate texel: at scale
// 4, pixel (10, 5) reads (40, 20). Adding 0.5 before the shift keeps 5-bit steps exact: 17 is
// stored as 136 / 255, comes back as 136, and 136 >> 3 is 17. Without it, a value just under 136
// would drop to 16. The output is an integer, so the target needs an unsigned integer format.
const char* const k_gl_pack_fs = R"(#version 330
uniform sampler2D u_hr;
uniform int u_scale;
out uint frag;
void main() {
    vec4 c = texelFetch(u_hr, ivec2(gl_FragCoord.xy) * u_scale, 0);
    uvec3 q = uvec3(c.rgb * 255.0 + 0.5) >> 3u;
    frag = q.r | (q.g << 5u) | (q.b << 10u) | (c.a >= 0.5 ? 0x8000u : 0u);
}
)";

// The discard does the work: a discarded fragment never updates the stencil, so the stencil
// operation in force touches only pixels whose source alpha is at least 0.5. The colour written
// carries no information.
const char* const k_gl_stencil_fs = R"(#version 330
uniform sampler2D u_src;
uniform ivec2 u_src_off;
out vec4 frag;
void main() {
    if (texelFetch(u_src, ivec2(gl_FragCoord.xy) + u_src_off, 0).a < 0.5) discard;
    frag = vec4(0.0);
}
)";
