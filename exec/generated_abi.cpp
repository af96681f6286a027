#include "exec/generated_abi.h"

uint32_t g_psx_last_fn_entry = 0;
int32_t g_psx_precise_slice = 0;
