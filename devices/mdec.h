#pragma once
#include <cstdint>

uint32_t mdec_read(uint32_t address);
void mdec_write(uint32_t address, uint32_t value);
int mdec_dma_write_ready();
int mdec_dma_read_ready();
void mdec_dma_write_word(uint32_t word);
uint32_t mdec_dma_write_words(const uint32_t* words, uint32_t n);
uint32_t mdec_dma_read_word();
void mdec_debug_dma_in_start(uint32_t addr);
void mdec_debug_dma_in_end(uint32_t addr, uint32_t words);
void mdec_debug_dma_out_start(uint32_t addr);
void mdec_debug_dma_out_end(uint32_t addr, uint32_t words);
// 1 when the last colour decode lies within n * 10 ms + 5 ms of guest time.
int mdec_recently_active(int n);
