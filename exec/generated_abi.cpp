/*
 * Defines the storage of one global, which starts at zero.
 */
#include "exec/generated_abi.h"

uint32_t g_psx_last_fn_entry = 0;
