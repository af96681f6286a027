#pragma once
#include <cstdint>

struct CPUState;

// The execution side and the GPU reach these through their slots
// (exec/xlate_hooks.h), which text_xlate_hooks_install fills.
void text_xlate_hooks_install();

void text_xlate_on_dispatch(CPUState* ctx, uint32_t address);

// After every completed CPU -> VRAM upload: applies the translation VRAM patches
// that lie wholly inside the rectangle.
void text_xlate_vram_upload(int x, int y, int w, int h);
