// State digests over snapshot bytes; see netplay_state_digest.h.
#include "state/netplay_state_digest.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/cpu_state.h"
#include "core/dirty_ram.h"
#include "core/interrupts.h"
#include "core/memory.h"
#include "core/psx_cycles.h"
#include "core/psx_icache.h"
#include "devices/sio.h"
#include "devices/spu.h"
#include "disc/crc32.h"
#include "gpu/gpu.h"
#include "platform/psx_env.h"
#include "state/boot_state_sections.h"

namespace {

// One reusable buffer per blob kind; grown, never freed.
struct Scratch {
    uint8_t* data = nullptr;
    uint32_t capacity = 0;
};
// s_misc_buf serves timers, SPU, MDEC and DMA in turn. That works because blob_digest reduces the
// bytes to a number before returning; a pointer into it must not be held across another digest
// call.
Scratch s_cdrom_buf, s_gpu_buf, s_sio_buf, s_sio_parts_buf, s_misc_buf;

// Null means out of memory, or size 0 on a buffer that was never grown. After growth the old
// contents have no meaning, since each user rewrites the buffer.
uint8_t* scratch_reserve(Scratch& s, uint32_t size) {
    if (size > s.capacity) {
        // The result goes to a temporary because a failed realloc leaves the old block allocated;
        // assigning it directly would lose that block.
        void* grown = std::realloc(s.data, size);
        if (!grown) return nullptr;
        s.data = static_cast<uint8_t*>(grown);
        s.capacity = size;
    }
    return s.data;
}

uint32_t crc_begin() { return 0xFFFFFFFFu; }
uint32_t crc_end(uint32_t r) { return r ^ 0xFFFFFFFFu; }
// Feeds the value low byte first whatever the host's byte order: 0x12345678 goes in as 78 56 34
// 12. Two machines therefore agree on the digest.
uint32_t crc_u32(uint32_t r, uint32_t v) {
    uint8_t b[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
                    static_cast<uint8_t>(v >> 24)};
    return crc32_update(r, b, 4);
}
uint32_t crc_words(uint32_t r, const uint32_t* w, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) r = crc_u32(r, w[i]);
    return r;
}
// Joins finished digests into one. Position matters, so swapping two values gives another result
// and both sides must use the same order.
uint32_t crc_of_values(const uint32_t* v, uint32_t n) { return crc_end(crc_words(crc_begin(), v, n)); }

// A section's bytes in its scratch buffer; null when the size is 0 or the buffer cannot grow.
const uint8_t* section_blob(Scratch& s, uint32_t id, uint32_t* size) {
    const BootStateSectionOps* ops = boot_state_section(id);
    *size = ops->size();
    // Leaves before touching the buffer; *size is already set to 0 for the caller.
    if (*size == 0) return nullptr;
    uint8_t* buf = scratch_reserve(s, *size);
    if (buf && !ops->write(BootStateIo{nullptr, 1}, buf)) return nullptr;
    return buf;
}

// 0 stands for an empty section, a failed write or no memory, so it can't tell these cases apart.
uint32_t blob_digest(Scratch& s, uint32_t id) {
    uint32_t size = 0;
    const uint8_t* blob = section_blob(s, id, &size);
    return blob ? crc32_compute(blob, size) : 0;
}

int spu_regs_only() {
    // -1 means not asked yet. The variable is read once, so the setting can't change between
    // frames and make one run's digests disagree with each other.
    static int s_cached = -1;
    if (s_cached < 0) {
        const char* v = psx_env_get("PSX_RB_SPU_DIG_REGS_ONLY");
        s_cached = v && std::strcmp(v, "1") == 0;
        if (s_cached)
            std::fprintf(stderr, "vandrel: rb SPU digest REGS-ONLY (PSX_RB_SPU_DIG_REGS_ONLY=1 \xE2\x80\x94 skip SPU RAM in "
                                 "spu/aux)\n");
    }
    return s_cached;
}

// The blob (null when empty or out of memory), its five section ends, and
// whether the ends agree with the blob's size.
const uint8_t* sio_blob(Scratch& s, uint32_t* size, uint32_t ends[5], bool* consistent) {
    // Ends are fetched straight after the blob is written, with nothing run in between, so both
    // describe the same serial port state.
    const uint8_t* blob = section_blob(s, BS_SIO, size);
    sio_snapshot_section_ends(ends);
    *consistent = blob && ends[4] == *size;
    return blob;
}

}  // namespace

void netplay_core_digest_parts(const CPUState* cpu, CoreDigestParts* out) {
    if (!out) return;
    // Cleared before the CPU check, so a null CPU yields all zeros, which netplay_core_digest then
    // returns as 0.
    std::memset(out, 0, sizeof *out);
    if (!cpu) return;

    // The order and choice of fields below define the digest. Runs being compared must use the
    // same list, so adding or moving a field breaks agreement with a build that lacks the change.
    uint32_t r = crc_words(crc_begin(), cpu->gpr, 32);
    r = crc_u32(r, cpu->pc);
    r = crc_u32(r, cpu->hi);
    r = crc_u32(r, cpu->lo);
    r = crc_u32(r, cpu->cop0[PSX_COP0_SR]);
    r = crc_u32(r, cpu->cop0[PSX_COP0_CAUSE]);
    r = crc_u32(r, cpu->cop0[PSX_COP0_EPC]);
    r = crc_words(r, cpu->gte_data, 32);
    out->cpu = crc_end(crc_words(r, cpu->gte_ctrl, 32));

    // The 64-bit clock goes in as its low half, then its high half, so the carry past 32 bits is
    // covered too.
    r = crc_u32(crc_begin(), static_cast<uint32_t>(psx_cycle_count));
    r = crc_u32(r, static_cast<uint32_t>(psx_cycle_count >> 32));
    r = crc_u32(r, i_stat);
    r = crc_u32(r, i_mask);
    r = crc_u32(r, interrupts_get_cycles_since_vblank());
    out->clk = crc_end(crc_words(r, g_psx_icache_tv, PSX_ICACHE_TAGS));

    out->timers = blob_digest(s_misc_buf, BS_TIMERS);

    const uint8_t* ram = memory_get_ram_ptr();
    out->ram = ram ? crc32_compute(ram, PSX_RAM_SIZE) : 0;

    uint32_t words = dirty_ram_get_bitmap_word_count();
    r = crc_begin();
    for (uint32_t i = 0; i < words; ++i) r = crc_u32(r, dirty_ram_get_bitmap_word(i));
    // No bitmap words gives a plain 0, not the CRC of nothing.
    out->dirty = words ? crc_end(r) : 0;

    const uint32_t parts[5] = {out->cpu, out->clk, out->timers, out->ram, out->dirty};
    out->total = crc_of_values(parts, 5);
}

uint32_t netplay_core_digest(const CPUState* cpu) {
    CoreDigestParts p;
    netplay_core_digest_parts(cpu, &p);
    return p.total;
}

uint32_t netplay_av_digest() {
    const BootStateSectionOps* gpu = boot_state_section(BS_GPU);
    uint32_t size = gpu->size();
    // Asks for at least one byte, so an empty section still gets a buffer and null keeps the
    // single meaning of out of memory. VRAM can then be digested on its own.
    uint8_t* blob = scratch_reserve(s_gpu_buf, size ? size : 1);
    if (!blob) return 0;
    if (size && !gpu->write(BootStateIo{nullptr, 1}, blob)) return 0;
    const uint16_t* vram = gpu_get_vram();
    uint32_t r = crc32_update(crc_begin(), blob, size);
    // 1024 x 512 pixels of two bytes are 1,048,576 bytes. They continue the same running CRC, so
    // this is one digest over both blocks.
    if (vram) r = crc32_update(r, vram, 1024u * 512u * 2u);
    return (size || vram) ? crc_end(r) : 0;
}

uint32_t netplay_cdrom_digest() {
    return blob_digest(s_cdrom_buf, BS_CDROM);
}

uint32_t netplay_spu_regs_digest() {
    return blob_digest(s_misc_buf, BS_SPU);
}

uint32_t netplay_spu_digest() {
    // The register digest goes in as a 32-bit value, so even in regs-only mode the result is a CRC
    // of a CRC and differs from what netplay_spu_regs_digest returns.
    uint32_t r = crc_u32(crc_begin(), netplay_spu_regs_digest());
    const uint8_t* ram = spu_get_ram_ptr();
    if (!spu_regs_only() && ram) r = crc32_update(r, ram, spu_get_ram_bytes());
    return crc_end(r);
}

uint32_t netplay_mdec_digest() {
    return blob_digest(s_misc_buf, BS_MDEC);
}

uint32_t netplay_aux_digest() {
    // A braced list is evaluated left to right. The SPU digest is already a number when the MDEC
    // call reuses the same scratch buffer.
    const uint32_t v[2] = {netplay_spu_digest(), netplay_mdec_digest()};
    return crc_of_values(v, 2);
}

uint32_t netplay_spad_digest() {
    const uint8_t* spad = memory_get_scratchpad_ptr();
    return spad ? crc32_compute(spad, 1024) : 0;
}

uint32_t netplay_dma_digest() {
    return blob_digest(s_misc_buf, BS_DMA);
}

uint32_t netplay_sio_digest() {
    uint32_t size = 0, ends[5];
    bool consistent = false;
    const uint8_t* blob = sio_blob(s_sio_buf, &size, ends, &consistent);
    if (!blob) return 0;
    // Stops at the fourth end, leaving the last section out of the comparison. With ends 40, 120,
    // 200, 210, 260 and size 260 it covers bytes 0 to 209. If the ends don't match the size, the
    // whole blob is digested.
    return crc32_compute(blob, (consistent && ends[3] <= size) ? ends[3] : size);
}

void netplay_sio_digest_parts(SioDigestParts* out) {
    if (!out) return;
    std::memset(out, 0, sizeof *out);
    uint32_t size = 0, ends[5];
    bool consistent = false;
    const uint8_t* blob = sio_blob(s_sio_parts_buf, &size, ends, &consistent);
    if (!blob || !consistent) return;
    for (int i = 0; i < 4; ++i) {
        // The ends are unsigned and used in subtractions below; a descending pair such as 120, 40
        // would wrap to a huge length and read far past the blob. The parts stay zero in that
        // case.
        if (ends[i] > ends[i + 1]) return;
    }
    uint32_t begin = 0;
    for (int i = 0; i < 5; ++i) {
        // With ends 40, 120, 200, 210, 260, part 1 starts at byte 40 and is 80 bytes long.
        out->part[i] = crc32_compute(blob + begin, ends[i] - begin);
        begin = ends[i];
    }
}

uint32_t netplay_baseline_ext_digest() {
    // Covers what netplay_core_digest leaves out, apart from the video side, which
    // netplay_av_digest handles.
    const uint32_t v[5] = {netplay_aux_digest(), netplay_cdrom_digest(), netplay_spad_digest(), netplay_dma_digest(),
                           netplay_sio_digest()};
    return crc_of_values(v, 5);
}

uint32_t netplay_master_digest(const CPUState* cpu) {
    // Without this a null CPU would still give a value, made of a zero core digest and the disc
    // drive's digest.
    if (!cpu) return 0;
    const uint32_t v[2] = {netplay_core_digest(cpu), netplay_cdrom_digest()};
    return crc_of_values(v, 2);
}
