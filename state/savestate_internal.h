// What the save-state files share: the configuration the start-up set.
#pragma once
#include <cstddef>
#include <cstdint>

struct SavestateConfig {
    int configured;
    char root[512];
    char bios_token[32];
    char dir[512];
    char disc_token[16];
    uint32_t bios_checksum;
    uint32_t entry_pc;
    uint32_t openbios_wordsum;
};
extern SavestateConfig g_savestate_cfg;

// Creates every folder along path; errors (it exists, no permission) are ignored.
void savestate_make_dirs(const char* path);
// The slot's file with the given extension ("pst" or "thumb"); 0 when not
// configured or the slot is out of range.
int savestate_slot_file(int slot, const char* ext, char* out, size_t size);
void savestate_migrate_legacy(const char* root);
void savestate_print_unscoped_notice();

struct CPUState;
struct BootStateLoadGate;
// Reads, checks and restores the slot's file into the machine, the gate's
// rules with the file's own (it may be null); 0 with the reason when it was
// refused (the machine is then unchanged).
int savestate_load_slot_file(int slot, CPUState* cpu, const BootStateLoadGate* gate, char* reason,
                             size_t reason_size);
