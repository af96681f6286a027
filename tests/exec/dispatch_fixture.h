// A machine to dispatch on: the memory bus over a synthetic BIOS image, an
// active back-end whose BIOS table and game table tests fill with small
// functions in the generated form, and a registered text image equal to RAM.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/cpu_state.h"
#include "core/dirty_ram.h"
#include "core/memory.h"
#include "core/psx_cycles.h"
#include "core/psx_icache.h"
#include "exec/bios_hle.h"
#include "exec/psx_bail.h"
#include "exec/psx_bios_backend.h"
#include "exec/psx_dispatch.h"
#include "tests/core/bus_fixture.h"

inline void fixture_dispatch(CPUState* ctx, uint32_t a) { psx_dispatch_impl(ctx, a, 0); }
inline void fixture_dispatch_call(CPUState* ctx, uint32_t a, uint32_t r) { psx_dispatch_impl(ctx, a, r); }

// Where this image copies its shell and kernel body, as the real one does.
constexpr uint32_t k_text_lo = 0x10000, k_text_hi = 0x957FF;

class DispatchTest : public BusTest {
protected:
    void SetUp() override {
        BusTest::SetUp();
        psx_cycles_reset_for_boot();
        g_psx_icache_active = 0;  // charges below are the instructions' own
        cpu_state_init(&ctx);
        g_psx_dispatch_depth = 0;
        g_psx_call_bail = 0;
        g_psx_bail_first = g_psx_bail_resolved = g_psx_bail_flattened = 0;
        g_psx_bios_hle_hook = nullptr;
        // The kernel body sits in RAM as the BIOS copies it.
        std::memcpy(memory_get_ram_ptr() + 0x500, memory_get_bios_ptr() + 0x1E4D4, 0x4BA0 - 0x500);
    }
    void TearDown() override {
        psx_game_table_use(nullptr);
        g_psx_bios_hle_hook = nullptr;
        dirty_ram_forget_text_image();  // m_text ends with the test
    }
    // Activates a back-end with these BIOS rows (sorted) and these game rows.
    void install(std::vector<PsxBiosDispatchEntry> bios_rows, std::vector<PsxGameDispatchEntry> game_rows,
                 std::vector<PsxGameCodeRange> ranges) {
        m_bios_rows = std::move(bios_rows);
        m_bios_rows.push_back({0, 0, nullptr});
        m_table = PsxBiosDispatchTable{m_bios_rows.data(), static_cast<uint32_t>(m_bios_rows.size() - 1),
                                       0x30000, 0x13D44, 0x1FC0A500, 0x1FC1E4D4, 0x46A0, 0x500};
        m_backend = PsxBiosBackend{&m_image, fixture_dispatch, fixture_dispatch_call, m_bodies, 2, &m_table};
        ASSERT_EQ(psx_bios_activate(&m_backend), 1);
        m_game_rows = std::move(game_rows);
        m_ranges = std::move(ranges);
        m_game = PsxGameTable{m_game_rows.data(), static_cast<uint32_t>(m_game_rows.size()), m_ranges.data(),
                              static_cast<uint32_t>(m_ranges.size()), k_text_lo, k_text_hi};
        psx_game_table_use(&m_game);
        register_text_image();
    }
    // The executable's text as it is in RAM now.
    void register_text_image() {
        m_text.assign(memory_get_ram_ptr() + k_text_lo, memory_get_ram_ptr() + k_text_hi + 1);
        dirty_ram_register_text_image(k_text_lo, m_text.data(), static_cast<uint32_t>(m_text.size()));
    }
    TempDir m_cwd{true};  // fatal paths write their reports here
    CPUState ctx{};
    PsxBiosImage m_image{0x500, 0x4BA0, 0x1E4D4, 0x30000, 0, 0x80000, 0, 0, "", "TEST", 1};
    PsxBiosKernelBody m_bodies[2] = {{0x540, 0x540, 0x6F8}, {0x548, 0x540, 0x6F8}};
    std::vector<PsxBiosDispatchEntry> m_bios_rows;
    PsxBiosDispatchTable m_table{};
    PsxBiosBackend m_backend{};
    std::vector<PsxGameDispatchEntry> m_game_rows;
    std::vector<PsxGameCodeRange> m_ranges;
    PsxGameTable m_game{};
    std::vector<uint8_t> m_text;
};
