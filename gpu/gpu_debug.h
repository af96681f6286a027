// GP0 packet ring and transfer histories of the GPU diagnostics, as the ports
// feed them.
#pragma once
#include <cstdint>

// Appends one packet record; returns the new head.
uint32_t gp0_ring_record(const uint32_t* words, int n);
// GP0 A0 / C0 started a transfer of this rectangle: opens a history entry
// while the history has room (the entry becomes the capture slot).
void gpu_hist_a0_open(int x, int y, int w, int h);
void gpu_hist_c0_open(int x, int y, int w, int h);
// CPU -> VRAM stream: one data word of the upload in the open A0 entry (if any).
void gpu_hist_a0_note_word(uint32_t word);
// The upload ended: closes the A0 capture slot.
void gpu_hist_a0_close();
// GPUREAD: one word of the read in the open C0 entry (if any); ended = the read
// finished with this word, which closes the slot.
void gpu_hist_c0_note_word(uint32_t word, int ended);
