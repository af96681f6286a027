// Screen colour tables: 15-bit VRAM colours as a chosen kind of screen would
// have shown them, in the host display's colour space.
#pragma once
#include <cstdint>

// 32,768 entries of red, green, blue, then one flag byte (1 = pass-through).
struct ColorLut;

enum ColorLutKind : int32_t { COLOR_LUT_RAW = 0, COLOR_LUT_CRT = 1, COLOR_LUT_COMPOSITE = 2, COLOR_LUT_TRINITRON = 3 };
enum ColorLutTarget : int32_t { COLOR_LUT_SRGB = 0, COLOR_LUT_DISPLAY_P3 = 1 };

struct ColorLutParams {
    int32_t kind;
    double strength;  // negative: the kind's default
    int32_t target;   // COLOR_LUT_DISPLAY_P3, anything else sRGB
};

// Null params or kind 0 give the pass-through table; null when out of memory.
ColorLut* color_lut_create(const ColorLutParams* p);
void color_lut_destroy(ColorLut* lut);
int color_lut_is_passthrough(const ColorLut* lut);
void color_lut_map555(const ColorLut* lut, uint16_t pixel, uint8_t* r, uint8_t* g, uint8_t* b);
// "raw", "crt", "composite", "trinitron" (case-sensitive); false leaves kind alone.
bool screen_kind_from_name(const char* name, int* kind);
