#include "core/kernel_bless.h"

// No kernel bodies are known yet, so there are no verdicts to forget.
void kernel_bless_reset() {}
void kernel_bless_note_store(uint32_t, uint32_t) {}
