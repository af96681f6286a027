// Serial port SIO0: two controller ports, each with a pad and a memory card.
// The bus, the scheduler, the interrupt controller and the GPU's VBlank call
// the first group; the start-up, the host input mapping and the machine state
// the rest.
#pragma once
#include <cstdint>

// ---- bus, scheduler, interrupt controller, VBlank ----

uint32_t sio_read(uint32_t address);
void sio_write(uint32_t address, uint32_t value);
void sio_tick(uint32_t cycles);
int sio_card_should_hold_imask_bit7();
void sio_card_handoff_on_imask(uint32_t old_mask, uint32_t new_mask);
uint32_t sio_cycles_to_irq(uint32_t mask);
void sio_advance(uint32_t n);
int32_t sio_get_seq();
// Where the sequence lives, for readers that look on every scheduler step.
const uint32_t* sio_seq_word();
int sio_card_protocol_active();
void sio_olm_card_unstick_pump();
// True while a memory-card transaction is progressing (presents wait for it).
int sio_hold_present_for_card();

// Diagnostic watch on guest RAM stores (physical offset, value, width 1/2/4).
int card_data_writes_check(uint32_t address, uint32_t value, uint32_t width);

// ---- port ----

void sio_init();
// Fills the machine core's device port with the serial port (sio_init does).
void sio_port_install();
void sio_tick_quantum();
int sio_should_defer_thread_switch();
uint16_t sio_peek_stat();
uint16_t sio_peek_ctrl();
uint8_t sio_peek_rx_data();

// ---- pads (pad 0 = port 1, pad 1 = port 2; other pads are ignored) ----

void sio_set_pad_connected(int pad, int on);
void sio_connect_pad(int pad);
void sio_set_pad_config_capable(int pad, int on);
void sio_set_pad_state(uint16_t buttons);
void sio_set_pad_state_slot(int pad, uint16_t buttons);
void sio_set_pad_analog(int pad, int analog, uint8_t lx, uint8_t ly, uint8_t rx, uint8_t ry);
void sio_set_pad_sticks(int pad, uint8_t lx, uint8_t ly, uint8_t rx, uint8_t ry);
void sio_request_pad_type(int pad, int analog);
void sio_set_legacy_cfg(int on);
int sio_get_legacy_cfg();
void sio_netplay_canonicalize_session_pads();

uint16_t sio_get_pad_buttons();
uint32_t sio_get_pad_buttons_slot(int pad);
int sio_get_pad_connected(int pad);
int sio_get_pad_analog(int pad);
// Sticks in the order LX, LY, RX, RY.
void sio_get_pad_sticks(int pad, uint8_t* out4);
void sio_get_pad_rumble(int pad, uint8_t* small_motor, uint8_t* large_motor);

// The multitap is not emulated: these only keep the analog flag.
void sio_set_multitap(int on);
void sio_set_multitap_port(int port, int on);
int sio_get_multitap();
int sio_get_multitap_port(int port);
int sio_pad_on_multitap(int pad);
void sio_set_multitap_analog(int on);
int sio_get_multitap_analog();

// ---- snapshot section ----

enum : uint32_t {
    SIO_SNAPSHOT_BYTES = 557,
    SIO_SNAPSHOT_BYTES_NO_RUMBLE = 541,  // older layout without the rumble block
};
uint32_t sio_snapshot_bytes();
// Writes SIO_SNAPSHOT_BYTES bytes; a null buffer only measures. Returns the size.
uint32_t sio_snapshot_write(uint8_t* buffer);
// 1 restored; 0 for a wrong size or a damaged section (the port is untouched).
int sio_snapshot_read(const uint8_t* buffer, uint32_t size);
// Whether read would take the section; changes nothing.
int sio_snapshot_check(const uint8_t* buffer, uint32_t size);
void sio_snapshot_section_ends(uint32_t out[5]);
