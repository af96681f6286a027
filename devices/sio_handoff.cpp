// The card hand-off monitor and the card-unstick workaround. The game's card
// driver can wait forever for an SIO interrupt when a card read is cut right
// after its command byte; while three words of its RAM show it waiting with
// work pending, the port manufactures IRQ 7 pulses and keeps I_MASK bit 7 from
// being switched off. PSX_OLM_CARD_UNSTICK beginning with "0" turns it off.
#include <cstring>

#include "core/frame_counters.h"
#include "core/interrupts.h"
#include "core/memory.h"
#include "core/psx_cycles.h"
#include "core/trace_ring.h"
#include "devices/sio.h"
#include "devices/sio_diag.h"
#include "devices/sio_internal.h"
#include "platform/psx_env.h"

enum : uint32_t {
    OLM_WORD_A = 0x800A6C10u,  // negative: the driver is not waiting
    OLM_WORD_B = 0x800B4E30u,  // non-zero: work pending
    OLM_WORD_C = 0x800B4E38u,  // must be zero to act
    OLM_PULSE_COOLDOWN = 17640,
    OLM_PULSE_MAX = 128,
    OLM_HOLD_MAX = 32,
    SIO_IRQ_BIT = 1u << PSX_IRQ_SIO,
};

static int s_olm_unstick_env = -1;
static uint32_t s_olm_unstick_pending = 0;
static uint64_t s_olm_unstick_cool_cyc = 0;
static uint32_t s_olm_torn_pulses = 0;
static int32_t s_hold_left = -1;

static uint32_t s_card_handoff_armed = 0;
static TraceRing<SioCardHandoff, SIO_CARD_HANDOFF_SIZE> s_card_handoff;

static uint64_t s_card_ct_defer_until_cyc = 0;

static bool workaround_on() { return psx_env_flag(&s_olm_unstick_env, "PSX_OLM_CARD_UNSTICK", PSX_ENV_DEFAULT_ON); }

static bool guest_waiting() {
    return static_cast<int32_t>(psx_read_word(OLM_WORD_A)) >= 0 && psx_read_word(OLM_WORD_C) == 0;
}

static uint8_t word_a_low() { return static_cast<uint8_t>(psx_read_word(OLM_WORD_A)); }

static void push_record(uint8_t kind, uint8_t detail) {
    SioCardHandoff& r = trace_ring_push(s_card_handoff);
    r.kind = kind;
    r.detail = detail;
    r.imask = static_cast<uint16_t>(i_mask & 0x7FF);
    r.last_store_pc = g_debug_last_store_pc;
    r.func = g_debug_current_func_addr;
    r.word_a = psx_read_word(OLM_WORD_A);
    r.word_b = psx_read_word(OLM_WORD_B);
    r.word_c = psx_read_word(OLM_WORD_C);
    r.cycle = psx_get_cycle_count();
}

void card_handoff_push(uint8_t kind, uint8_t detail) {
    if (s_card_handoff_armed) push_record(kind, detail);
}

void sio_handoff_reset() {
    s_olm_unstick_pending = 0;
    s_olm_unstick_cool_cyc = 0;
    s_olm_torn_pulses = 0;
    s_hold_left = -1;
    s_card_handoff_armed = 0;
    trace_ring_wipe(s_card_handoff);
    s_card_ct_defer_until_cyc = 0;
}

// I_MASK bit 7 on, I_STAT bit 7 off, then a fresh raise of line 7.
static void pulse_irq7() {
    i_mask |= SIO_IRQ_BIT;
    i_stat &= ~SIO_IRQ_BIT;
    psx_irq_raise(PSX_IRQ_SIO, 0);
}

static void olm_card_unstick_maybe() {
    uint64_t now = psx_get_cycle_count();
    if (now < s_olm_unstick_cool_cyc) return;
    if (!guest_waiting()) {
        s_olm_unstick_pending = 0;
        s_olm_torn_pulses = 0;
        return;
    }
    if (psx_read_word(OLM_WORD_B) == 0) {
        s_olm_unstick_pending = 0;
        return;
    }
    pulse_irq7();
    s_olm_unstick_cool_cyc = now + OLM_PULSE_COOLDOWN;
    card_handoff_push(6, word_a_low());
    if (++s_olm_torn_pulses >= OLM_PULSE_MAX) s_olm_unstick_pending = 0;
}

void sio_unstick_check_if_due() {
    if (s_olm_unstick_pending && !sio_txn_is_open() && workaround_on()) olm_card_unstick_maybe();
}

void sio_olm_card_unstick_pump() { sio_unstick_check_if_due(); }

void sio_handoff_on_data_write(uint8_t b, uint16_t ctrl) {
    if (b == 0x81 && (ctrl & SIO_CTRL_DTR)) s_card_handoff_armed = 1;
    if (s_card_handoff_armed && (b == 0x81 || b == 0x52 || b == 0x53 || b == 0x57)) push_record(4, b);
}

void sio_card_defer_raise() {
    uint64_t until = psx_get_cycle_count() + SIO_CARD_DEFER_WINDOW;
    if (until > s_card_ct_defer_until_cyc) s_card_ct_defer_until_cyc = until;
}

uint64_t sio_card_defer_until() { return s_card_ct_defer_until_cyc; }

// A read cut right after its command byte: the driver will wait for an
// interrupt that the card will never send.
static bool torn_read(uint8_t reason, uint16_t byte_count, const uint8_t* sent) {
    return reason == SIO_TXN_CUT && byte_count == 3 && sent[0] == 0x81 && sent[1] == 0x52;
}

void sio_handoff_on_txn_close(uint8_t reason, uint16_t byte_count, const uint8_t* sent) {
    bool on = workaround_on();
    if (torn_read(reason, byte_count, sent)) {
        s_card_handoff_armed = 1;
        s_olm_torn_pulses = 0;
        push_record(1, 0x52);
        sio_card_defer_raise();
        if (on && guest_waiting()) {
            i_mask |= SIO_IRQ_BIT;
            i_stat &= ~SIO_IRQ_BIT;
            push_record(9, word_a_low());
            psx_irq_raise(PSX_IRQ_SIO, 0);
        }
    }
    if (on) s_olm_unstick_pending = 1;
}

void sio_card_handoff_on_imask(uint32_t old_mask, uint32_t new_mask) {
    if (!s_card_handoff_armed) return;
    bool was = (old_mask & SIO_IRQ_BIT) != 0, is = (new_mask & SIO_IRQ_BIT) != 0;
    if (!was && is) push_record(2, 0);
    if (was && !is) {
        push_record(3, 0);
        sio_unstick_check_if_due();
    }
}

int sio_card_should_hold_imask_bit7() {
    if (!workaround_on() || (!s_card_handoff_armed && !s_olm_unstick_pending) || !guest_waiting()) {
        s_hold_left = -1;
        return 0;
    }
    if (s_hold_left == 0) return 0;
    s_hold_left = s_hold_left < 0 ? OLM_HOLD_MAX - 1 : s_hold_left - 1;
    card_handoff_push(10, word_a_low());
    return 1;
}

const SioCardHandoff* sio_get_card_handoff(uint32_t* slot, uint32_t* count) {
    const uint64_t total = trace_ring_total(s_card_handoff);
    if (slot) *slot = static_cast<uint32_t>(total % SIO_CARD_HANDOFF_SIZE);
    if (count) *count = static_cast<uint32_t>(total);
    return trace_ring_slots(s_card_handoff);
}
uint32_t sio_card_handoff_cap() { return SIO_CARD_HANDOFF_SIZE; }
int sio_card_handoff_armed() { return s_card_handoff_armed ? 1 : 0; }
