#include "lib/sio.h"

#include "lib/hw.h"

#define SIO_DATA (*(volatile unsigned char *)0x1F801040u)
#define SIO_STAT (*(volatile unsigned short *)0x1F801044u)
#define SIO_MODE (*(volatile unsigned short *)0x1F801048u)
#define SIO_CTRL (*(volatile unsigned short *)0x1F80104Au)
#define SIO_BAUD (*(volatile unsigned short *)0x1F80104Eu)

#define STAT_RX_READY 0x0002u
#define CTRL_TX_ENABLE 0x0001u
#define CTRL_SELECT 0x0002u
#define CTRL_ACK 0x0010u
#define CTRL_ACK_IRQ 0x1000u
#define CTRL_PORT2 0x2000u
#define IRQ_SIO (1u << 7)
/* Polls: a reply comes 1088 cycles after its byte, the acknowledge 170
   cycles after the reply; a port without a device never acknowledges. */
#define RX_POLLS 2000u
#define ACK_POLLS 200u

static int wait_rx(void) {
    for (unsigned i = 0; i < RX_POLLS; i++)
        if (SIO_STAT & STAT_RX_READY) return 1;
    return 0;
}

/* The device pulls /ACK when it wants the next byte: it shows as line 7. */
static int wait_ack(void) {
    for (unsigned i = 0; i < ACK_POLLS; i++) {
        if (HW_I_STAT & IRQ_SIO) {
            HW_I_STAT = ~IRQ_SIO;
            SIO_CTRL = (unsigned short)(SIO_CTRL | CTRL_ACK);
            return 1;
        }
    }
    return 0;
}

void sio_select(unsigned port) {
    SIO_MODE = 0x000Du;
    SIO_BAUD = 0x0088u;
    HW_I_STAT = ~IRQ_SIO;
    SIO_CTRL = (unsigned short)(CTRL_TX_ENABLE | CTRL_SELECT | CTRL_ACK_IRQ | CTRL_ACK | (port ? CTRL_PORT2 : 0u));
}

void sio_deselect(void) {
    SIO_CTRL = 0;
    HW_I_STAT = ~IRQ_SIO;
}

unsigned sio_exchange(unsigned byte, int *ack) {
    SIO_DATA = (unsigned char)byte;
    if (!wait_rx()) {
        *ack = 0;
        return 0xFFu;
    }
    unsigned r = SIO_DATA;
    *ack = wait_ack();
    return r;
}
