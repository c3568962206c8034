// The pad the game's tests drive: a pressure-sensitive pad in port 0 with no
// script yet, opened and read until it is ready (null if it never is).
#pragma once

#include "host/hostpad.h"
#include "khps2/ps2ctl.h"

inline KHPAD *OpenReadyPad(void)
{
    HostPadConnect(0, HOST_PAD_PRESSURE);
    HostPadSetScript(0, nullptr, 0);
    KHPAD *pad = KhPs2OpenPad(0, 0);
    for (int read = 0; pad && pad->setup_state < KHPAD_READY && read < 30; read++)
        KhPs2ReadPad(pad);
    return pad;
}
