// Evidence fixtures for the capture tests: marks words as executed or
// dispatched in the live bitmaps and starts capture the way the first DMA load
// after the game's start does.
#pragma once
#include <cstring>
#include <string>
#include <vector>

#include "core/memory.h"
#include "exec/dirty_ram_interp.h"
#include "exec/fntrace.h"
#include "overlays/overlay_capture.h"

inline void mark_executed(uint32_t phys) { dirty_ram_exec_note_pc(phys); }
inline void mark_dispatched(uint32_t phys) { dirty_ram_dispatch_note_pc(phys); }
inline void clear_evidence() {
    std::memset(g_dirty_ram_exec_pc_bitmap, 0, sizeof g_dirty_ram_exec_pc_bitmap);
    std::memset(g_dirty_ram_dispatch_pc_bitmap, 0, sizeof g_dirty_ram_dispatch_pc_bitmap);
    std::memset(g_dirty_ram_exec_page_bitmap, 0, sizeof g_dirty_ram_exec_page_bitmap);
    g_dirty_ram_marked_len = 0;
}
inline void start_capture() {
    overlay_capture_set_enabled(1);
    fntrace_mark_game_started(nullptr);
    const uint8_t byte = 0;
    overlay_capture_on_dma(0x1FFFF0, 1, &byte);
}
