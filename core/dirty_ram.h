// Code-page tracking: which 4 KiB RAM pages may differ from the image the
// generated code was compiled from.
#pragma once
#include <cstdint>

enum : uint32_t { PSX_RAM_PAGES = 512, PSX_PAGE_BITMAP_WORDS = 16 };

extern uint32_t g_dirty_ram_code_gen;
extern uint32_t g_text_image_lo;
extern uint32_t g_overlay_region_floor;

void dirty_ram_reset_for_boot();
int dirty_ram_is_dirty(uint32_t a);
uint32_t dirty_ram_get_bitmap_word(uint32_t i);

// The bus's RAM store path (offset a, width w, new little-endian value).
void dirty_ram_note_kernel_store(uint32_t a);
void dirty_ram_note_text_store(uint32_t a, uint32_t w, uint32_t value);
void overlay_watch_note_store(uint32_t a, uint32_t w);
