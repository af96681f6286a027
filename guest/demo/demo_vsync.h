/* The demo's vertical-blank query, a routine of the kind games read their
   VBlank count through (demo_vsync.S): called with -1 it answers the count the
   VBlank handler keeps; with 0 or more, the ticks of root counter 1 since the
   mark (which the demo leaves at 0: nothing it keeps depends on time). Its
   variables sit apart at 0x80090000, the page its instructions load the high
   half of, and the routine first in the executable's text: the runtime's
   native stand-in for it is bound to these addresses in the demo's game.toml.
   Shared by C and assembly. */
#pragma once

#define DEMO_VSYNC_QUERY_ADDR 0x80010000u
#define DEMO_VSYNC_VARS 0x80090000u
#define DEMO_VSYNC_COUNTER (DEMO_VSYNC_VARS + 0x0u)      /* VBlanks counted */
#define DEMO_VSYNC_GPUSTAT_PTR (DEMO_VSYNC_VARS + 0x4u)  /* holds the GPU status port's address */
#define DEMO_VSYNC_TIMER1_PTR (DEMO_VSYNC_VARS + 0x8u)   /* holds root counter 1's count port */
#define DEMO_VSYNC_TIMER1_MARK (DEMO_VSYNC_VARS + 0xCu)  /* root counter 1 at the mark */

#ifndef __ASSEMBLER__
unsigned demo_vsync_query(int mode);
/* The variables, before the VBlank handler runs. */
void demo_vsync_init(void);
/* From the VBlank handler: counts the VBlank and answers the count as the
   query reads it. */
unsigned demo_vsync_tick(void);
#endif
