// The memory bus: guest address decode, RAM store bookkeeping and the I/O ports.
#include "core/memory.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/cpu_flags.h"
#include "core/cpu_state.h"
#include "core/device_ports.h"
#include "core/diag_hooks.h"
#include "core/dirty_ram.h"
#include "core/dma.h"
#include "core/exec_port.h"
#include "core/frame_counters.h"
#include "core/interrupts.h"
#include "core/irq_check_inline.h"
#include "core/kernel_bless.h"
#include "core/memory_io.h"
#include "core/psx_cycles.h"
#include "core/psx_force_inline.h"
#include "core/ram_store_inline.h"
#include "core/ram_watch.h"
#include "core/run_state.h"
#include "platform/page_map.h"
#include "platform/psx_env.h"
#include "platform/user_file.h"
#include "platform/value_text.h"

static_assert(std::endian::native == std::endian::little, "the store fast path writes host words into RAM");

// Slack behind RAM and the scratchpad keeps a word access at their last bytes
// inside the arrays; the slack is never written (stores there are clipped).
constexpr uint32_t k_slack = 4;

// RAM's slack is a whole page: clearing it hands the page back instead of
// writing it, so a start-up maps nothing past the RAM's own huge page.
constexpr uint32_t k_ram_slack = 4096;
static_assert(k_ram_slack >= k_slack);
PLATFORM_LARGE_STATIC alignas(k_platform_huge_page) static uint8_t s_ram[PSX_RAM_SIZE + k_ram_slack];
static uint8_t s_scratchpad[PSX_SCRATCHPAD_SIZE + k_slack];
alignas(4096) static uint8_t s_bios_rom[PSX_BIOS_SIZE];
PLATFORM_LARGE_STATIC static uint8_t s_mod_memory[PSX_MOD_REGION_SIZE];
PLATFORM_LARGE_STATIC static uint8_t s_mod_gpu_dma_memory[PSX_MOD_REGION_SIZE];
static uint32_t s_mod_memory_used = 0;
static uint32_t s_mod_gpu_dma_memory_used = 0;
static uint32_t s_cache_ctrl = 0;
// SR until the start-up registers the CPU's: never isolated, so the store fast
// path reads SR without a null test.
static uint32_t s_sr_unset = 0;
uint32_t* g_psx_sr_ptr = &s_sr_unset;
static uint32_t s_bios_checksum = 0;
static int32_t s_ls_op_active = 0;

uint8_t* g_psx_ram = s_ram;

uint64_t g_mmio_access_count = 0;
uint64_t g_shadow_mmio_hits = 0;
uint32_t g_shadow_mmio_watch = 0;
uint64_t g_io_openbus_reads = 0;
uint64_t g_io_openbus_writes = 0;
uint64_t g_guest_store_count = 0;
uint64_t g_kseg2_ignored_reads = 0;
uint64_t g_kseg2_ignored_writes = 0;
uint64_t g_vblank_ack_count = 0;

TraceRing<D44Record, PSX_D44_RING_SIZE> g_d44_ring;

static inline uint32_t load_le(const uint8_t* p, uint32_t w) {
    switch (w) {
    case 1: return p[0];
    case 2: return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8);
    default:
        return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
               (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
    }
}

// Stores at most `room` bytes: an access that runs past the end of an array is clipped.
static inline void store_le(uint8_t* p, uint32_t w, uint32_t value, uint32_t room) {
    if (w > room) w = room;
    for (uint32_t i = 0; i < w; ++i) p[i] = static_cast<uint8_t>(value >> (8 * i));
}

static inline uint32_t width_mask(uint32_t w) { return w == 4 ? 0xFFFFFFFFu : (1u << (8 * w)) - 1u; }

// ---------------------------------------------------------------------------
// Set-up and accessors

void memory_reset_keep_bios() {
    platform_pages_zero(s_ram, sizeof s_ram);  // pages never written stay untouched
    platform_pages_prefer_huge(s_ram, PSX_RAM_SIZE);
    std::memset(s_scratchpad, 0, sizeof s_scratchpad);
    memory_io_reset();
    i_stat = 0;
    i_mask = 0;
    psx_irq_lines_note();
    dirty_ram_reset_for_boot();
    kernel_bless_reset();
}

bool memory_load_bios(FILE* f, uint64_t limit, MemoryBiosSeen seen, void* ctx, uint64_t* got) {
    // Through a small buffer, summing as it goes: pages of the image that hold
    // only zeroes are not written, so they cost no memory.
    platform_pages_zero(s_bios_rom, sizeof s_bios_rom);
    constexpr size_t k_block = 4096;
    uint8_t buf[4 * k_block];
    uint32_t sum = 0;
    uint64_t at = 0;
    while (at < limit) {
        const size_t want = limit - at < sizeof buf ? static_cast<size_t>(limit - at) : sizeof buf;
        const size_t n = std::fread(buf, 1, want, f);
        if (seen) seen(ctx, buf, n);
        // Past the ROM's size the bytes are only seen.
        const size_t rom = at >= PSX_BIOS_SIZE ? 0 : std::min<uint64_t>(n, PSX_BIOS_SIZE - at);
        for (size_t i = 0; i + 4 <= rom; i += 4) {
            uint32_t w;
            std::memcpy(&w, buf + i, sizeof w);  // little-endian host (asserted above)
            sum += w;
        }
        for (size_t b = 0; b < rom; b += k_block) {
            const size_t len = rom - b < k_block ? rom - b : k_block;
            if (!platform_bytes_zero(buf + b, len)) std::memcpy(s_bios_rom + at + b, buf + b, len);
        }
        at += n;
        if (n < want) break;
    }
    s_bios_checksum = sum;
    *got = at;
    return std::ferror(f) == 0;
}

void memory_require_whole_bios(const char* bios_path, uint64_t got) {
    if (got >= PSX_BIOS_SIZE) return;
    std::fprintf(stderr, "FATAL: BIOS file %s is %llu bytes (expected %d)\n", value_shown(bios_path).c_str(),
                 static_cast<unsigned long long>(got), static_cast<int>(PSX_BIOS_SIZE));
    std::exit(1);
}

void memory_init(const char* bios_path) {
    memory_reset_keep_bios();
    std::string why;
    FILE* f = platform_open_user_file(bios_path, PSX_BIOS_FILE_MAX, &why);
    if (!f) {
        std::fprintf(stderr, "FATAL: cannot open BIOS file: %s (%s)\n", value_shown(bios_path).c_str(), why.c_str());
        std::exit(1);
    }
    uint64_t got = 0;
    memory_load_bios(f, PSX_BIOS_SIZE, nullptr, nullptr, &got);
    std::fclose(f);
    memory_require_whole_bios(bios_path, got);
}

void memory_set_sr_ptr(uint32_t* sr) { g_psx_sr_ptr = sr ? sr : &s_sr_unset; }
uint32_t memory_get_sr() { return *g_psx_sr_ptr; }
uint8_t* memory_get_ram_ptr() { return s_ram; }
uint8_t* memory_get_scratchpad_ptr() { return s_scratchpad; }
void memory_clear_low_boot_scratch() { std::memset(s_ram, 0, 16); }
uint32_t memory_get_bios_checksum() { return s_bios_checksum; }
const uint8_t* memory_get_bios_ptr() { return s_bios_rom; }

// ---------------------------------------------------------------------------
// Mod memory

static uint32_t mod_alloc(uint8_t* region, uint32_t* used, uint32_t base, uint32_t len, uint32_t align) {
    if (len == 0 || align > 4096 || (align & (align - 1)) != 0) return 0;
    uint32_t a = align ? align : 1;
    uint64_t offset = (static_cast<uint64_t>(*used) + a - 1) / a * a;
    if (offset > PSX_MOD_REGION_SIZE || len > PSX_MOD_REGION_SIZE - offset) return 0;
    std::memset(region + offset, 0, len);
    *used = static_cast<uint32_t>(offset + len);
    return base + static_cast<uint32_t>(offset);
}

uint32_t psx_mod_memory_alloc(uint32_t len, uint32_t align) {
    return mod_alloc(s_mod_memory, &s_mod_memory_used, 0x9F000000u, len, align);
}

uint32_t psx_mod_gpu_dma_memory_alloc(uint32_t len, uint32_t align) {
    return mod_alloc(s_mod_gpu_dma_memory, &s_mod_gpu_dma_memory_used, 0x80F00000u, len, align);
}

uint32_t psx_mod_gpu_dma_resolve_address(uint32_t addr) {
    uint32_t x = addr & 0xFFFFFCu;
    if (x >= 0xF00000u && (x - 0xF00000u) + 4 <= s_mod_gpu_dma_memory_used) return x;
    return addr & 0x1FFFFCu;
}

// ---------------------------------------------------------------------------
// Decode

enum MemRegion { REG_RAM, REG_MOD_GPU, REG_MOD, REG_EXP1, REG_SCRATCH, REG_IO, REG_BIOS, REG_NONE };

struct Decoded {
    MemRegion region;
    uint32_t offset;  // within the region (physical address for I/O)
};

static inline Decoded decode(uint32_t addr, uint32_t w) {
    if ((addr & 0x1F800000u) == 0) return {REG_RAM, addr & 0x1FFFFFu};
    uint32_t p = addr & 0x1FFFFFFFu;
    uint32_t lo24 = addr & 0xFFFFFFu;
    if (lo24 >= 0xF00000u && (lo24 - 0xF00000u) + w <= s_mod_gpu_dma_memory_used) return {REG_MOD_GPU, lo24 - 0xF00000u};
    if (p < 0x1F000000u) return {REG_NONE, p};
    if ((p - 0x1F000000u) + w <= s_mod_memory_used) return {REG_MOD, p - 0x1F000000u};
    if (p <= 0x1F7FFFFFu) return {REG_EXP1, p};
    if (p >= 0x1F800000u && p <= 0x1F8003FFu) return {REG_SCRATCH, p - 0x1F800000u};
    if (p >= 0x1F801000u && p <= 0x1F803FFFu) return {REG_IO, p};
    if (p >= 0x1FC00000u && p <= 0x1FC7FFFFu) return {REG_BIOS, p - 0x1FC00000u};
    return {REG_NONE, p};
}

static uint32_t bus_load(uint32_t addr, uint32_t w) {
    Decoded d = decode(addr, w);
    switch (d.region) {
    case REG_RAM: {
        uint32_t v = load_le(s_ram + d.offset, w);
        if (w == 4 && g_ram_read_watch_active) g_psx_diag.trace_ram_read_watch(addr & 0x1FFFFFu, v);
        return v;
    }
    case REG_MOD_GPU: return load_le(s_mod_gpu_dma_memory + d.offset, w);
    case REG_MOD: return load_le(s_mod_memory + d.offset, w);
    case REG_EXP1: return width_mask(w);
    case REG_SCRATCH: return load_le(s_scratchpad + d.offset, w);
    case REG_IO: return memory_io_load(addr, d.offset, w);
    case REG_BIOS: {
        // The ROM is a multiple of 4 bytes and accesses stay inside it except
        // for a misaligned word at its very end, which reads zeros beyond.
        uint32_t room = PSX_BIOS_SIZE - d.offset;
        if (room >= w) return load_le(s_bios_rom + d.offset, w);
        uint8_t tmp[4] = {0, 0, 0, 0};
        std::memcpy(tmp, s_bios_rom + d.offset, room);
        return load_le(tmp, w);
    }
    case REG_NONE: return 0;
    }
    return 0;
}

// ---------------------------------------------------------------------------
// RAM stores

static int card_evcb_guard_on() {
    static int s_cache = -1;
    return psx_env_flag(&s_cache, "PSX_VREN_CARD_EVCB_PROTECT", PSX_ENV_ON_WHEN_1);
}

static inline uint32_t ram_word(uint32_t a) { return load_le(s_ram + a, 4); }

static bool null_page_writer(uint32_t pc) {
    static const uint32_t k_null_page_writers[] = {0x80012434u, 0x800125ACu, 0xBFC04E90u, 0xBFC04EF0u, 0xBFC05164u,
                                                   0xBFC0D634u, 0xBFC3EEB4u, 0xBFC405E4u, 0xBFC40788u, 0xBFC41C50u};
    for (uint32_t w : k_null_page_writers)
        if (w == pc) return true;
    return false;
}

// Game-specific word-store guards, active once the game has started.
static bool ram_word_store_dropped(uint32_t a, uint32_t value) {
    if (!fntrace_is_game_started()) return false;
    uint32_t pc = g_debug_last_store_pc;
    if (a < 16 && pc == 0xBFC10A00u) return true;
    if (a == 0 && null_page_writer(pc)) return true;
    if (pc == 0xBFC117E4u && value == 0x2000u && card_evcb_guard_on() && a >= 4 && a + 12 <= PSX_RAM_SIZE) {
        // The BIOS would re-arm a memory-card event that was already delivered.
        uint32_t cls = ram_word(a - 4), status = ram_word(a), spec = ram_word(a + 4), mode = ram_word(a + 8);
        bool spec_ok = spec == 0x4u || spec == 0x100u || spec == 0x200u || spec == 0x2000u || spec == 0x8000u;
        if (cls == 0xF0000011u && status == 0x4000u && spec_ok && mode == 0x2000u) return true;
    }
    return false;
}

static void ram_store(uint32_t a, uint32_t w, uint32_t value) {
    if (w == 4 && ram_word_store_dropped(a, value)) return;
    uint32_t old = load_le(s_ram + a, w);
    if (w == 4 && a == PSX_D44_WATCH_OFFSET) {
        trace_ring_put(g_d44_ring, D44Record{trace_ring_total(g_d44_ring), value, old, g_debug_last_store_pc,
                                             g_dma_exec_depth, g_dma_cur_ch, g_dma_cur_madr, g_dma_cur_bcr,
                                             static_cast<uint32_t>(s_frame_count)});
    }
    if (__builtin_expect(g_psx_trace_writes, 0)) g_psx_diag.trace_write_check(a, old, value & width_mask(w), w);
    uint32_t writer = (g_dma_exec_depth > 0 && g_dma_initiator_pc != 0) ? g_dma_initiator_pc : g_debug_last_store_pc;
    g_psx_diag.parity_trace_note_write(a, w, writer);
    g_psx_sio_ops.card_data_writes_check(a, value & width_mask(w), w);
    if (a <= 0xFFFFu) {
        dirty_ram_note_kernel_store(a);
        kernel_bless_note_store(a, w);
    }
    dirty_ram_note_text_store(a, w, value);
    dirty_ram_exec_note_store(a >> 12);
    overlay_watch_note_store(a, w);
    store_le(s_ram + a, w, value, PSX_RAM_SIZE - a);
}

static void bus_store(uint32_t addr, uint32_t w, uint32_t value) {
    Decoded d = decode(addr, w);
    switch (d.region) {
    case REG_RAM: ram_store(d.offset, w, value); return;
    case REG_MOD_GPU: store_le(s_mod_gpu_dma_memory + d.offset, w, value, w); return;
    case REG_MOD: store_le(s_mod_memory + d.offset, w, value, w); return;
    case REG_SCRATCH: {
        uint32_t old = load_le(s_scratchpad + d.offset, w);
        if (__builtin_expect(g_psx_trace_writes, 0))
            g_psx_diag.trace_write_check(d.offset + 0x1F800000u, old, value & width_mask(w), w);
        store_le(s_scratchpad + d.offset, w, value, PSX_SCRATCHPAD_SIZE - d.offset);
        return;
    }
    case REG_IO: memory_io_store(addr, d.offset, w, value); return;
    case REG_EXP1:
    case REG_BIOS:
    case REG_NONE: return;
    }
}

// ---------------------------------------------------------------------------
// Access layers: replay, data-shard notes, recording, KSEG2, then the decode.

static inline bool recording_this_access() {
    return g_ls_mode == 1 && !s_ls_op_active && !g_ls_suppress_record && g_dma_exec_depth <= 0;
}

static uint32_t guest_load(uint32_t addr, uint32_t w) {
    if (g_ls_mode == 2) return g_psx_exec_port.ls_read(addr, w, 0);
    if (w != 1 && g_ds_recording && g_dma_exec_depth == 0 && !psx_get_in_exception()) g_psx_ds_notes.read(addr, w);
    bool record = recording_this_access();
    if (record) s_ls_op_active = 1;
    uint32_t v;
    if (addr > 0xBFFFFFFFu) {
        if (w == 4 && addr == 0xFFFE0130u) {
            v = s_cache_ctrl;
        } else {
            ++g_kseg2_ignored_reads;
            v = 0;
        }
    } else {
        v = bus_load(addr, w);
    }
    if (record) {
        s_ls_op_active = 0;
        if (!psx_get_in_exception()) g_psx_exec_port.ls_read(addr, w, v);
    }
    return v;
}

static void guest_store(uint32_t addr, uint32_t w, uint32_t value) {
    if (g_overlay_flush_pending_cycles) g_overlay_flush_pending_cycles();
    value &= width_mask(w);
    if (g_ls_mode == 2) {
        g_psx_exec_port.ls_write(addr, w, value);
        return;
    }
    if (w != 1 && g_ds_recording) {
        if (g_dma_exec_depth > 0)
            g_psx_ds_notes.dma_write();
        else if (!psx_get_in_exception())
            g_psx_ds_notes.write(addr, w);
    }
    bool record = recording_this_access();
    if (record) {
        if (!psx_get_in_exception()) g_psx_exec_port.ls_write(addr, w, value);
        s_ls_op_active = 1;
    }
    ++g_guest_store_count;
    bool isolated = (*g_psx_sr_ptr & 0x10000u) != 0;
    if (w == 4) {
        if (addr == 0xFFFE0130u) {
            s_cache_ctrl = value;
        } else if (addr > 0xBFFFFFFFu) {
            ++g_kseg2_ignored_writes;
        } else if (!isolated) {
            bus_store(addr, w, value);
        }
    } else if (!isolated) {
        if (addr > 0xBFFFFFFFu)
            ++g_kseg2_ignored_writes;
        else
            bus_store(addr, w, value);
    }
    if (record) s_ls_op_active = 0;
}

void memory_store_on_executed_page(uint32_t a, uint32_t w, uint32_t value) {
    dirty_ram_exec_note_store(a >> 12);
    ++g_guest_store_count;
    store_le(s_ram + a, w, value, PSX_RAM_SIZE - a);
}

// The fast path's watched page, out of line so that the fast path stays a leaf.
[[gnu::noinline]] static void store_watched_page(uint32_t addr, uint32_t w, uint32_t value) {
    const uint32_t a = addr & 0x1FFFFFu;
    if (psx_ram_page_watched_by_module(a >> 12))
        guest_store(addr, w, value);
    else
        memory_store_on_executed_page(a, w, value);
}

uint32_t psx_read_word(uint32_t addr) { return guest_load(addr, 4); }
uint32_t psx_read_half(uint32_t addr) { return guest_load(addr, 2); }
uint32_t psx_read_byte(uint32_t addr) { return guest_load(addr, 1); }
void psx_write_word(uint32_t addr, uint32_t value) {
    const PsxRamStoreRoute route = psx_ram_store_fast<4>(addr, value);
    if (route == PSX_RAM_STORE_WATCHED)
        store_watched_page(addr, 4, value);
    else if (route != PSX_RAM_STORE_DONE)
        guest_store(addr, 4, value);
}
void psx_write_half(uint32_t addr, uint32_t value) {
    const PsxRamStoreRoute route = psx_ram_store_fast<2>(addr, value);
    if (route == PSX_RAM_STORE_WATCHED)
        store_watched_page(addr, 2, value);
    else if (route != PSX_RAM_STORE_DONE)
        guest_store(addr, 2, value);
}
void psx_write_byte(uint32_t addr, uint32_t value) {
    const PsxRamStoreRoute route = psx_ram_store_fast<1>(addr, value);
    if (route == PSX_RAM_STORE_WATCHED)
        store_watched_page(addr, 1, value);
    else if (route != PSX_RAM_STORE_DONE)
        guest_store(addr, 1, value);
}
uint32_t psx_guest_read_word(uint32_t addr) { return guest_load(addr, 4); }
uint32_t psx_guest_read_half(uint32_t addr) { return guest_load(addr, 2); }
uint32_t psx_guest_read_byte(uint32_t addr) { return guest_load(addr, 1); }

// How many of the next `left` bytes from addr on a byte load reads straight
// from RAM, the scratchpad or the ROM, copied to out; 0 when the byte at addr
// is anywhere else (I/O, KSEG2, the mod regions, nothing mapped). A run ends
// where the decode could change: RAM at its 2 MiB mirror's end, the
// scratchpad and the ROM at theirs; no region the decode tries before them
// reaches into a run (the mod regions are 1 MiB at most).
static uint32_t plain_run(uint32_t addr, uint32_t left, uint8_t* out) {
    static_assert(PSX_MOD_REGION_SIZE <= 0x800000u, "mod memory would overlap the scratchpad's decode");
    if (addr > 0xBFFFFFFFu) return 0;  // KSEG2 counts its reads
    const Decoded d = decode(addr, 1);
    const uint8_t* base = nullptr;
    uint32_t room = 0;
    switch (d.region) {
    case REG_RAM: base = s_ram, room = PSX_RAM_SIZE - d.offset; break;
    case REG_SCRATCH: base = s_scratchpad, room = PSX_SCRATCHPAD_SIZE - d.offset; break;
    case REG_BIOS: base = s_bios_rom, room = PSX_BIOS_SIZE - d.offset; break;
    default: return 0;
    }
    const uint32_t n = left < room ? left : room;
    std::memcpy(out, base + d.offset, n);
    return n;
}

void psx_read_bytes(uint32_t addr, uint8_t* out, uint32_t count) {
    // The load/store log records or replays every byte load; the shard notes
    // and the read watch look at wider loads only.
    const bool watched = (g_ls_mode | g_ls_replay_active) != 0;
    for (uint32_t i = 0; i < count;) {
        const uint32_t at = addr + i;
        const uint32_t n = watched ? 0 : plain_run(at, count - i, out + i);
        if (n) {
            i += n;
            continue;
        }
        out[i++] = static_cast<uint8_t>(guest_load(at, 1));
    }
}
