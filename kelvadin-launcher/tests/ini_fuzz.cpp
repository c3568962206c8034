// Fuzzes the emulator's ini reader and writers: the input as the ini file,
// then a key looked up, keys merged into a section, a section replaced and
// the key looked up again, as the launcher does before every start.
#include "enginedata.h"
#include "fuzz_folder.h"

#include <cstdint>
#include <fstream>
#include <string>

static std::string folder;

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    folder = makeFuzzFolder("kd-ini-fuzz");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string path = folder + "/PCSX2.ini";
    std::ofstream(path, std::ios::binary | std::ios::trunc).write((const char *)data, size);
    iniValue(path, "Filenames", "BIOS");
    setIniKeys(path, "UI", {{"ConfirmShutdown", "false"}, {"StartFullscreen", "true"}});
    setIniSection(path, "Hotkeys", {{"ToggleFullscreen", "Keyboard/Alt & Keyboard/Return"}});
    iniValue(path, "UI", "StartFullscreen");
    return 0;
}
