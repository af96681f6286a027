// What the machine and the execution side ask of the native overlay subsystem
// above them: the capture of overlay code that DMA brings into RAM, and the
// loader that runs compiled overlay code natively (its dispatch, its shadow
// comparison with the interpreter, and its watch on code writes). The overlay
// subsystem fills these slots when it is wired; until then nothing is captured
// and every guest address runs as generated code or in the interpreter.
#pragma once
#include <cstdint>

struct CPUState;

struct PsxOverlayCaptureHooks {
    void (*before_dma)(uint32_t address, uint32_t length) = nullptr;
    void (*on_dma)(uint32_t address, uint32_t length, const uint8_t* data) = nullptr;
    // A state load replaces all of RAM: before it, the evidence of the code
    // that ran in the outgoing RAM is kept; after it, that evidence is gone.
    void (*before_state_load)() = nullptr;
    void (*after_state_load)() = nullptr;
};
extern PsxOverlayCaptureHooks g_psx_overlay_capture;
// Takes the non-null members of hooks; null restores every stand-in.
void psx_overlay_capture_hooks_install(const PsxOverlayCaptureHooks* hooks);

// The registers an overlay run starts from, for the fingerprint log.
struct OverlayRegsSnap {
    uint32_t gpr[32];
    uint32_t hi;
    uint32_t lo;
};

struct PsxOverlayLoaderHooks {
    // Dispatch: whether an address may have native code, and running it (1
    // when it ran; the pc word then holds the continuation).
    int (*is_candidate)(uint32_t physical) = nullptr;
    int (*dispatch)(CPUState* ctx, uint32_t address) = nullptr;
    int (*call_native)(CPUState* ctx, uint32_t address) = nullptr;
    // The fingerprint log of overlay runs.
    int (*fp_enabled)() = nullptr;
    void (*regs_snap)(OverlayRegsSnap* snap, const CPUState* ctx) = nullptr;
    uint32_t (*fp_log)(uint32_t address, const OverlayRegsSnap* in, const CPUState* ctx, uint32_t flags) = nullptr;
    // The shadow comparison when control leaves by a non-local jump, and its
    // veto of a thread switch inside a native run (1 = bail).
    void (*shadow_scheduler_escape_fixup)() = nullptr;
    void (*shadow_escape_fixup)(uint64_t epoch) = nullptr;
    int (*shadow_native_thread_switch_bail)() = nullptr;
    // RAM stores into code and a state restore.
    void (*note_code_write)() = nullptr;
    void (*active_write_check)(uint32_t address, uint32_t width) = nullptr;
    void (*resync_validation_after_restore)() = nullptr;
};
extern PsxOverlayLoaderHooks g_psx_overlay_loader;
void psx_overlay_loader_hooks_install(const PsxOverlayLoaderHooks* hooks);
