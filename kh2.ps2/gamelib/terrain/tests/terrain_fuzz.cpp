// Fuzzes the ".ter" reader: the input as a level's terrain file, built into
// the collision world, then a height probe and a scan run over it.
#include "gamelib/terrain/terrain.h"
#include "khcore/khfile.h"
#include "khcore/tests/fuzzread.h"
#include "khmath/khtrig.h"
#include "khps2/tests/platform.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    FuzzStartEngine();
    KhTrigInit();
    StartEngineBase();
    KhFileInit(KHFILE_HOST);
    return 0;
}

alignas(16) static unsigned char terrain_buffer[TERRAIN_BUFFER_SIZE];

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzPutFile("fuzz.ter", data, size);
    FuzzRead([] {
        unsigned char *cursor = terrain_buffer;
        noterraininit();
        terraininit(1, &cursor, 0, "fuzz", nullptr, 0);
        KHVEC point = {0, 100, 0};
        NewShadow(&point);
        KHVEC ground = {1, 0, 1};
        NewScan(&ground, -1, 0);
        ScanTerrain(0, -1);
    });
    return 0;
}
