// What the execution side, the GPU and the disc image readers ask of the mod
// runtime above them: the entry hooks at every dispatched guest function, the
// plug-ins' VBlank callbacks, and the patching of every disc sector read. The
// mod runtime fills these slots when it is wired; until then no mod is active.
#pragma once
#include <cstdint>

struct CPUState;

struct PsxModHooks {
    void (*on_dispatch)(uint32_t address) = nullptr;
    void (*function_entry)(CPUState* ctx, uint32_t address) = nullptr;
    // Once per VBlank.
    void (*on_vblank)() = nullptr;
    // Every sector read successfully (raw 1: a 2,352-byte frame; 0: 2,048 bytes
    // of user data); may rewrite the buffer in place. The caller ignores the result.
    int (*patch_disc_sector)(uint32_t lba, int raw, uint8_t* buffer, int length) = nullptr;
};

// Never null members.
extern PsxModHooks g_psx_mods;
// Takes the non-null members of hooks; null restores every stand-in.
void psx_mod_hooks_install(const PsxModHooks* hooks);
