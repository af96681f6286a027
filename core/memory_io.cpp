// I/O port dispatch of the memory bus. Every access first brings the devices up
// to the current cycle, so a device sees its own state exactly at the access.
#include "core/memory_io.h"

#include <cstring>

#include "core/cpu_state.h"
#include "core/device_ports.h"
#include "core/diag_hooks.h"
#include "core/dma.h"
#include "core/frame_counters.h"
#include "core/guest_tty.h"
#include "core/interrupts.h"
#include "core/memory.h"
#include "core/psx_cycles.h"
#include "core/timers.h"
#include "core/trace_ring.h"

// Turns a load or store in the I/O window into an access to a register held here or a call to the
// device that owns the address. memory_io_load and memory_io_store are the ways in: both sync the
// devices and count the access, then io_load or io_store walks a chain of address ranges in rising
// order, where the first match ends the search. Narrow accesses are mostly handled as byte lanes
// of a 32-bit register, using a shift and a mask. Changes made here to i_stat and i_mask are
// followed by psx_irq_refresh_cause_ip2, so the CPU's view of pending interrupts keeps up with
// them.
uint32_t i_stat = 0;
uint32_t i_mask = 0;

// One word per register from 0x1F801000 to 0x1F80103F, indexed by (p - 0x1F801000) / 4, so
// 0x1F801010 is entry 4. The values are only stored and read back here.
static uint32_t s_mem_ctrl[16];
static uint32_t s_ram_size_reg = 0;

static TraceRing<ImaskTraceRecord, PSX_IMASK_TRACE_SIZE> s_imask_trace;
static uint32_t s_imask_bit7_set_count = 0;
static uint32_t s_imask_bit7_clear_count = 0;

// Clears only the plain storage registers; i_stat, i_mask and the mask trace keep their contents.
void memory_io_reset() {
    std::memset(s_mem_ctrl, 0, sizeof s_mem_ctrl);
    s_ram_size_reg = 0;
}

// Either pointer may be null. The count is the running total, not the number of records held:
// after 5000 records, count is 5000 and index is 5000 % 4096 = 904.
const ImaskTraceRecord* memory_get_imask_trace(uint32_t* index, uint32_t* count) {
    const uint64_t total = trace_ring_total(s_imask_trace);
    if (index) *index = static_cast<uint32_t>(total % PSX_IMASK_TRACE_SIZE);
    if (count) *count = static_cast<uint32_t>(total);
    return trace_ring_slots(s_imask_trace);
}
uint32_t memory_get_imask_bit7_set_count() { return s_imask_bit7_set_count; }
uint32_t memory_get_imask_bit7_clear_count() { return s_imask_bit7_clear_count; }

static inline uint32_t openbus_read() {
    ++g_io_openbus_reads;
    return 0;
}
static inline void openbus_write() { ++g_io_openbus_writes; }

// Lane shift and mask of a halfword or byte access.
static inline uint32_t lane_shift(uint32_t p, uint32_t w) { return w == 2 ? ((p & 2) ? 16 : 0) : 8 * (p & 3); }
// A byte at an address ending in 3 has shift 24 and mask 0xFF000000; a halfword looks only at
// address bit 1.
static inline uint32_t lane_mask(uint32_t s, uint32_t w) { return (w == 2 ? 0xFFFFu : 0xFFu) << s; }

// Writing 0 to a bit acknowledges it and writing 1 leaves it alone; bits outside the lane are
// untouched. With i_stat 0x109, a byte store of 0xFE to 0x1F801070 clears bit 0 and leaves 0x108.
static void istat_acknowledge(uint32_t x, uint32_t lane) {
    uint32_t before = i_stat;
    i_stat &= ~(~x & lane & 0x7FFu);
    if ((before & 1u) && !(i_stat & 1u)) ++g_vblank_ack_count;
    psx_irq_refresh_cause_ip2();
}

// Both x and lane are already in register position. Only the 11 interrupt lines survive the merge,
// and every call leaves a trace record, even when the mask does not change.
void interrupt_write_mask_masked(uint32_t x, uint32_t lane, uint32_t width_bits) {
    uint32_t old = i_mask;
    uint32_t merged = (old & ~lane) | (x & lane);
    uint32_t next = merged & 0x7FFu;
    uint8_t set_flag = 0, cleared_flag = 0;
    if ((old & 0x80u) && !(merged & 0x80u)) {
        // The card code can refuse to let bit 7 be cleared. The bit then stays in the mask and is
        // also raised in i_stat, and the record shows neither a set nor a clear.
        if (g_psx_sio_ops.card_should_hold_imask_bit7()) {
            next |= 0x80u;
            i_stat |= 0x80u;
        } else {
            cleared_flag = 1;
        }
    } else if (!(old & 0x80u)) {
        set_flag = (merged & 0x80u) ? 1 : 0;
    }
    // The new mask must be stored before the handoff call, which is passed i_mask as the new
    // value; the refresh comes last, once both registers are settled.
    i_mask = next;
    trace_ring_put(s_imask_trace, ImaskTraceRecord{old, next, g_debug_current_func_addr, g_debug_last_store_pc,
                                                   static_cast<uint8_t>(width_bits), set_flag, cleared_flag,
                                                   static_cast<uint8_t>(psx_get_in_exception() ? 1 : 0)});
    if (set_flag) ++s_imask_bit7_set_count;
    if (cleared_flag) ++s_imask_bit7_clear_count;
    g_psx_sio_ops.card_handoff_on_imask(old, i_mask);
    psx_irq_refresh_cause_ip2();
}

// GP0 words normally come from the port itself; the BIOS copy loop at
// 0xBFC38B1C feeds them from a RAM buffer whose address is in r4.
static uint32_t gp0_source() {
    // The word is taken to lie 4 bytes below r4, reduced to a word-aligned RAM offset: r4 =
    // 0x80012344 gives 0x12340.
    if (g_debug_last_store_pc == 0xBFC38B1Cu && debug_cpu_ptr) return (debug_cpu_ptr->gpr[4] - 4) & 0x1FFFFCu;
    return 0x1F801810u;
}

static uint32_t io_load(uint32_t p, uint32_t w) {
    uint32_t s = w == 4 ? 0 : lane_shift(p, w);
    // There is no lower bound check, so p must be at least 0x1F801000; a smaller address would
    // wrap the index far outside the array.
    if (p <= 0x1F80103Fu) {
        if (w == 4) return p <= 0x1F80103Cu ? s_mem_ctrl[(p - 0x1F801000u) / 4] : openbus_read();
        // Bits above the access width may remain after the shift; memory_io_load cuts them off.
        return s_mem_ctrl[(p - 0x1F801000u) / 4] >> s;
    }
    const PsxDevicePort& sio = psx_device(PSX_DEV_SIO);
    if (p <= 0x1F80104Fu) return w == 1 ? (sio.read(p & ~3u) & 0xFFu) : sio.read(p);
    if (p <= 0x1F80105Fu) return w == 1 ? openbus_read() : sio.read(p);
    if (p >= 0x1F801060u && p <= 0x1F801063u) {
        if (w == 4) return p == 0x1F801060u ? s_ram_size_reg : openbus_read();
        return s_ram_size_reg >> s;
    }
    if (p >= 0x1F801070u && p <= 0x1F801073u) {
        if ((w == 4 && p != 0x1F801070u) || (w == 2 && p > 0x1F801072u)) return openbus_read();
        // This call comes before i_stat is sampled, so a bit it raises is seen by this same read.
        g_psx_sio_ops.tick(0);
        return i_stat >> s;
    }
    if (p >= 0x1F801074u && p <= 0x1F801077u) {
        if ((w == 4 && p != 0x1F801074u) || (w == 2 && p > 0x1F801076u)) return openbus_read();
        return i_mask >> s;
    }
    // A narrow read fetches the whole aligned register: a byte at 0x1F8010F6 is
    // dma_read(0x1F8010F4) >> 16, cut to 8 bits by the caller.
    if (p >= 0x1F801080u && p <= 0x1F8010FFu) return w == 4 ? dma_read(p) : dma_read(p & ~3u) >> s;
    if (p >= 0x1F801100u && p <= 0x1F80112Fu) return w == 1 ? openbus_read() : timers_read(p);
    if (p >= 0x1F801800u && p <= 0x1F801803u) return w == 2 ? openbus_read() : psx_device(PSX_DEV_CDROM).read(p);
    if (p == 0x1F801810u || p == 0x1F801814u) return w == 4 ? psx_device(PSX_DEV_GPU).read(p) : openbus_read();
    if (p >= 0x1F801820u && p <= 0x1F801827u) {
        const PsxDevicePort& mdec = psx_device(PSX_DEV_MDEC);
        if (w == 4) return (p == 0x1F801820u || p == 0x1F801824u) ? mdec.read(p) : openbus_read();
        return mdec.read(p & ~3u) >> s;
    }
    if (p >= 0x1F801C00u && p <= 0x1F801FFFu) return w == 1 ? openbus_read() : psx_device(PSX_DEV_SPU).read(p);
    // Word and byte loads here give 0 without being counted as open bus.
    if (p >= 0x1F802000u && p <= 0x1F802FFFu) return w == 2 ? openbus_read() : 0;
    return openbus_read();
}

static void io_store(uint32_t p, uint32_t w, uint32_t value) {
    uint32_t s = w == 4 ? 0 : lane_shift(p, w);
    uint32_t m = w == 4 ? 0xFFFFFFFFu : lane_mask(s, w);
    uint32_t lanes = w == 4 ? value : (value << s);  // value is already cut to the width
    if (p <= 0x1F80103Fu) {
        if (w == 4) {
            if (p <= 0x1F80103Cu)
                s_mem_ctrl[(p - 0x1F801000u) / 4] = value;
            else
                openbus_write();
            return;
        }
        uint32_t& word = s_mem_ctrl[(p - 0x1F801000u) / 4];
        // Replaces only the stored lane: 0x11223344 with byte 0xAB written at offset 1 becomes
        // 0x1122AB44.
        word = (word & ~m) | lanes;
        return;
    }
    if (p <= 0x1F80105Fu) {
        psx_device(PSX_DEV_SIO).write(w == 1 ? (p & ~3u) : p, value);
        return;
    }
    if (p >= 0x1F801060u && p <= 0x1F801063u) {
        if (w == 4) {
            if (p == 0x1F801060u)
                s_ram_size_reg = value;
            else
                openbus_write();
            return;
        }
        s_ram_size_reg = (s_ram_size_reg & ~m) | lanes;
        return;
    }
    if (p >= 0x1F801070u && p <= 0x1F801073u) {
        if ((w == 4 && p != 0x1F801070u) || (w == 2 && p > 0x1F801072u)) return openbus_write();
        // The mask has to go along, since lanes is 0 outside the stored bytes and those zeros
        // would otherwise acknowledge other interrupts.
        istat_acknowledge(lanes, m);
        return;
    }
    if (p >= 0x1F801074u && p <= 0x1F801077u) {
        if ((w == 4 && p != 0x1F801074u) || (w == 2 && p > 0x1F801076u)) return openbus_write();
        interrupt_write_mask_masked(lanes, m, w * 8);
        return;
    }
    if (p >= 0x1F801080u && p <= 0x1F8010FFu) {
        if (w == 4)
            dma_write(p, value);
        else
            dma_write_masked(p & ~3u, lanes, m);
        return;
    }
    if (p >= 0x1F801100u && p <= 0x1F80112Fu) {
        if (w == 1)
            timers_write(p & ~3u, (timers_read(p & ~3u) & ~m) | lanes);
        else
            timers_write(p, value);
        return;
    }
    if (p >= 0x1F801800u && p <= 0x1F801803u) {
        if (w == 2) return openbus_write();
        psx_device(PSX_DEV_CDROM).write(p, value);
        return;
    }
    if (p == 0x1F801810u || p == 0x1F801814u) {
        if (w != 4) return openbus_write();
        // The source is set before the write so that it belongs to this word; a store to
        // 0x1F801814 leaves it as it was.
        if (p == 0x1F801810u) g_psx_gpu_ops.set_gp0_source(gp0_source());
        psx_device(PSX_DEV_GPU).write(p, value);
        return;
    }
    if (p >= 0x1F801820u && p <= 0x1F801827u) {
        const PsxDevicePort& mdec = psx_device(PSX_DEV_MDEC);
        if (w == 4) {
            if (p == 0x1F801820u || p == 0x1F801824u)
                mdec.write(p, value);
            else
                openbus_write();
            return;
        }
        uint32_t x = mdec.read(p & ~3u);
        mdec.write(p & ~3u, (x & ~m) | lanes);
        return;
    }
    if (p >= 0x1F801C00u && p <= 0x1F801FFFu) {
        if (w == 1) return openbus_write();
        psx_device(PSX_DEV_SPU).write(p, value);
        return;
    }
    if (p >= 0x1F802000u && p <= 0x1F802FFFu) {
        // A halfword store is counted as open bus; word stores, and byte stores to other
        // addresses, are dropped uncounted.
        if (w == 2) openbus_write();
        if (w == 1 && p == PSX_GUEST_TTY_TX) guest_tty_put(static_cast<uint8_t>(value));
        return;
    }
    openbus_write();
}

// Width 4 is handled apart because shifting a 32-bit value by 32 is undefined in C++.
static inline uint32_t io_width_mask(uint32_t w) { return w == 4 ? 0xFFFFFFFFu : (1u << (8 * w)) - 1u; }

uint32_t memory_io_load(uint32_t, uint32_t p, uint32_t w) {
    psx_devices_mmio_sync();
    ++g_mmio_access_count;
    // Adds the watch value itself, so the count stands still while the watch is 0, without a
    // branch.
    g_shadow_mmio_hits += g_shadow_mmio_watch;
    uint32_t v = io_load(p, w) & io_width_mask(w);
    if (__builtin_expect(g_psx_trace_mmio, 0)) g_psx_diag.trace_mmio_read(p, v, w);
    return v;
}

// The value must arrive already cut to w bytes. io_store shifts it without masking, so 0x1234
// passed as a byte for offset 1 would become 0x123400 and spill into the next lane.
void memory_io_store(uint32_t, uint32_t p, uint32_t w, uint32_t value) {
    psx_devices_mmio_sync();
    ++g_mmio_access_count;
    g_shadow_mmio_hits += g_shadow_mmio_watch;
    // Traced before the store takes effect, whereas a load is traced afterwards, when its value is
    // known.
    if (__builtin_expect(g_psx_trace_mmio, 0)) g_psx_diag.trace_mmio_write(p, value, w);
    io_store(p, w, value);
}

// Goes through the full load path, so it syncs the devices, is counted and has the same read
// effects as a guest word load.
uint32_t mmio_read32(uint32_t physical) { return memory_io_load(physical, physical, 4); }
