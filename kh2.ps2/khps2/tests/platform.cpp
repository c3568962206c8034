// The engine base's start-up for the tests, in the game's order.
#include "khps2/tests/platform.h"

#include "host/hostclock.h"
#include "host/hostfile.h"
#include "khcore/khfile.h"
#include "khcore/tests/filetest.h"
#include "khps2/vu1man.h"

#include <cstring>
#include <filesystem>

// Lays out a disc of placeholder system files and starts the engine base from it. The clock is
// chosen and the disc written before the first start-up call, since file access is then set to the
// CD-ROM.
const char *const disc_sys_files[7] = {"IOPRP211.IMG", "SIO2MAN.IRX", "PADMAN.IRX", "MCMAN.IRX",
                                       "MCSERV.IRX",   "LIBSD.IRX",   "STREAM.IRX"};

void PutDisc(const char *missing)
{
    // A file left by an earlier call would still be found although named as missing.
    std::filesystem::remove_all(HostFilePath("disc"));
    for (const char *name : disc_sys_files)
        if (!missing || strcmp(name, missing) != 0)
            PutDiscFile(std::string("SYS/") + name, "placeholder");
}

void StartEngineBase(int width, int height, int mode)
{
    HostClockUse(HOST_CLOCK_STEPPED);
    PutDisc();
    KhPs2Init();
    KhFileInit(KHFILE_CDROM);
    KhPs2InitIOP();
    KhPs2InitVideo(width, height, 0, 0x31, mode);
    KhPs2InitVU();
}
