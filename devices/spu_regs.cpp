// SPU register file, sound RAM transfers, key on/off and the RAM-address IRQ.
#include <cstring>

#include "core/diag_hooks.h"
#include "core/interrupts.h"
#include "devices/spu.h"
#include "devices/spu_internal.h"
#include "devices/spu_shadow.h"
#include "platform/page_map.h"

// Keeps the register file and sound RAM, and turns bus accesses into changes of voice, volume,
// transfer and IRQ state. spu_write stores the halfword first and then acts on the registers that
// have an immediate effect; spu_read returns either the stored halfword or a live value such as a
// sweep level. The FIFO register and both DMA directions share g_spu.transfer_addr: they test the
// IRQ address at the current position and only then move it on.
SpuState g_spu;
uint8_t g_spu_ram[SPU_RAM_BYTES];

// The port goes in last, when the state behind its handlers has been cleared.
void spu_init() {
    platform_pages_zero(g_spu_ram, sizeof g_spu_ram);
    std::memset(&g_spu, 0, sizeof g_spu);
    spu_event_reset();
    spu_mix_reset();
    spu_cd_audio_reset();
    spu_shadow_reset();
    spu_port_install();
}

uint8_t* spu_get_ram() { return g_spu_ram; }
uint8_t* spu_get_ram_ptr() { return g_spu_ram; }
uint32_t spu_get_ram_bytes() { return SPU_RAM_BYTES; }
uint32_t spu_ctrl_read() { return spu_ctrl(); }
// Transfers finish inside their own call, so there is no busy period to report.
int spu_dma_ready() { return 1; }

// Raises IRQ 9 at the first 8-byte unit of the access that matches the IRQ
// address; latched until SPUCNT is written with bit 6 clear.
void spu_irq_check(uint32_t address, uint32_t length) {
    const uint32_t a = address & SPU_RAM_MASK;
    // Needs a length of at least 1. Four bytes at 0x1006 end at 0x1009, so units 0x200 and 0x201
    // are both tested.
    const uint32_t last = (a + length - 1) >> 3;
    const uint32_t target = g_spu.spu_regs[SPU_R_IRQ_ADDR];
    for (uint32_t u = a >> 3; u <= last; ++u) {
        // The 16-bit mask lets an access that runs past the end of sound RAM match unit 0.
        if ((u & 0xFFFFu) != target) continue;
        // While the flag is set, further matches raise nothing and record no event.
        if (!g_spu.irq_flag) {
            g_spu.irq_flag = 1;
            psx_irq_raise(9, u * 8);
            spu_event_record(SPU_EV_IRQ, 0xFF, u * 8);
        }
        return;
    }
}

static void irq_check_if_enabled(uint32_t address, uint32_t length) {
    if (spu_ctrl() & SPUCNT_IRQ_ENABLE) spu_irq_check(address, length);
}

// Bit n restarts voice n even if it is already playing; bits from SPU_VOICES up are ignored.
void spu_key_on(uint32_t mask) {
    for (uint32_t n = 0; n < SPU_VOICES; ++n) {
        if (!((mask >> n) & 1)) continue;
        SpuVoice& v = g_spu.voices[n];
        v = SpuVoice{};
        v.active = 1;
        // One past the last sample of a block: nothing has been decoded for the new note yet.
        v.sample_idx = SPU_BLOCK_SAMPLES;
        v.env_phase = SPU_ENV_ATTACK;
        const uint16_t* r = &g_spu.spu_regs[n * 8];
        // The register counts 8-byte units but blocks start on 16 bytes, so an odd value rounds
        // down: 0x0201 gives 0x1008, then 0x1000.
        v.cur_addr = (r[SPU_V_START] * 8u) & 0x7FFF0u;
        v.repeat_addr = (r[SPU_V_REPEAT] * 8u) & 0x7FFF0u;
        g_spu.endx_latch &= ~(1u << n);
        g_spu.key_on_count++;
        spu_event_record(SPU_EV_KEYON, n, v.cur_addr);
    }
}

// The voice stays active and keeps its envelope level, so the release starts from wherever the
// level stands. Voices that are not active are skipped and leave no event.
void spu_key_off(uint32_t mask) {
    for (uint32_t n = 0; n < SPU_VOICES; ++n) {
        SpuVoice& v = g_spu.voices[n];
        if (!((mask >> n) & 1) || !v.active) continue;
        spu_event_record(SPU_EV_KEYOFF, n, v.cur_addr);
        v.env_phase = SPU_ENV_RELEASE;
        v.env_counter = 0;
    }
}

// A write to a volume register: a fixed volume sets the level at once, a sweep
// keeps the level and restarts its counter.
static void volume_write(SweepEnv* env, uint16_t value) {
    // The shift makes bit 14 the sign: 0x3FFF becomes 0x7FFE, and 0x4000 becomes -0x8000.
    if (!(value & 0x8000u)) env->level = static_cast<int16_t>(static_cast<uint16_t>(value << 1));
    env->counter = 0;
}

static uint16_t current_volume(uint32_t reg_index, const SweepEnv& env) {
    return static_cast<uint16_t>(spu_volume_level(g_spu.spu_regs[reg_index], env));
}

static uint16_t spustat() {
    const uint16_t cnt = spu_ctrl();
    // Bits 0-5 mirror SPUCNT; the lines below add its bit 5 again as bit 7, the IRQ latch as bit
    // 6, and bit 9 of the capture position as bit 11.
    uint16_t s = cnt & 0x3Fu;
    s |= static_cast<uint16_t>(((cnt >> 5) & 1) << 7);
    s |= static_cast<uint16_t>((g_spu.irq_flag ? 1u : 0u) << 6);
    s |= static_cast<uint16_t>(((g_spu.capture_pos >> 9) & 1) << 11);
    return s;
}

uint32_t spu_read(uint32_t address) {
    // The subtraction is unsigned, so an address below SPU_BASE wraps to a huge offset and fails
    // the range test too.
    const uint32_t off = address - SPU_BASE;
    if (off >= 0x400u) return 0;
    if (off >= 0x200u) {
        if (off >= 0x260u) return 0;
        // Four bytes per voice, left then right: offset 0x206 gives n = 1 and side = 1, the right
        // volume of voice 1.
        const uint32_t n = (off - 0x200u) / 4;
        const uint32_t side = (off >> 1) & 1;
        return current_volume(n * 8 + side, g_spu.sweep_voice_env[n][side]);
    }
    const uint32_t idx = off >> 1;
    const uint16_t stored = g_spu.spu_regs[idx];
    if (idx < SPU_R_MAIN_VOL_L) {
        const uint32_t n = idx >> 3, k = idx & 7;
        // In sweep mode the level reached so far is returned, not the sweep setting that was
        // written.
        if ((k == SPU_V_VOL_L || k == SPU_V_VOL_R) && (stored & 0x8000u))
            return static_cast<uint16_t>(g_spu.sweep_voice_env[n][k].level);
        if (k == SPU_V_ENV) return static_cast<uint16_t>(g_spu.voices[n].env);
        return stored;
    }
    switch (idx) {
    case SPU_R_MAIN_VOL_L:
    case SPU_R_MAIN_VOL_R:
        return (stored & 0x8000u) ? static_cast<uint16_t>(g_spu.sweep_main_env[idx - SPU_R_MAIN_VOL_L].level)
                                  : stored;
    case SPU_R_CUR_MAIN_L:
    case SPU_R_CUR_MAIN_R: {
        const uint32_t side = idx - SPU_R_CUR_MAIN_L;
        return current_volume(SPU_R_MAIN_VOL_L + side, g_spu.sweep_main_env[side]);
    }
    case SPU_R_ENDX_LO: return g_spu.endx_latch & 0xFFFFu;
    case SPU_R_ENDX_HI: return (g_spu.endx_latch >> 16) & 0xFFu;
    case SPU_R_STAT: return spustat();
    default: return stored;
    }
}

// Only volumes and the repeat address act at once, the latter on a voice that is already playing.
// A new start address waits in the register file until spu_key_on reads it.
static void voice_write(uint32_t idx, uint16_t value) {
    const uint32_t n = idx >> 3, k = idx & 7;
    if (k == SPU_V_VOL_L || k == SPU_V_VOL_R) volume_write(&g_spu.sweep_voice_env[n][k], value);
    else if (k == SPU_V_REPEAT) g_spu.voices[n].repeat_addr = (value * 8u) & 0x7FFF0u;
}

void spu_write(uint32_t address, uint32_t value) {
    const uint32_t off = address - SPU_BASE;
    if (off >= 0x200u) return;
    const uint16_t v = static_cast<uint16_t>(value);
    g_psx_audio_trace.event(AUDIO_EV_REG, address, v);
    const uint32_t idx = off >> 1;
    // Must come before the dispatch: the SPU_R_IRQ_ADDR case compares against the address stored
    // here.
    g_spu.spu_regs[idx] = v;
    if (idx < SPU_R_MAIN_VOL_L) {
        voice_write(idx, v);
        return;
    }
    switch (idx) {
    case SPU_R_MAIN_VOL_L:
    case SPU_R_MAIN_VOL_R: volume_write(&g_spu.sweep_main_env[idx - SPU_R_MAIN_VOL_L], v); break;
    case SPU_R_KON_LO:
        // The latch keeps the half not written, but only the bits of this write start voices;
        // otherwise writing one half would restart the voices of the other.
        g_spu.kon_latch = (g_spu.kon_latch & 0xFFFF0000u) | v;
        spu_key_on(v);
        break;
    case SPU_R_KON_HI:
        g_spu.kon_latch = (g_spu.kon_latch & 0xFFFFu) | (static_cast<uint32_t>(v) << 16);
        spu_key_on(static_cast<uint32_t>(v) << 16);
        break;
    case SPU_R_KOFF_LO:
        g_spu.koff_latch = (g_spu.koff_latch & 0xFFFF0000u) | v;
        spu_key_off(v);
        break;
    case SPU_R_KOFF_HI:
        g_spu.koff_latch = (g_spu.koff_latch & 0xFFFFu) | (static_cast<uint32_t>(v) << 16);
        spu_key_off(static_cast<uint32_t>(v) << 16);
        break;
    case SPU_R_REV_BASE: g_spu.rev_cur = static_cast<int32_t>(v * 8u); break;
    // Moving the IRQ address onto the waiting transfer address can raise the interrupt without any
    // transfer.
    case SPU_R_IRQ_ADDR: irq_check_if_enabled(g_spu.transfer_addr, 2); break;
    case SPU_R_TRANSFER_ADDR:
        g_spu.transfer_addr = (v * 8u) & 0x7FFF8u;
        irq_check_if_enabled(g_spu.transfer_addr, 2);
        break;
    case SPU_R_FIFO:
        irq_check_if_enabled(g_spu.transfer_addr, 2);
        spu_ram_put16(g_spu.transfer_addr, static_cast<int16_t>(v));
        g_spu.transfer_addr = (g_spu.transfer_addr + 2) & SPU_RAM_MASK;
        break;
    case SPU_R_CTRL:
        // Enabling the IRQ tests the current transfer address at once, so a match that already
        // exists is not missed.
        if (v & SPUCNT_IRQ_ENABLE) spu_irq_check(g_spu.transfer_addr, 2);
        else g_spu.irq_flag = 0;
        break;
    default: break;
    }
}

void spu_dma_write(uint32_t word) {
    const uint32_t a = g_spu.transfer_addr;
    irq_check_if_enabled(a, 4);
    // A word that would cross the end of sound RAM is dropped whole, yet the address still moves:
    // from 0x7FFFE it goes to 2.
    if (a + 3 <= SPU_RAM_MASK) {
        for (uint32_t i = 0; i < 4; ++i) g_spu_ram[a + i] = static_cast<uint8_t>(word >> (8 * i));
    }
    g_spu.transfer_addr = (a + 4) & SPU_RAM_MASK;
}

uint32_t spu_dma_read() {
    const uint32_t a = g_spu.transfer_addr;
    irq_check_if_enabled(a, 4);
    uint32_t word = 0;
    // Bytes are assembled lowest address first, mirroring spu_dma_write; a word crossing the end
    // reads as 0.
    if (a + 3 <= SPU_RAM_MASK) {
        for (uint32_t i = 0; i < 4; ++i) word |= static_cast<uint32_t>(g_spu_ram[a + i]) << (8 * i);
    }
    g_spu.transfer_addr = (a + 4) & SPU_RAM_MASK;
    return word;
}
