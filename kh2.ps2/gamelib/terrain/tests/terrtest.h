// What the collision-world tests share: the engine base with host files, a
// terrain buffer, a world scene of platform instances and a level loader.
#pragma once

#include "host/testsupport/consoletest.h"
#include "kh3d/khgscn.h"
#include "khcore/khfile.h"
#include "khcore/tests/filetest.h"
#include "khmath/khtrig.h"
#include "khps2/tests/platform.h"
#include "writers/terwrite.h"

#include <cstring>
#include <string>
#include <vector>

alignas(16) inline unsigned char test_terrain_buffer[TERRAIN_BUFFER_SIZE];

inline void StartTerrainTests(void)
{
    KhTrigInit();
    StartEngineBase();
    KhFileInit(KHFILE_HOST);
}

// A world scene whose instances stand at the given places; the instances
// with an animation record carry their matrix there.
struct TestScene {
    KHGSCENE scene;
    std::vector<KHINSTANCE> insts;
    std::vector<KHINSTANIM> anims;
    explicit TestScene(int count)
        : insts(count), anims(count)
    {
        memset(&scene, 0, sizeof scene);
        memset(insts.data(), 0, count * sizeof(KHINSTANCE));
        memset(anims.data(), 0, count * sizeof(KHINSTANIM));
        for (KHINSTANCE &inst : insts) {
            KhMtxSetIdentity(&inst.mtx);
            inst.flags = KHINSTANCE_ENABLED;
        }
        for (KHINSTANIM &anim : anims)
            KhMtxSetIdentity(&anim.mtx);
        scene.inst_count = count;
        scene.insts = insts.data();
    }
};

// Writes the file under path + ".ter" and builds the world from the buffer's
// start; the cursor after it.
inline unsigned char *LoadTestLevel(const std::string &path, const std::string &file, KHGSCENE *scene = nullptr)
{
    if (!file.empty())
        PutHostFile(path + ".ter", file);
    unsigned char *cursor = test_terrain_buffer;
    noterraininit();
    terraininit(1, &cursor, 0, path.c_str(), scene, 0);
    return cursor;
}

#include "khps2/asmdma.h"

// A query context on the scratchpad for the test's lifetime.
struct TestQuery {
    TestQuery()
    {
        TerI = (TerrainQueryContext *)KhScratchAlloc32(sizeof(TerrainQueryContext));
        TerI->scale = TerI->scale2 = TerI->invscale = TerI->invscale2 = 1.0f;
    }
    ~TestQuery() { KhScratchRelease(); }
};

// A column probe through the gatherer and the cast: the height found.
inline float TestProbe(float x, float y, float z, int mask = 0, int platforms = 1)
{
    TestQuery query;
    KHVEC p = {x, y, z};
    NewScan(&p, mask, platforms);
    NewCast(&p, 0);
    return p.y;
}

// The candidates of the current context's list, in order.
inline std::vector<const TerrainPoly *> TestCandidates(void)
{
    std::vector<const TerrainPoly *> out;
    for (unsigned int *h = TerI->list; *h; h += 1 + abs(TerrListCount(*h)))
        for (int i = 1; i <= abs(TerrListCount(*h)); i++)
            out.push_back((const TerrainPoly *)(uintptr_t)h[i]);
    return out;
}

// A sphere swept through the world as a move sets it up: gathered around
// its centre, then every contact test; HitTerrain's result.
inline int TestSweep(KHVEC pos, KHVEC move, float radius)
{
    TerI->pos = pos;
    TerI->move = move;
    TerI->radius = radius;
    TerI->radius2 = radius * radius;
    TerI->scanmode = 0;
    TerI->epsilon = 0.00001f;
    DerotateMovementVector();
    ScanTerrain(1, 0);
    return HitTerrain();
}
