// Widescreen tests: a fresh GPU, a chosen frame, guest RAM helpers and the
// usual configurations (16:9 squeeze whose frames all count as gameplay).
#pragma once
#include <cstring>

#include "core/frame_counters.h"
#include "core/memory.h"
#include "gpu/gpu_ws.h"
#include "gpu/gpu_ws_config.h"
#include "gpu/gpu_ws_sites.h"
#include "tests/gpu/gpu_fixture.h"

class WsTest : public GpuCore {
protected:
    void SetUp() override {
        GpuCore::SetUp();
        gpu_ws_reset();
        s_frame_count = 5000;
    }
    static void frame(uint64_t f) { s_frame_count = f; }
    // 16:9 squeeze (margin 53) with the gate open on every frame.
    static void squeeze_16_9() {
        gpu_ws_configure(16, 9, 0, 0, 1);
        gpu_ws_set_full_2d(1);
    }
    static void widescreen_off() { gpu_ws_configure(4, 3, 0, 0, 0); }
    // Native wide at num:den with the gate open on every frame.
    static void native_wide(int num = 16, int den = 9) {
        gpu_ws_set_full_2d(1);
        gpu_ws_configure(num, den, 0, 0, 2);
    }
    // An enabled 15-bit NTSC display of the nominal width (320 by default) at VRAM X x.
    static void display(int32_t x = 0, int32_t hres = 1) {
        hres1 = hres;
        hres2 = 0;
        h_display_x1 = h_display_x2 = 0;
        v_display_y1 = 16;
        v_display_y2 = 256;
        vres = video_mode = display_depth = 0;
        display_area_x = x;
        display_area_y = 0;
        display_disabled = 0;
    }
    // GP0 E3/E4 for the inclusive draw area (l, t)-(r, b).
    static void draw_area(uint32_t l, uint32_t t, uint32_t r, uint32_t b) {
        gpu_write_gp0(0xE3000000u | (t << 10) | l);
        gpu_write_gp0(0xE4000000u | (b << 10) | r);
    }
    static void put_word(uint32_t addr, uint32_t w) { std::memcpy(memory_get_ram_ptr() + (addr & 0x1FFFFF), &w, 4); }
    static void put_half(uint32_t addr, uint16_t h) { std::memcpy(memory_get_ram_ptr() + (addr & 0x1FFFFF), &h, 2); }
    static void put_byte(uint32_t addr, uint8_t b) { memory_get_ram_ptr()[addr & 0x1FFFFF] = b; }
};
