#pragma once
#include <cstdint>

struct CPUState;

void text_xlate_on_dispatch(CPUState* ctx, uint32_t address);
