// BIOS back-ends: everything that belongs to one BIOS image the generated BIOS
// code was compiled from (its descriptor, its dispatcher entry points, its BIOS
// dispatch table with the folding constants, and its kernel-body table), the
// registry of back-ends the build links, and the one active back-end.
//
// The code generator emits PsxBiosImage, PsxBiosKernelBody and the first five
// members of PsxBiosBackend beside the generated BIOS code: their member order
// and widths must not change.
//
// The BIOS dispatch table and its folding constants (where the shell and the
// kernel body are copied from and to) are part of the back-end, not constants
// of the dispatcher: the dispatcher reads them from the active back-end, so any
// BIOS image the generator has seen can be registered beside another, and no
// search depends on the row count of one particular image.
#pragma once
#include <cstdint>

#include "core/bios_image.h"

struct CPUState;

typedef void (*PsxBiosFn)(CPUState* ctx);
typedef void (*PsxBiosDispatchFn)(CPUState* ctx, uint32_t address);
typedef void (*PsxBiosDispatchCallFn)(CPUState* ctx, uint32_t address, uint32_t return_address);

// Rows of the BIOS dispatch table: sorted ascending by key, unique.
struct PsxBiosDispatchEntry {
    uint32_t key;   // kernel RAM address, or BIOS ROM physical address
    uint32_t zero;
    PsxBiosFn fn;
};

// The BIOS dispatch table of one image and where that image copies its shell
// and kernel body. Sizes of 0 mean "this image copies nothing there".
struct PsxBiosDispatchTable {
    const PsxBiosDispatchEntry* rows;
    uint32_t row_count;           // rows before the all-zero terminator
    uint32_t shell_ram_lo;        // shell copy in RAM
    uint32_t shell_size;
    uint32_t shell_rom_phys;      // where in ROM the shell copy comes from
    uint32_t kernel_rom_phys;     // kernel body as it lies in ROM
    uint32_t kernel_size;
    uint32_t kernel_ram_lo;       // where the kernel body runs in RAM
};

struct PsxBiosBackend {
    const PsxBiosImage* image;
    PsxBiosDispatchFn dispatch;
    PsxBiosDispatchCallFn dispatch_call;
    const PsxBiosKernelBody* kernel_bodies;
    uint32_t kernel_body_count;
    // Ours, after the generator's fixed members: null when the generated
    // sources do not provide it.
    const PsxBiosDispatchTable* dispatch_table;
};

// The registry: back-ends the build links, searched in order, first match wins.
// It is filled at build time (psx_bios_registry.cpp) and may be empty.
extern const PsxBiosBackend* const psx_bios_registry[];
extern const uint32_t psx_bios_registry_count;

// The active back-end, written only by psx_bios_activate. Before activation the
// pointers are null and the descriptor is all zero.
extern const PsxBiosBackend* psx_bios_active;
extern const PsxBiosDispatchTable* psx_bios_dispatch_table;

// 0 for a null back-end or one without a descriptor (nothing changes); else
// makes it active, switches the high-level hooks off and lets the kernel
// blessing set itself up again from the new window and table. Returns 1.
int psx_bios_activate(const PsxBiosBackend* backend);

// Registry searches; the *_in forms search a given list of back-ends.
const PsxBiosBackend* psx_bios_bundled();
int psx_bios_has_selectable();
const PsxBiosBackend* psx_bios_find(const char* name);
// The back-end whose image has this size and CRC-32, or null (the image is refused).
const PsxBiosBackend* psx_bios_match_image(uint64_t size, uint32_t crc32);

const PsxBiosBackend* psx_bios_bundled_in(const PsxBiosBackend* const* list, uint32_t count);
int psx_bios_has_selectable_in(const PsxBiosBackend* const* list, uint32_t count);
const PsxBiosBackend* psx_bios_find_in(const PsxBiosBackend* const* list, uint32_t count, const char* name);
const PsxBiosBackend* psx_bios_match_image_in(const PsxBiosBackend* const* list, uint32_t count, uint64_t size,
                                              uint32_t crc32);

// Runs guest code through the active back-end; nothing without one.
void psx_dispatch(CPUState* ctx, uint32_t address);
void psx_dispatch_call(CPUState* ctx, uint32_t address, uint32_t return_address);

// Folds a guest address to its BIOS table key: RAM addresses to their 2 MiB
// offset (the shell copy back to the ROM address it came from), other
// addresses to their physical address (the ROM kernel body to the RAM address
// it runs at).
// Inline: the dispatcher asks it at every transfer.
inline uint32_t psx_bios_fold_key(const PsxBiosDispatchTable* table, uint32_t address) {
    if ((address & 0x1F800000u) == 0) {
        const uint32_t key = address & 0x1FFFFFu;
        if (table && key - table->shell_ram_lo < table->shell_size)
            return key - table->shell_ram_lo + table->shell_rom_phys;
        return key;
    }
    const uint32_t key = address & 0x1FFFFFFFu;
    if (table && key - table->kernel_rom_phys < table->kernel_size)
        return key - table->kernel_rom_phys + table->kernel_ram_lo;
    return key;
}
// The row with this key, or null; searches the table's own row count.
const PsxBiosDispatchEntry* psx_bios_table_find(const PsxBiosDispatchTable* table, uint32_t key);
