// Serial port (pads, memory cards) as the bus and the scheduler use it.
#pragma once
#include <cstdint>

uint32_t sio_read(uint32_t address);
void sio_write(uint32_t address, uint32_t value);
void sio_tick(uint32_t cycles);
int sio_card_should_hold_imask_bit7();
void sio_card_handoff_on_imask(uint32_t old_mask, uint32_t new_mask);
uint32_t sio_cycles_to_irq(uint32_t mask);
void sio_advance(uint32_t n);
int32_t sio_get_seq();
int sio_card_protocol_active();
void sio_olm_card_unstick_pump();
// True while a memory-card transaction is progressing (presents wait for it).
int sio_hold_present_for_card();

// Diagnostic watch on guest RAM stores (physical offset, value, width 1/2/4).
int card_data_writes_check(uint32_t address, uint32_t value, uint32_t width);
