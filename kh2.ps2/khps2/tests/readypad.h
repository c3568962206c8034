// Pad 0, a pressure-sensing controller with no script yet, opened and read
// until it is ready (null if it never is): the pad the tests drive.
#pragma once

#include "host/hostpad.h"
#include "khps2/ps2ctl.h"

#include <string>

inline KHPAD *OpenPad(void)
{
    HostPadConnect(0, HOST_PAD_PRESSURE);
    HostPadSetScript(0, nullptr, 0);
    KHPAD *pad = KhPs2OpenPad(0, 0);
    for (int read = 0; pad && pad->setup_state < KHPAD_READY && read < 30; read++)
        KhPs2ReadPad(pad);
    return pad;
}

// One read of the pad with the buttons held and the left stick at x, y
// (about 128 centred); the right stick centred.
inline void ReadPadWith(KHPAD *pad, unsigned int buttons, int stick_x, int stick_y)
{
    std::string record(PAD_RECORD_SIZE, 0);
    record[2] = (char)~(buttons >> 8);
    record[3] = (char)~buttons;
    record[4] = record[5] = (char)0x80;
    record[6] = (char)stick_x;
    record[7] = (char)stick_y;
    HostPadSetScript(0, (const unsigned char *)record.data(), 1);
    KhPs2ReadPad(pad);
}
