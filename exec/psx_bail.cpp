#include "exec/psx_bail.h"

uint32_t g_psx_call_bail = 0;
