// The DMA controller: channels 0 (to VIF0), 1 (to VIF1), 2 (to the GIF),
// 8 (from the scratchpad) and 9 (to the scratchpad), D_CTRL and D_STAT.
// Starting a channel runs its whole transfer at once; the channel stays busy
// until the next safe point, which ends it and raises its interrupt status.
#pragma once

#include <cstdint>

int HostDmaRegisterRead(unsigned int address, uint64_t *value);
int HostDmaRegisterWrite(unsigned int address, uint64_t value);

// Ends the transfers started since the last safe point.
void HostDmaSafePoint(void);

// Channels whose end is pending and unmasked in D_STAT, acknowledged.
unsigned int HostDmaTakeInterrupts(void);

void HostDmaUnmask(int channel);

// The DMA library's calls of the platform start-up, made over the bus. The
// reset stops every channel, clears their registers, the interrupt status
// and masks, and switches the controller on when enable is non-zero.
void HostDmaReset(int enable);
// The bus address of the channel's register block (its CHCR); 0 for none.
unsigned int HostDmaGetChan(int channel);
