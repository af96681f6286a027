// Kernel-RAM blessing: the generated BIOS functions for the kernel in low RAM
// were compiled from the ROM copy of the kernel, so each may run only while its
// body in RAM is byte-identical to that copy. Verdicts are cached per row of
// the active back-end's kernel-body table and forgotten on stores and reloads.
#pragma once
#include <cstdint>

struct KernelBlessStats {
    uint64_t rows;
    uint64_t blessed;
    uint64_t mismatched;
    uint64_t native_hits;
    uint64_t verifies;
    uint64_t invalidations;
};

enum : uint32_t { KBLESS_MAX_ROWS = 4096 };

// 1 when the generated function for the kernel entry at physical RAM address
// addr may run. The first call sets the blessing up from the active back-end.
int psx_kernel_bless_dispatchable(uint32_t addr);
// The same verdict on a machine whose RAM (PSX_RAM_SIZE bytes) is ram: the
// live one (the cached verdicts), or a save state's before it is loaded.
int psx_kernel_bless_dispatchable_in(const uint8_t* ram, uint32_t addr);
// A CPU store at RAM offset a <= 0xFFFF (only the address is tested).
void kbless_note_write(uint32_t a);
// RAM [a, a + len) was reloaded: forget all verdicts when it touches the window.
void psx_kernel_bless_note_range(uint32_t a, uint32_t len);
void psx_kernel_bless_stats(KernelBlessStats* stats);
void psx_kernel_bless_resync_after_restore();
void psx_kernel_bless_reset_for_boot();

// The memory bus's names for the store note and the boot reset.
inline void kernel_bless_note_store(uint32_t a, uint32_t /*w*/) { kbless_note_write(a); }
inline void kernel_bless_reset() { psx_kernel_bless_reset_for_boot(); }
