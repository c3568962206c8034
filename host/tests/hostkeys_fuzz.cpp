// Fuzzes the game window's key reader: the input as the emulator ini whose
// [Pad1] keyboard bindings become the window's keys, each key then looked up.
#include "host/hostfile.h"
#include "host/hostkeys.h"
#include "khcore/tests/fuzzread.h"

#include <X11/keysym.h>

#include <string>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    FuzzStartEngine();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzPutFile("engine.ini", data, size);
    std::string path = std::string(HostFileHostRoot()) + "/engine.ini";
    HostKeysUseIni(path.c_str());
    // Every printable key, and the range of the function and named keys.
    for (unsigned long keysym = XK_space; keysym <= XK_asciitilde; keysym++)
        HostKeysControls(keysym);
    for (unsigned long keysym = XK_BackSpace; keysym <= XK_Delete; keysym++)
        HostKeysControls(keysym);
    return 0;
}
