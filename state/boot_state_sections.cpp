// The snapshot's section table. Device sections hand over to their devices'
// size, write and read operations; the plain arrays (registers, RAM, VRAM,
// sound RAM, dirty bitmap) are copied here. Every reader checks the size it is
// given before it changes anything.
#include "state/boot_state_sections.h"

#include <cstring>
#include <vector>

#include "core/cpu_state.h"
#include "core/dirty_ram.h"
#include "core/dma.h"
#include "core/gte.h"
#include "core/interrupts.h"
#include "core/irq_check_inline.h"
#include "core/kernel_bless.h"
#include "core/le_bytes.h"
#include "core/memory.h"
#include "core/psx_cycles.h"
#include "core/psx_icache.h"
#include "core/psx_inline.h"
#include "core/timers.h"
#include "devices/mdec.h"
#include "devices/sio.h"
#include "devices/spu.h"
#include "disc/cdrom.h"
#include "gpu/gpu.h"
#include "gpu/gpu_render.h"
#include "state/boot_state_internal.h"
#include "state/machine_marks.h"

namespace {

// Describes each part of the machine to the snapshot code as a set of functions that size, write,
// check and read its bytes. The writer asks for the size, provides that much room and then calls
// write; a load checks sections before it applies them with read. Plain arrays go through two
// shared copy helpers, while device sections adapt the devices' own functions to the table's
// signatures. Numbers written here are little-endian, whatever the host. The table at the end ties
// the functions to section ids, and a lookup finds an entry by id.
enum : uint32_t { CPU_BYTES = BOOT_STATE_CPU_WORDS * 4, SCRATCHPAD_BYTES = 1024, IRQ_BYTES = 12, CLOCK_BYTES = 8 };
static_assert(size_t{CPU_BYTES} == PSX_CPU_SNAPSHOT_BYTES, "the CPU section is the CPU state's own snapshot form");

// A plain byte array of the machine (RAM, scratchpad, sound RAM) as a section.
int copy_out(uint8_t* out, const uint8_t* from, uint32_t n) {
    // A missing source fails only when bytes are wanted; an empty array may have no pointer.
    if (!from && n) return 0;
    if (n) std::memcpy(out, from, n);
    return 1;
}
// Takes the bytes only at exactly the wanted length, so a short or long payload leaves the target
// untouched.
int copy_in(uint8_t* to, uint32_t want, const uint8_t* in, uint32_t n) {
    if (n != want || (!to && n)) return 0;
    if (n) std::memcpy(to, in, n);
    return 1;
}

uint32_t cpu_size() { return CPU_BYTES; }
int cpu_check(const uint8_t* in, uint32_t n) { return in && n == CPU_BYTES; }
int cpu_write(const BootStateIo& io, uint8_t* out) {
    if (!io.cpu) return 0;
    // A count other than the section's fixed size is a failure, since the record's header already
    // promises CPU_BYTES.
    return cpu_state_snapshot_write(io.cpu, out) == CPU_BYTES;
}
int cpu_read(const BootStateIo& io, const uint8_t* in, uint32_t n) {
    if (!io.cpu || !cpu_state_snapshot_read(io.cpu, in, n)) return 0;
    // Runs only once the registers have been taken, so it works on the restored values and a
    // refused section never reaches it.
    gte_canonicalize_cpu_state(io.cpu);
    return 1;
}

uint32_t ram_size() { return PSX_RAM_SIZE; }
// Also fails when the machine has no RAM to copy into, so that a load learns of it before it
// applies anything.
int ram_check(const uint8_t* in, uint32_t n) { return in && n == PSX_RAM_SIZE && memory_get_ram_ptr(); }
int ram_write(const BootStateIo&, uint8_t* out) { return copy_out(out, memory_get_ram_ptr(), PSX_RAM_SIZE); }
int ram_read(const BootStateIo&, const uint8_t* in, uint32_t n) {
    uint8_t* ram = memory_get_ram_ptr();
    if (!ram || !copy_in(ram, PSX_RAM_SIZE, in, n)) return 0;
    // All of RAM has just been replaced, so the whole range is reported, not just the bytes that
    // differ.
    psx_kernel_bless_note_range(0, PSX_RAM_SIZE);
    return 1;
}

uint32_t spad_size() { return SCRATCHPAD_BYTES; }
int spad_check(const uint8_t* in, uint32_t n) { return in && n == SCRATCHPAD_BYTES && memory_get_scratchpad_ptr(); }
int spad_write(const BootStateIo&, uint8_t* out) {
    return copy_out(out, memory_get_scratchpad_ptr(), SCRATCHPAD_BYTES);
}
int spad_read(const BootStateIo&, const uint8_t* in, uint32_t n) {
    uint8_t* spad = memory_get_scratchpad_ptr();
    return spad && copy_in(spad, SCRATCHPAD_BYTES, in, n);
}

uint32_t irq_size() { return IRQ_BYTES; }
// Three words: pending interrupts, their mask, and the cycles since VBlank, 12 bytes in all.
int irq_write(const BootStateIo&, uint8_t* out) {
    le_put_u32(out, i_stat);
    le_put_u32(out + 4, i_mask);
    le_put_u32(out + 8, interrupts_get_cycles_since_vblank());
    return 1;
}
// The older 8-byte form has no cycles since VBlank.
int irq_check(const uint8_t* in, uint32_t n) { return in && (n == IRQ_BYTES || n == 8); }
int irq_read(const BootStateIo&, const uint8_t* in, uint32_t n) {
    if (!irq_check(in, n)) return 0;
    i_stat = le_get_u32(in);
    i_mask = le_get_u32(in + 4);
    // Called after both registers are set, so that it sees the restored pair and not a mix of old
    // and new.
    psx_irq_lines_note();
    // The short form restarts the count at zero; reading a third word there would run past its 8
    // bytes.
    interrupts_set_cycles_since_vblank(n == IRQ_BYTES ? le_get_u32(in + 8) : 0);
    return 1;
}

// The cycles that generated code has charged but not yet added belong in the clock.
uint32_t clock_size() { return CLOCK_BYTES; }
int clock_write(const BootStateIo&, uint8_t* out) {
    // Without the flush, the cycles still held in the batch would be missing from the saved count.
    psx_cyc_batch_flush();
    // The low word goes first: a count of 0x100000005 is stored as 5, then 1.
    le_put_u32(out, static_cast<uint32_t>(psx_cycle_count));
    le_put_u32(out + 4, static_cast<uint32_t>(psx_cycle_count >> 32));
    return 1;
}
int clock_check(const uint8_t* in, uint32_t n) { return in && n == CLOCK_BYTES; }
int clock_read(const BootStateIo&, const uint8_t* in, uint32_t n) {
    if (!clock_check(in, n)) return 0;
    // Each half is widened before use; shifting a 32-bit value by 32 would be undefined.
    psx_cycle_count = uint64_t{le_get_u32(in)} | (uint64_t{le_get_u32(in + 4)} << 32);
    return 1;
}

uint32_t vram_size() { return BOOT_STATE_VRAM_BYTES; }
int vram_write(const BootStateIo& io, uint8_t* out) {
    // out doubles as scratch space. The result is either out, already filled, or the mirror, which
    // still has to be copied; the comparison avoids copying a buffer onto itself.
    const uint8_t* from = boot_state_vram_for_save(io.raw, out);
    if (from != out) std::memcpy(out, from, BOOT_STATE_VRAM_BYTES);
    return 1;
}
int vram_check(const uint8_t* in, uint32_t n) { return in && n == BOOT_STATE_VRAM_BYTES; }
int vram_read(const BootStateIo&, const uint8_t* in, uint32_t n) {
    if (!vram_check(in, n)) return 0;
    // The payload is a plain byte pointer with no promised alignment, so it is copied into real
    // 16-bit storage for the renderer. 1024 by 512 pixels at two bytes each make 1,048,576 bytes.
    std::vector<uint16_t> pixels(BOOT_STATE_VRAM_BYTES / 2);
    std::memcpy(pixels.data(), in, BOOT_STATE_VRAM_BYTES);
    gr_vram_transfer_in(0, 0, 1024, 512, pixels.data());
    // Comes after the upload, because it also clears the dirty rows; in the other order, rows
    // marked by the upload would be copied again at the next save.
    boot_state_vram_after_load(in);
    return 1;
}

uint32_t spu_ram_size() { return spu_get_ram_bytes(); }
int spu_ram_check(const uint8_t* in, uint32_t n) {
    // A sound RAM of zero bytes needs no pointer, which matches the copy helpers.
    return in && n == spu_get_ram_bytes() && (spu_get_ram_ptr() || n == 0);
}
int spu_ram_write(const BootStateIo&, uint8_t* out) { return copy_out(out, spu_get_ram_ptr(), spu_get_ram_bytes()); }
int spu_ram_read(const BootStateIo&, const uint8_t* in, uint32_t n) {
    return copy_in(spu_get_ram_ptr(), spu_get_ram_bytes(), in, n);
}

// Four bytes for each bitmap word, so the size follows the bitmap and is not a constant.
uint32_t dirty_size() { return 4 * dirty_ram_get_bitmap_word_count(); }
int dirty_write(const BootStateIo&, uint8_t* out) {
    const uint32_t words = dirty_ram_get_bitmap_word_count();
    for (uint32_t i = 0; i < words; ++i) le_put_u32(out + 4 * i, dirty_ram_get_bitmap_word(i));
    return 1;
}
// Fewer words than the bitmap has are taken as they stand.
int dirty_check(const uint8_t* in, uint32_t n) {
    // For a bitmap of 16 words, lengths 0, 4 and so on up to 64 pass; 62 is not whole words and 68
    // is too many.
    return (in || n == 0) && n % 4 == 0 && n / 4 <= dirty_ram_get_bitmap_word_count();
}
int dirty_read(const BootStateIo&, const uint8_t* in, uint32_t n) {
    if (!dirty_check(in, n)) return 0;
    std::vector<uint32_t> words(n / 4);
    // Decoded word by word, because the payload has a fixed byte order and may be unaligned.
    for (uint32_t i = 0; i < n / 4; ++i) words[i] = le_get_u32(in + 4 * i);
    dirty_ram_set_bitmap_words(words.data(), n / 4);
    return 1;
}

// With a null buffer the cache's writer only reports its length, so size and content come from the
// same function.
uint32_t icache_size() { return static_cast<uint32_t>(psx_icache_snapshot_write(nullptr)); }
int icache_check(const uint8_t* in, uint32_t n) { return in && n == icache_size(); }
int icache_write(const BootStateIo&, uint8_t* out) { return psx_icache_snapshot_write(out) != 0; }
int icache_read(const BootStateIo&, const uint8_t* in, uint32_t n) { return psx_icache_snapshot_read(in, n); }

// The devices' own trios.
int write_timers(const BootStateIo&, uint8_t* out) {
    timers_snapshot_write(out);
    return 1;
}
int read_timers(const BootStateIo&, const uint8_t* in, uint32_t n) { return timers_snapshot_read(in, n); }
int write_gpu(const BootStateIo&, uint8_t* out) {
    gpu_snapshot_write(out);
    return 1;
}
int read_gpu(const BootStateIo&, const uint8_t* in, uint32_t n) { return gpu_snapshot_read(in, n); }
// The sound chip's writer returns a pointer, and null means failure.
int write_spu(const BootStateIo&, uint8_t* out) { return spu_snapshot_write(out) != nullptr; }
int read_spu(const BootStateIo&, const uint8_t* in, uint32_t n) { return spu_snapshot_read(in, n); }
int write_cdrom(const BootStateIo&, uint8_t* out) { return cdrom_snapshot_write(out); }
int read_cdrom(const BootStateIo&, const uint8_t* in, uint32_t n) { return cdrom_snapshot_read(in, n); }
int write_dma(const BootStateIo&, uint8_t* out) {
    dma_snapshot_write(out);
    return 1;
}
int read_dma(const BootStateIo&, const uint8_t* in, uint32_t n) { return dma_snapshot_read(in, n); }
int write_sio(const BootStateIo&, uint8_t* out) { return sio_snapshot_write(out) != 0; }
int read_sio(const BootStateIo&, const uint8_t* in, uint32_t n) { return sio_snapshot_read(in, n); }
int write_mdec(const BootStateIo&, uint8_t* out) {
    mdec_snapshot_write(out);
    return 1;
}
int read_mdec(const BootStateIo&, const uint8_t* in, uint32_t n) { return mdec_snapshot_read(in, n); }

}  // namespace

// This order is the order in the file, and it does not follow the ids throughout, so an entry must
// be found by its id and never by position. The array's length is BOOT_STATE_SECTION_COUNT, which
// also goes into the file header: too many entries do not compile, but too few would leave zeroed
// ones with null functions for the writer to call.
const BootStateSectionOps k_boot_state_sections[BOOT_STATE_SECTION_COUNT] = {
    {BS_CPU, cpu_size, cpu_write, cpu_check, cpu_read, "cpu"},
    {BS_RAM, ram_size, ram_write, ram_check, ram_read, "ram"},
    {BS_SCRATCHPAD, spad_size, spad_write, spad_check, spad_read, "scratchpad"},
    {BS_IRQ, irq_size, irq_write, irq_check, irq_read, "interrupts"},
    {BS_TIMERS, timers_snapshot_bytes, write_timers, timers_snapshot_check, read_timers, "timers"},
    {BS_CLOCK, clock_size, clock_write, clock_check, clock_read, "clock"},
    {BS_GPU, gpu_snapshot_bytes, write_gpu, gpu_snapshot_check, read_gpu, "gpu"},
    {BS_VRAM, vram_size, vram_write, vram_check, vram_read, "vram"},
    {BS_SPU, spu_snapshot_bytes, write_spu, spu_snapshot_check, read_spu, "spu"},
    {BS_SPU_RAM, spu_ram_size, spu_ram_write, spu_ram_check, spu_ram_read, "spu ram"},
    {BS_CDROM, cdrom_snapshot_bytes, write_cdrom, cdrom_snapshot_check, read_cdrom, "cdrom"},
    {BS_DMA, dma_snapshot_bytes, write_dma, dma_snapshot_check, read_dma, "dma"},
    {BS_SIO, sio_snapshot_bytes, write_sio, sio_snapshot_check, read_sio, "serial port"},
    {BS_MDEC, mdec_snapshot_bytes, write_mdec, mdec_snapshot_check, read_mdec, "mdec"},
    {BS_ICACHE, icache_size, icache_write, icache_check, icache_read, "icache"},
    {BS_DIRTY_BITMAP, dirty_size, dirty_write, dirty_check, dirty_read, "dirty bitmap"},
    {BS_MACHINE_MARKS, machine_marks_size, machine_marks_write, machine_marks_check, machine_marks_read, "marks"},
};

// The pointer leads into the constant table, so it stays good for the whole run and is not to be
// freed.
const BootStateSectionOps* boot_state_section(uint32_t id) {
    for (const BootStateSectionOps& s : k_boot_state_sections)
        if (s.id == id) return &s;
    return nullptr;
}
