// Fake serial port: scripted register reads and a scripted next event that
// raises line 7 when it elapses.
#include "core/interrupts.h"
#include "devices/sio.h"
#include "tests/testkit/fakes.h"
#include "tests/testkit/fakes_internal.h"
#include "tests/testkit/spy.h"

// The core reaches this fake only through its device port: the anchor keeps it
// in every test that lists it, and each reset installs the port again.
extern "C" const int vandrel_fake_sio_anchor = 1;
static const FakeResetRegistration s_port([] { sio_port_install(); });

static void sio_elapse(uint32_t n) {
    if (fake_event_elapse(fake_devices().sio_cycles_to_irq, n)) psx_irq_raise(PSX_IRQ_SIO, 0);
}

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
    int& left = fake_devices().sio_hold_imask_bit7;
    if (left <= 0) return 0;
    --left;
    return 1;
}
void sio_card_handoff_on_imask(uint32_t old_mask, uint32_t new_mask) {
    spy_record("sio_card_handoff_on_imask", old_mask, new_mask);
}
uint32_t sio_cycles_to_irq(uint32_t mask) {
    return fake_event_distance(fake_devices().sio_cycles_to_irq, mask, PSX_IRQ_SIO);
}
void sio_advance(uint32_t n) {
    spy_record("sio_advance", n);
    sio_elapse(n);
}
int32_t sio_get_seq() { return fake_devices().sio_seq; }
const uint32_t* sio_seq_word() { return nullptr; }  // the scheduler asks sio_get_seq
int sio_card_protocol_active() { return fake_devices().sio_card_protocol_active; }
void sio_olm_card_unstick_pump() { spy_record("sio_olm_card_unstick_pump"); }
int sio_hold_present_for_card() { return fake_devices().sio_hold_present; }
int card_data_writes_check(uint32_t address, uint32_t value, uint32_t width) {
    spy_record("card_data_writes_check", address, value, width);
    return fake_devices().card_data_writes_result;
}
