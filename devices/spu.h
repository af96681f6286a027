#pragma once
#include <cstdint>

uint32_t spu_read(uint32_t address);
void spu_write(uint32_t address, uint32_t value);
uint32_t spu_ctrl_read();
void spu_dma_write(uint32_t word);
uint32_t spu_dma_read();

// CD audio input: stereo 16-bit frames at 44,100 Hz, interleaved left and right,
// from the CD-ROM's XA decoder and CD-DA playback.
void spu_cd_audio_push(const int16_t* frames, int count);
void spu_cd_audio_reset();
