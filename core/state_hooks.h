// What the machine, the execution side, the GPU and the drive ask of the
// machine-state subsystem above them: whether netplay or the rollback
// self-check is on, their polls at interrupt checks, the boot-state capture at
// game start, and the rollback's resume addresses. The machine-state subsystem
// fills these slots when it is wired (state_hooks_install); until then netplay,
// the self-check and rewind are off and every poll does nothing.
#pragma once
#include <cstdint>

struct CPUState;

struct PsxStateHooks {
    int (*netplay_active)() = nullptr;
    int (*selfcheck_enabled)() = nullptr;
    // Polls at the interrupt check's host maintenance points, with the resume pc.
    void (*netplay_poll_snap)(CPUState* ctx, uint32_t pc) = nullptr;
    void (*selfcheck_poll)(CPUState* ctx, uint32_t pc) = nullptr;
    void (*rewind_poll)(CPUState* ctx, uint32_t pc) = nullptr;
    // The game's own code was dispatched for the first time.
    void (*boot_state_capture)(CPUState* ctx) = nullptr;
    // Rollback: a resume address for a null pc (1 when it gave one), and the
    // block address held for the next present (0 none).
    int (*netplay_rb_recover_null_pc)(CPUState* ctx, uint32_t* pc_out) = nullptr;
    uint32_t (*netplay_rb_sticky_bb_pc)() = nullptr;
    // The drive's command log for netplay comparison.
    int (*netplay_cd_bisect_active)() = nullptr;
    uint32_t (*netplay_sim_tick)() = nullptr;
    int (*netplay_is_resimulating)() = nullptr;
};

// Never null members.
extern PsxStateHooks g_psx_state;
// Takes the non-null members of hooks; null restores every stand-in.
void psx_state_hooks_install(const PsxStateHooks* hooks);
