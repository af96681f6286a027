#pragma once
#include <cstdint>

uint32_t spu_read(uint32_t address);
void spu_write(uint32_t address, uint32_t value);
uint32_t spu_ctrl_read();
void spu_dma_write(uint32_t word);
uint32_t spu_dma_read();
