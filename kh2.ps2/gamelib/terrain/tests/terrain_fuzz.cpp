// Fuzzes the ".ter" reader: the input as a level's terrain file, built into
// the collision world, then height probes run over it.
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
        const KHVEC points[] = {{0, 100, 0}, {1, 0.5f, 1}, {-50, 3, 200}};
        for (const KHVEC &point : points) {
            NewShadow(&point);
            NewShadowPlat(&point);
        }
    });
    return 0;
}
