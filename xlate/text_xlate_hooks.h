#pragma once
#include <cstdint>

struct CPUState;

void text_xlate_on_dispatch(CPUState* ctx, uint32_t address);

// After every completed CPU -> VRAM upload: applies the translation VRAM patches
// that lie wholly inside the rectangle.
void text_xlate_vram_upload(int x, int y, int w, int h);
