// A machine brought up in-process with the real devices (no BIOS image, no
// disc), plus helpers that take an uncompressed snapshot apart and put it back
// together so that single sections can be edited.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/cpu_state.h"
#include "core/dma.h"
#include "core/gte.h"
#include "core/interrupts.h"
#include "core/memory.h"
#include "core/psx_cycles.h"
#include "core/psx_icache.h"
#include "core/timers.h"
#include "devices/mdec.h"
#include "devices/sio.h"
#include "devices/spu.h"
#include "disc/cdrom.h"
#include "exec/psx_dispatch.h"
#include "gpu/gpu.h"
#include "gpu/gpu_render.h"
#include "state/boot_state.h"
#include "state/netplay_state_digest.h"
#include "state/savestate_queue.h"
#include "tests/testkit/spy.h"

struct SnapSection {
    uint32_t id;
    uint32_t flag;
    std::vector<uint8_t> payload;
};

struct MachineDigests {
    CoreDigestParts core;
    uint32_t av, cd, spu, mdec, spad, dma, sio;
    bool operator==(const MachineDigests& o) const { return std::memcmp(this, &o, sizeof *this) == 0; }
};

class MachineTest : public ::testing::Test {
protected:
    static constexpr uint32_t k_bios = 0x1234ABCDu;
    static constexpr uint32_t k_entry = 0x80010000u;
    CPUState cpu{};

    void SetUp() override {
        spy_set_enabled(0);
        psx_cycles_reset_for_boot();
        std::memset(memory_get_ram_ptr(), 0, PSX_RAM_SIZE);
        std::memset(memory_get_scratchpad_ptr(), 0, 1024);
        gr_set_backend(GR_SOFTWARE);
        gpu_init();
        dma_init();
        mdec_init();
        timers_init();
        interrupts_init();
        sio_init();
        spu_init();
        cdrom_init(nullptr);
        psx_icache_reset();
        savestate_requests_drop();
        for (uint32_t i = 0; i < 32; ++i) cpu.gpr[i] = 0x1000u * i + 7;
        cpu.gpr[0] = 0;
        // The machine's pc is in its game's text, where the dispatcher runs
        // code, at a return (jr ra, a NOP in its delay slot); the text's last
        // function returns too, so that NOPs anywhere in it run on to a return.
        cpu.pc = 0x80010040u;
        const uint32_t jr_ra = 0x03E00008u;
        for (uint32_t at : {0x10040u, 0x957F8u}) std::memcpy(memory_get_ram_ptr() + at, &jr_ra, 4);
        psx_game_table_use(&k_text_only);
        cpu.cop0[PSX_COP0_SR] = 0x00400401u;
        gte_canonicalize_cpu_state(&cpu);  // the form the machine keeps and a load gives back
        memory_set_sr_ptr(&cpu.cop0[PSX_COP0_SR]);
        psx_irq_set_cause_ptr(&cpu.cop0[PSX_COP0_CAUSE]);
    }
    // cpu ends with the test: the bus and the interrupt controller forget it.
    void TearDown() override {
        memory_set_sr_ptr(nullptr);
        psx_irq_set_cause_ptr(nullptr);
        psx_game_table_use(nullptr);
    }
    // A game text as the real game's, without compiled functions.
    static constexpr PsxGameTable k_text_only{nullptr, 0, nullptr, 0, 0x10000u, 0x957FFu};

    // Leaves a recognisable mark in every part a snapshot holds.
    void mark_machine(uint8_t seed) {
        uint8_t* ram = memory_get_ram_ptr();
        for (uint32_t i = 0; i < PSX_RAM_SIZE; i += 4093) ram[i] = static_cast<uint8_t>(seed + i);
        memory_get_scratchpad_ptr()[17] = seed;
        std::vector<uint16_t> block(16 * 8, static_cast<uint16_t>(0x7C00u | seed));
        gr_vram_transfer_in(100 + seed, 50, 16, 8, block.data());
        spu_get_ram_ptr()[0x2000 + seed] = static_cast<uint8_t>(0xA0 | (seed & 0xF));
        i_mask = 0x1u | (uint32_t{seed & 3u} << 2);
        psx_cycle_count += 1000u + seed;
        psx_devices_mmio_sync();  // the devices catch up, as at any I/O access (a save does the same)
        g_psx_icache_tv[seed] = 0x80001000u + seed;
        cpu.gpr[8] = 0xC0DE0000u + seed;
    }

    MachineDigests digests() const {
        MachineDigests d{};
        CPUState copy = cpu;
        netplay_core_digest_parts(&copy, &d.core);
        d.av = netplay_av_digest();
        d.cd = netplay_cdrom_digest();
        d.spu = netplay_spu_digest();
        d.mdec = netplay_mdec_digest();
        d.spad = netplay_spad_digest();
        d.dma = netplay_dma_digest();
        d.sio = netplay_sio_digest();
        return d;
    }

    std::vector<uint8_t> save(bool raw) {
        uint8_t* data = nullptr;
        size_t len = 0;
        int ok = raw ? boot_state_save_buffer_raw(&cpu, k_bios, k_entry, &data, &len)
                     : boot_state_save_buffer(&cpu, k_bios, k_entry, &data, &len);
        EXPECT_EQ(ok, 1);
        std::vector<uint8_t> out(data, data + len);
        std::free(data);
        return out;
    }

    int load(const std::vector<uint8_t>& snap) {
        return boot_state_load_buffer(snap.data(), snap.size(), k_bios, k_entry, &cpu);
    }

    static uint32_t u32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t{p[3]} << 24); }
    static void put32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }

    static std::vector<SnapSection> split(const std::vector<uint8_t>& snap) {
        std::vector<SnapSection> out;
        size_t pos = BOOT_STATE_HEADER_BYTES;
        for (uint32_t n = u32(&snap[28]); n > 0; --n) {
            uint32_t id = u32(&snap[pos]), flag = u32(&snap[pos + 4]);
            size_t len = u32(&snap[pos + 8]);
            pos += 16;
            out.push_back({id, flag, std::vector<uint8_t>(snap.begin() + pos, snap.begin() + pos + len)});
            pos += len;
        }
        return out;
    }

    static std::vector<uint8_t> join(const std::vector<uint8_t>& original, const std::vector<SnapSection>& sections) {
        std::vector<uint8_t> out(original.begin(), original.begin() + BOOT_STATE_HEADER_BYTES);
        put32(&out[28], static_cast<uint32_t>(sections.size()));
        for (const SnapSection& s : sections) {
            uint8_t h[16] = {};
            put32(h, s.id);
            put32(h + 4, s.flag);
            put32(h + 8, static_cast<uint32_t>(s.payload.size()));
            out.insert(out.end(), h, h + 16);
            out.insert(out.end(), s.payload.begin(), s.payload.end());
        }
        return out;
    }

    static SnapSection* find(std::vector<SnapSection>& sections, uint32_t id) {
        for (SnapSection& s : sections)
            if (s.id == id) return &s;
        return nullptr;
    }
};
