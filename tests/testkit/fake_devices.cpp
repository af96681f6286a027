// Fake serial port, SPU, MDEC and audio trace: scripted register reads, a
// scripted serial-port next event that raises line 7 when it elapses, and
// recorded/queued DMA words.
#include "core/interrupts.h"
#include "devices/mdec.h"
#include "devices/sio.h"
#include "devices/spu.h"
#include "host/audio/audio_trace.h"
#include "tests/testkit/fakes.h"
#include "tests/testkit/fakes_internal.h"
#include "tests/testkit/spy.h"

// Replaces the devices with free functions that answer from one shared FakeDevices object. A test
// scripts register values, readiness and outgoing words there, runs the code under test, then
// inspects the queued incoming words and the spy log. Serial-port time is the one active part:
// elapsed cycles run down a scripted event that raises an interrupt. The object is a
// function-local static, so it exists on first use whatever the order of static initialisation.
FakeDevices& fake_devices() {
    static FakeDevices s_fake;
    return s_fake;
}

// Assigns over the existing object, so a reference taken earlier still refers to the live state.
// Scripting done before a reset is lost.
static const FakeResetRegistration s_reset([] { fake_devices() = FakeDevices{}; });

// Common end of sio_tick and sio_advance, so a scripted event falls due the same way on either
// path. Both callers log before coming here, which puts their spy entry ahead of the interrupt.
static void sio_elapse(uint32_t n) {
    if (fake_event_elapse(fake_devices().sio_cycles_to_irq, n)) psx_irq_raise(PSX_IRQ_SIO, 0);
}

// --- serial port ---
uint32_t sio_read(uint32_t address) {
    spy_record("sio_read", address);
    return fake_devices().sio_read_value;
}
void sio_write(uint32_t address, uint32_t value) { spy_record("sio_write", address, value); }
void sio_tick(uint32_t cycles) {
    spy_record("sio_tick", cycles);
    sio_elapse(cycles);
}
int sio_card_should_hold_imask_bit7() {
    spy_record("sio_card_should_hold_imask_bit7");
    // Bound by reference so that the countdown persists between calls: a scripted 2 answers 1, 1,
    // then 0 from there on.
    int& left = fake_devices().sio_hold_imask_bit7;
    if (left <= 0) return 0;
    --left;
    return 1;
}
void sio_card_handoff_on_imask(uint32_t old_mask, uint32_t new_mask) {
    spy_record("sio_card_handoff_on_imask", old_mask, new_mask);
}
uint32_t sio_cycles_to_irq(uint32_t mask) {
    // Leaves no spy entry, so asking for the distance does not disturb a test's expected call
    // list.
    return fake_event_distance(fake_devices().sio_cycles_to_irq, mask, PSX_IRQ_SIO);
}
void sio_advance(uint32_t n) {
    spy_record("sio_advance", n);
    sio_elapse(n);
}
int32_t sio_get_seq() { return fake_devices().sio_seq; }
int sio_card_protocol_active() { return fake_devices().sio_card_protocol_active; }
void sio_olm_card_unstick_pump() { spy_record("sio_olm_card_unstick_pump"); }
int sio_hold_present_for_card() { return fake_devices().sio_hold_present; }
int card_data_writes_check(uint32_t address, uint32_t value, uint32_t width) {
    spy_record("card_data_writes_check", address, value, width);
    return fake_devices().card_data_writes_result;
}

// --- SPU ---
uint32_t spu_read(uint32_t address) {
    spy_record("spu_read", address);
    return fake_devices().spu_read_value;
}
void spu_write(uint32_t address, uint32_t value) { spy_record("spu_write", address, value); }
uint32_t spu_ctrl_read() { return fake_devices().spu_ctrl; }
void spu_dma_write(uint32_t word) {
    spy_record("spu_dma_write", word);
    fake_devices().spu_dma_in.push_back(word);
}
uint32_t spu_dma_read() {
    spy_record("spu_dma_read");
    // Reads drain spu_dma_out, while spu_dma_write fills spu_dma_in, so written words do not come
    // back here.
    return fake_pop(fake_devices().spu_dma_out);
}

// --- MDEC ---
uint32_t mdec_read(uint32_t address) {
    spy_record("mdec_read", address);
    return fake_devices().mdec_read_value;
}
void mdec_write(uint32_t address, uint32_t value) { spy_record("mdec_write", address, value); }
int mdec_dma_write_ready() { return fake_devices().mdec_write_ready; }
int mdec_dma_read_ready() { return !fake_devices().mdec_out.empty(); }
void mdec_dma_write_word(uint32_t word) {
    spy_record("mdec_dma_write_word", word);
    fake_devices().mdec_in.push_back(word);
}
uint32_t mdec_dma_write_words(const uint32_t* words, uint32_t n) {
    FakeDevices& d = fake_devices();
    uint32_t taken = n < d.mdec_words_take ? n : d.mdec_words_take;
    spy_record("mdec_dma_write_words", fake_ptr(words), n, taken);
    // Queues just the accepted prefix. With n = 32 and mdec_words_take = 8, eight words are stored
    // and 8 is returned, leaving the caller to offer the other 24 again.
    d.mdec_in.insert(d.mdec_in.end(), words, words + taken);
    return taken;
}
uint32_t mdec_dma_read_word() {
    spy_record("mdec_dma_read_word");
    return fake_pop(fake_devices().mdec_out);
}
void mdec_debug_dma_in_start(uint32_t addr) { spy_record("mdec_debug_dma_in_start", addr); }
void mdec_debug_dma_in_end(uint32_t addr, uint32_t words) { spy_record("mdec_debug_dma_in_end", addr, words); }
void mdec_debug_dma_out_start(uint32_t addr) { spy_record("mdec_debug_dma_out_start", addr); }
void mdec_debug_dma_out_end(uint32_t addr, uint32_t words) { spy_record("mdec_debug_dma_out_end", addr, words); }

// --- host audio ---
void audio_trace_event(uint32_t type, uint32_t value, uint32_t aux) {
    spy_record("audio_trace_event", type, value, aux);
}
void sdl_audio_pump_midframe() { spy_record("sdl_audio_pump_midframe"); }
