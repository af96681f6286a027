// Native overlay loader services; the bus, interrupts, dispatcher and run loop
// reach them through the core's slots (core/overlay_hooks.h).
#pragma once
#include <cstdint>

#include "core/cpu_flags.h"
#include "core/overlay_hooks.h"  // OverlayRegsSnap; the machine calls the loader through it
#include "core/run_state.h"

struct CPUState;


void overlay_loader_shadow_scheduler_escape_fixup();
void overlay_loader_shadow_escape_fixup(uint64_t epoch);
int overlay_loader_shadow_native_thread_switch_bail();
int overlay_loader_dispatch(CPUState* ctx, uint32_t address);
int overlay_loader_call_native(CPUState* ctx, uint32_t address);
int overlay_loader_is_candidate(uint32_t physical);
void overlay_loader_note_code_write();
void overlay_loader_active_write_check(uint32_t address, uint32_t width);
void overlay_loader_resync_validation_after_restore();

int overlay_fp_enabled();
void overlay_regs_snap(OverlayRegsSnap* snap, const CPUState* ctx);
uint32_t overlay_fp_log(uint32_t address, const OverlayRegsSnap* in, const CPUState* ctx, uint32_t flags);

// Load freeze (the rollback self-check's windows), the dispatcher's remembered
// misses, and the count of valid overlay candidates.
void overlay_loader_set_load_freeze(int on);
int overlay_loader_load_frozen();
void overlay_loader_clear_lazy_miss();
int overlay_loader_registered_count();
