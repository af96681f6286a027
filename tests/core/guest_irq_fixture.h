// A machine for interrupt tests: the bus over a fresh BIOS image, a booted clock
// and interrupt controller, one CPUState, and a test BIOS back-end whose
// dispatcher runs guest functions written as small C++ functions in the
// generated form (each sets the pc word to where control goes next and returns).
// The RAM exception vector jumps to k_handler; handlers end with RFE in the
// delay slot of a jump through k0, as a real kernel's handler does.
#pragma once
#include <gtest/gtest.h>

#include <csetjmp>

#include "core/cpu_state.h"
#include "core/dirty_ram.h"
#include "core/interrupts.h"
#include "core/interrupts_internal.h"
#include "core/memory.h"
#include "core/psx_cycles.h"
#include "exec/dirty_ram_interp.h"
#include "exec/psx_bios_backend.h"
#include "exec/psx_dispatch.h"
#include "tests/core/bus_fixture.h"

typedef void (*GuestFn)(CPUState* ctx);

struct GuestRow {
    uint32_t address;
    GuestFn fn;
};

inline GuestRow g_guest_rows[16];
inline int g_guest_row_count = 0;

inline void guest_add(uint32_t address, GuestFn fn) { g_guest_rows[g_guest_row_count++] = {address, fn}; }

// The test dispatcher: leaves a handler on a pending RFE before every target,
// turns the exception-return sentinel into the unknown-address escape, and
// returns to its caller on pc 0 or an address without a function.
inline void guest_dispatch(CPUState* ctx, uint32_t address) {
    ctx->pc = address;
    while (ctx->pc) {
        psx_rfe_escape_check(ctx);
        if (ctx->pc == PSX_EXC_SENTINEL && psx_get_in_exception()) {
            ctx->pc = 0;
            psx_exception_longjmp();
        }
        GuestFn fn = nullptr;
        for (int i = 0; i < g_guest_row_count; ++i)
            if (g_guest_rows[i].address == ctx->pc) fn = g_guest_rows[i].fn;
        if (!fn) return;
        fn(ctx);
    }
}
inline void guest_dispatch_call(CPUState* ctx, uint32_t address, uint32_t) { guest_dispatch(ctx, address); }

// "jr k0; rfe": pops the status stack, marks the handler done, jumps.
inline void guest_rfe_return(CPUState* ctx) {
    uint32_t& sr = ctx->cop0[PSX_COP0_SR];
    sr = (sr & ~0xFu) | ((sr >> 2) & 0xFu);
    psx_rfe_mark_escape();
    ctx->pc = ctx->gpr[26];
}

inline constexpr uint32_t k_handler = 0x80001000u;
inline constexpr uint32_t k_resume = 0x80010000u;
inline constexpr uint32_t k_istat = 0x1F801070u;
inline constexpr uint32_t k_imask = 0x1F801074u;

inline const PsxBiosImage k_guest_image = {0, 0, 0, 0x30000, 0x80001F00, 0x80000, 0x1, 0, "00", "GUESTTEST", 0};
inline const PsxBiosBackend k_guest_backend = {&k_guest_image, guest_dispatch, guest_dispatch_call, nullptr, 0, nullptr};

class GuestIrqTest : public BusTest {
protected:
    void SetUp() override {
        BusTest::SetUp();
        psx_cycles_reset_for_boot();
        interrupts_init();
        cpu_state_init(&ctx);
        psx_irq_set_cause_ptr(&ctx.cop0[PSX_COP0_CAUSE]);
        g_guest_row_count = 0;
        psx_bios_activate(&k_guest_backend);
        // The RAM exception vector: lui k0, hi(k_handler); addiu k0, k0, lo(k_handler).
        psx_write_word(0x80000080u, 0x3C1A0000u | (k_handler >> 16));
        psx_write_word(0x80000084u, 0x275A0000u | (k_handler & 0xFFFFu));
        // The guest's code is on pages it wrote (those of 0x10000 and
        // 0x20000), where the dispatcher runs it and so an exception may
        // return. The rest stays as the image left it: the suites built on
        // this fixture see their data pages clean.
        dirty_ram_mark_executable_range(k_resume & 0x1FFFFFu, 0x1000u);
        dirty_ram_mark_executable_range(0x20000u, 0x1000u);
        ctx.cop0[PSX_COP0_SR] = 0x401;
        spy_clear();
    }
    void TearDown() override { psx_irq_set_cause_ptr(nullptr); }  // ctx ends with the test
    // Lines pending and enabled.
    static void raise(uint32_t lines) {
        psx_write_word(k_imask, lines | psx_read_word(k_imask));
        for (uint32_t l = 0; l < 11; ++l)
            if (lines & (1u << l)) psx_irq_raise(l, 0);
    }
    static void advance(uint32_t n) {
        psx_cycle_count += n;
        psx_devices_service_to_now();
    }
    static const IrqCtxRecord& last_record() { return *trace_ring_newest(g_irqctx_ring); }
    CPUState ctx{};
};
