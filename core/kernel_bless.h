#pragma once
#include <cstdint>

void kernel_bless_reset();
// A CPU store to kernel RAM [a, a + w): forget verdicts of bodies it touches.
void kernel_bless_note_store(uint32_t a, uint32_t w);
