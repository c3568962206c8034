// VIF0 and VIF1: they take the VIF code stream that DMA channels 0 and 1
// bring and carry it out on VU0 and VU1; VIF1's DIRECT data goes on to GIF
// path 2. A code's data may arrive over several transfers.
#pragma once

#include <cstdint>

// Words of the stream; source is the address of the first (0 if none), for the trace.
void HostVifSend(int unit, const uint32_t *words, unsigned int count, unsigned int source);

// VIF0_* and VIF1_* registers on the bus; 0 for addresses that are none.
int HostVifRegisterRead(unsigned int address, uint64_t *value);
int HostVifRegisterWrite(unsigned int address, uint64_t value);
