// The native overlay loader is not built yet: an inert stand-in with the real
// signatures. No overlay library is ever loaded, so every guest address runs as
// generated code or in the interpreter.
#include <cstdint>

#include "core/cpu_state.h"
#include "overlays/overlay_loader.h"

void overlay_loader_shadow_scheduler_escape_fixup() {}
void overlay_loader_shadow_escape_fixup(uint64_t) {}
int overlay_loader_shadow_native_thread_switch_bail() { return 0; }
int overlay_loader_dispatch(CPUState*, uint32_t) { return 0; }
int overlay_loader_call_native(CPUState*, uint32_t) { return 0; }
int overlay_loader_is_candidate(uint32_t) { return 0; }
void overlay_loader_note_code_write() {}
void overlay_loader_active_write_check(uint32_t, uint32_t) {}
void overlay_loader_resync_validation_after_restore() {}
int overlay_fp_enabled() { return 0; }
void overlay_regs_snap(OverlayRegsSnap*, const CPUState*) {}
uint32_t overlay_fp_log(uint32_t, const OverlayRegsSnap*, const CPUState*, uint32_t) { return 0; }
void overlay_loader_set_load_freeze(int) {}
int overlay_loader_load_frozen() { return 0; }
void overlay_loader_clear_lazy_miss() {}
int overlay_loader_registered_count() { return 0; }
