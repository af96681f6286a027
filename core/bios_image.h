// The descriptor and kernel-body table of the active BIOS image. The execution
// side's back-end registry makes one active (psx_bios_activate); the kernel-RAM
// blessing reads what it says about the kernel window. The code generator emits
// these records beside the generated BIOS code: their member order and widths
// must not change.
#pragma once
#include <cstdint>

struct PsxBiosImage {
    uint32_t kbless_ram_lo;      // kernel window in RAM whose functions need blessing
    uint32_t kbless_ram_hi;      // end of that window (exclusive)
    uint32_t kbless_rom_off;     // ROM offset of the byte that lands at kbless_ram_lo
    uint32_t shell_entry_phys;   // shell entry in RAM, 0 = none (no boot skip)
    uint32_t deliver_event_ret;  // return address for event handlers, 0 = none
    uint32_t size;               // image size in bytes
    uint32_t crc32;              // CRC-32 of the whole image
    uint32_t image_wordsum;      // sum of the image's little-endian words
    const char* sha256;          // 64 lower-case hex digits, diagnostics only
    const char* image_id;        // name of the image
    int32_t bundled;             // 1: ships beside the executable; 0: user supplies a dump
};

struct PsxBiosKernelBody {
    uint32_t entry;       // kernel entry or resume address (a kernel key of the dispatch table)
    uint32_t body_start;  // body of the function that contains it: [start, end)
    uint32_t body_end;
};

// The active image. Before activation the descriptor is all zero and the table null.
extern PsxBiosImage psx_bios_image;
extern const PsxBiosKernelBody* psx_bios_kernel_bodies;
extern uint32_t psx_bios_kernel_body_count;
