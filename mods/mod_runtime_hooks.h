#pragma once
#include <cstdint>
#include <filesystem>
#include <string>

struct CPUState;

// Fills the slots of the execution side (exec/exec_mod_hooks.h), the disc
// readers (disc/disc_sector_hook.h) and the VBlank (gpu/gpu.h) with the hooks below.
void mod_hooks_install();

void mod_runtime_on_dispatch(uint32_t address);
void psx_mod_function_entry(CPUState* ctx, uint32_t address);
// Once per VBlank: the active plug-ins' VBlank callbacks.
void mod_runtime_on_vblank();

// Called for every disc sector read successfully (raw = 1: a 2,352-byte
// frame; 0: 2,048 bytes of user data); may rewrite the buffer in place. The
// caller ignores the result.
int mod_runtime_patch_disc_sector(uint32_t lba, int raw, uint8_t* buf, int len);

// Start-up: the package catalogue and the saved selection; false with *error
// when mods cannot be used.
bool mod_runtime_initialize(const std::filesystem::path& mods_dir, const std::string& game_id, uint32_t entry_address,
                            const std::string& exe_path, std::string* error);
// Resolves the selection against the disc and installs the plan; false with
// *error when the selection cannot be launched.
bool mod_runtime_commit(const std::filesystem::path& disc_path, std::string* error);
// A vanilla session: drops any plan.
bool mod_runtime_clear_for_netplay(std::string* error);
// Activates the committed plan's plug-ins once, before the game runs.
void mod_runtime_activate_plugins();
// The derived disc to mount instead of the stock image; empty when none.
std::filesystem::path mod_runtime_effective_disc_path();
// Arms per-sector disc patching.
void mod_runtime_enable_disc_patches();
