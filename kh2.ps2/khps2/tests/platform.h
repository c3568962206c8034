// What the platform start-up gives the DMA tests: the controller switched on
// and a channel-1 end handler that does what the video module's will do.
#pragma once

#include "host/hostintc.h"
#include "host/tests/bustest.h"
#include "khps2/ps2dma.h"

inline int Vu1ChainEnded(int channel)
{
    if (channel == 1)
        vu1_dma_status = 0;
    return 1;
}

inline void StartPlatform(void)
{
    EnableDma();
    HostAddDmacHandler(1, Vu1ChainEnded, 0);
    HostEnableDmac(1);
}
