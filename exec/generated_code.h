// Included first by every generated source: the CPU record, private copies of
// the inline charging and load routines, the interlock and instruction-cache
// checks, and the runtime routines generated functions call.
#pragma once
#include <cstdint>

#include "core/cpu_state.h"
#include "core/memory_timed.h"
#include "core/psx_icache.h"
#include "core/psx_inline.h"
#include "core/psx_interlock.h"
#include "exec/generated_abi.h"
#if __has_include("core/gte.h")
#include "core/gte.h"
#endif

// The block-end check decides its common case inline (core/irq_check_inline.h).
#include "core/irq_check_inline.h"
#define psx_check_interrupts_at(ctx, pc) PSX_CHECK_INTERRUPTS_INLINE(ctx, pc)
// Byte loads from RAM are decided inline too.
#define psx_cyc_load_byte psx_cyc_load_byte_inline
