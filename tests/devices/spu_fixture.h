// A freshly initialised SPU, register access by offset and ADPCM blocks in
// sound RAM, for the SPU's unit tests.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <vector>

#include "core/memory.h"
#include "devices/spu.h"
#include "devices/spu_internal.h"
#include "tests/testkit/spy.h"

class SpuTest : public ::testing::Test {
protected:
    void SetUp() override {
        spu_init();
        i_stat = 0;
        spy_clear();
    }

    static void w(uint32_t off, uint32_t v) { spu_write(SPU_BASE + off, v); }
    static uint32_t r(uint32_t off) { return spu_read(SPU_BASE + off); }
    static void vw(uint32_t voice, uint32_t reg, uint32_t v) { w(voice * 16 + reg * 2, v); }

    // A 16-byte ADPCM block: header (filter << 4 | shift), flags, 28 nibbles
    // (missing ones are 0), low nibble first.
    static void block(uint32_t addr, uint8_t header, uint8_t flags, std::initializer_list<int> nibbles = {}) {
        uint8_t* b = spu_get_ram_ptr() + addr;
        std::memset(b, 0, 16);
        b[0] = header;
        b[1] = flags;
        int i = 0;
        for (int n : nibbles) {
            b[2 + i / 2] |= static_cast<uint8_t>((n & 0xF) << ((i & 1) * 4));
            ++i;
        }
    }

    // Voice n keyed on at addr with pitch and ADSR; SPU enabled.
    static void play(uint32_t n, uint32_t addr, uint32_t pitch = 0x1000, uint32_t adsr_lo = 0, uint32_t adsr_hi = 0) {
        w(0x1AA, 0x8000 | (r(0x1AA) & 0x7FFF));
        vw(n, SPU_V_START, addr >> 3);
        vw(n, SPU_V_PITCH, pitch);
        vw(n, SPU_V_ADSR_LO, adsr_lo);
        vw(n, SPU_V_ADSR_HI, adsr_hi);
        if (n < 16) w(0x188, 1u << n);
        else w(0x18A, 1u << (n - 16));
    }

    // Voice n held at full level with no envelope movement, playing `samples`.
    static SpuVoice& hold(uint32_t n, std::initializer_list<int16_t> samples, int32_t idx = 0, uint32_t phase = 0) {
        SpuVoice& v = g_spu.voices[n];
        v = SpuVoice{};
        v.active = 1;
        v.env = 0x7FFF;
        v.env_phase = 9;  // no envelope update
        int i = 0;
        for (int16_t s : samples) v.decoded[i++] = s;
        v.sample_idx = idx;
        v.phase = phase;
        return v;
    }

    static std::vector<int16_t> render(int32_t frames) {
        std::vector<int16_t> out(static_cast<size_t>(frames) * 2, 0x5555);
        spu_render(out.data(), frames);
        return out;
    }
};
