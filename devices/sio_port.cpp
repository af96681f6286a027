// The serial port's side of the machine core's device port.
#include "core/device_ports.h"
#include "devices/sio.h"

// Registers the serial port's handlers with the machine core. Both tables are static because the
// core receives their addresses, and sio_seq_word() is called once, when the first install builds
// the table.
void sio_port_install() {
    static const PsxDevicePort k_port = {
        .read = sio_read, .write = sio_write, .cycles_to_event = sio_cycles_to_irq, .advance = sio_advance};
    static const PsxSioOps k_ops = {sio_tick,        sio_card_should_hold_imask_bit7, sio_card_handoff_on_imask,
                                    sio_get_seq,     sio_card_protocol_active,        sio_olm_card_unstick_pump,
                                    card_data_writes_check,     sio_seq_word()};
    psx_device_port_set(PSX_DEV_SIO, &k_port);
    psx_sio_ops_set(&k_ops);
}
