// Stand-in until the interpreter's nested calls land.
#include "exec/dirty_ram_interp.h"

int32_t g_mixed_depth = 0;
