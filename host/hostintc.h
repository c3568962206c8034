// Interrupt handlers of the game's one thread: registered per cause of the
// interrupt controller or per DMA channel, run only at safe points.
#pragma once

#include <cstdint>

// Causes of the interrupt controller.
enum {
    INTC_GS = 0, INTC_VBLANK_START = 2, INTC_VBLANK_END = 3, INTC_VIF0 = 4, INTC_VIF1 = 5,
    INTC_VU0 = 6, INTC_VU1 = 7, INTC_TIM0 = 9, INTC_TIM1 = 10, INTC_COUNT = 15,
};
enum { DMAC_CHANNELS = 10 };

// A handler gets its cause or channel. Handlers of one source run in their
// order; next 0 places a new one first, -1 last. The result is an id.
typedef int (*HOSTINTHANDLER)(int cause);
int HostAddIntcHandler(int cause, HOSTINTHANDLER handler, int next);
int HostAddDmacHandler(int channel, HOSTINTHANDLER handler, int next);

// Unmasks the cause in I_MASK, or the channel's interrupt in D_STAT.
void HostEnableIntc(int cause);
void HostEnableDmac(int channel);

// A device's interrupt request: sets the cause's bit in I_STAT.
void HostRaiseIntc(int cause);

// Runs the handlers of every unmasked pending cause and channel,
// acknowledging each first. A safe point inside a handler delivers nothing.
void HostIntcDeliver(void);

// I_STAT and I_MASK on the bus; 0 for addresses that are neither.
int HostIntcRegisterRead(unsigned int address, uint64_t *value);
int HostIntcRegisterWrite(unsigned int address, uint64_t value);
