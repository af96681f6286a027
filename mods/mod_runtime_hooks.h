#pragma once
#include <cstdint>

struct CPUState;

void mod_runtime_on_dispatch(uint32_t address);
void psx_mod_function_entry(CPUState* ctx, uint32_t address);
