// What the execution side and the GPU ask of the text translation above them:
// the capture and replacement of text when guest functions are dispatched, and
// the VRAM patches after every CPU-to-VRAM upload. The translation fills these
// slots when it is wired (text_xlate_hooks_install); until then no text changes.
#pragma once
#include <cstdint>

struct CPUState;

struct PsxXlateHooks {
    void (*on_dispatch)(CPUState* ctx, uint32_t address) = nullptr;
    // After every completed CPU -> VRAM upload of the rectangle.
    void (*vram_upload)(int x, int y, int w, int h) = nullptr;
};

// Never null members.
extern PsxXlateHooks g_psx_xlate;
// Takes the non-null members of hooks; null restores every stand-in.
void psx_xlate_hooks_install(const PsxXlateHooks* hooks);
