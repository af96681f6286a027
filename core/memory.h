// The guest address space: RAM, scratchpad, BIOS ROM, mod memory regions and the
// I/O window with its device ports.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "core/trace_ring.h"

inline constexpr uint32_t PSX_RAM_SIZE = 0x200000;
inline constexpr uint32_t PSX_SCRATCHPAD_SIZE = 0x400;
inline constexpr uint32_t PSX_BIOS_SIZE = 0x80000;
// The largest file taken as a BIOS image: a ROM is 512 KiB, and a larger
// file up to this is still read to be named for its size and checksum.
inline constexpr uint64_t PSX_BIOS_FILE_MAX = uint64_t{4} << 20;
inline constexpr uint32_t PSX_MOD_REGION_SIZE = 0x100000;

// Guest access (32-bit guest virtual addresses). Halfwords and bytes come back
// zero-extended; stores use the low 16 or 8 bits of value.
uint32_t psx_read_word(uint32_t addr);
uint32_t psx_read_half(uint32_t addr);
uint32_t psx_read_byte(uint32_t addr);
void psx_write_word(uint32_t addr, uint32_t value);
// The store fast path's rare case (core/ram_store_inline.h): a store of w
// bytes at RAM offset a into a page that only the interpreter's execution map
// watches. The map forgets the page, the store is counted and lands.
void memory_store_on_executed_page(uint32_t a, uint32_t w, uint32_t value);
void psx_write_half(uint32_t addr, uint32_t value);
void psx_write_byte(uint32_t addr, uint32_t value);
uint32_t psx_guest_read_word(uint32_t addr);
uint32_t psx_guest_read_half(uint32_t addr);
uint32_t psx_guest_read_byte(uint32_t addr);
// What count byte loads from addr on (addresses wrapping at 32 bits) read:
// RAM and its mirrors, the scratchpad and the ROM are copied straight from
// their arrays, having no effect on a byte load; every other byte, and every
// byte while the load/store log records or replays, is a byte load through
// the bus.
void psx_read_bytes(uint32_t addr, uint8_t* out, uint32_t count);

// Set-up and accessors. memory_init clears RAM, the scratchpad and the I/O
// registers and loads the ROM from the file; it ends the process when the file
// cannot be opened or is shorter than the ROM.
void memory_init(const char* bios_path);
// Its two halves, for a start-up that checks the BIOS file in the same pass as
// it loads it. memory_load_bios reads up to limit bytes of an open file (got:
// how many), puts the first PSX_BIOS_SIZE into the ROM and hands every piece
// read to seen (when given); false when a read fails. memory_require_whole_bios
// ends the process, as memory_init does, when fewer bytes than the ROM's were
// read.
using MemoryBiosSeen = void (*)(void* ctx, const uint8_t* bytes, size_t n);
bool memory_load_bios(std::FILE* f, uint64_t limit, MemoryBiosSeen seen, void* ctx, uint64_t* got);
void memory_require_whole_bios(const char* bios_path, uint64_t got);
void memory_reset_keep_bios();
void memory_set_sr_ptr(uint32_t* sr);
uint32_t memory_get_sr();
uint8_t* memory_get_ram_ptr();
uint8_t* memory_get_scratchpad_ptr();
void memory_clear_low_boot_scratch();
uint32_t memory_get_bios_checksum();
// The loaded BIOS ROM image (read-only; only the BIOS loading writes it).
const uint8_t* memory_get_bios_ptr();

struct ImaskTraceRecord {
    uint32_t old_mask;
    uint32_t new_mask;
    uint32_t func_addr;
    uint32_t last_store_pc;
    uint8_t width_bits;
    uint8_t bit7_set;
    uint8_t bit7_cleared;
    uint8_t in_exception;
};
static_assert(sizeof(ImaskTraceRecord) == 20);
inline constexpr uint32_t PSX_IMASK_TRACE_SIZE = 4096;

const ImaskTraceRecord* memory_get_imask_trace(uint32_t* index, uint32_t* count);
uint32_t memory_get_imask_bit7_set_count();
uint32_t memory_get_imask_bit7_clear_count();

struct D44Record {
    uint64_t seq;
    uint32_t value;
    uint32_t prev;
    uint32_t last_store_pc;
    int32_t dma_exec_depth;
    int32_t dma_cur_ch;
    uint32_t dma_cur_madr;
    uint32_t dma_cur_bcr;
    uint32_t frame;
};
static_assert(sizeof(D44Record) == 40);
inline constexpr uint32_t PSX_D44_RING_SIZE = 32;
inline constexpr uint32_t PSX_D44_WATCH_OFFSET = 0x79D44;
// Word stores to RAM word 0x79D44; the ring's total is the sequence of the next record.
extern TraceRing<D44Record, PSX_D44_RING_SIZE> g_d44_ring;

// Mod memory: bump allocators over two 1 MiB regions; 0 on failure.
uint32_t psx_mod_memory_alloc(uint32_t len, uint32_t align);
uint32_t psx_mod_gpu_dma_memory_alloc(uint32_t len, uint32_t align);
uint32_t psx_mod_gpu_dma_resolve_address(uint32_t addr);

// Interrupt status and mask (bits 0-10 are lines).
extern uint32_t i_stat;
extern uint32_t i_mask;
void interrupt_write_mask_masked(uint32_t value, uint32_t lane, uint32_t width_bits);
uint32_t mmio_read32(uint32_t physical);

// Bus counters; never reset.
extern uint64_t g_mmio_access_count;
extern uint64_t g_shadow_mmio_hits;
extern uint32_t g_shadow_mmio_watch;
extern uint64_t g_io_openbus_reads;
extern uint64_t g_io_openbus_writes;
extern uint64_t g_guest_store_count;
extern uint64_t g_kseg2_ignored_reads;
extern uint64_t g_kseg2_ignored_writes;
extern uint64_t g_vblank_ack_count;

// Host pointer to the RAM array; index with address & 0x1FFFFF. The array has
// slack behind it so word accesses at the last bytes stay inside.
extern uint8_t* g_psx_ram;
