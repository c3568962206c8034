// What the platform start-up gives the engine's console tests: the reset
// with the DMA controller on and the DMA channel 1 end handler, or the whole
// start-up of the engine base on the stepped clock.
#pragma once

#include "host/hostintc.h"
#include "host/tests/bustest.h"
#include "khps2/ps2dma.h"
#include "khps2/ps2video.h"

#include <string>

inline void StartPlatform(void)
{
    KhPs2Init();
    HostAddDmacHandler(1, idmacVif1, 0);
    HostEnableDmac(1);
}

// The IOP image and the six modules, as the disc's SYS folder holds them.
extern const char *const disc_sys_files[7];

// A disc with the SYS folder, less the file named by missing (if any).
void PutDisc(const char *missing = nullptr);

// The stepped clock, the disc, and the start-up up to the video in the
// mode and size given (the game's by default), then VU1's.
void StartEngineBase(int width = 640, int height = 224, int mode = 2);
