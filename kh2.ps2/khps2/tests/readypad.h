// Pad 0, a pressure-sensing controller with no script yet, opened and read
// until it is ready (null if it never is): the pad the tests drive.
#pragma once

#include "host/hostpad.h"
#include "khps2/ps2ctl.h"

inline KHPAD *OpenPad(void)
{
    HostPadConnect(0, HOST_PAD_PRESSURE);
    HostPadSetScript(0, nullptr, 0);
    KHPAD *pad = KhPs2OpenPad(0, 0);
    for (int read = 0; pad && pad->setup_state < KHPAD_READY && read < 30; read++)
        KhPs2ReadPad(pad);
    return pad;
}
