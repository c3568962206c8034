// A level's world scene read from a disc folder as the level loop reads it,
// for the tests that check the disc's levels through the game's readers.
#pragma once

#include "demogame/level.h"
#include "demogame/mainloop.h"
#include "host/hostfile.h"
#include "kh3d/khgobj.h"
#include "kh3d/khmtl.h"
#include "kh3d/khrndr.h"
#include "kh3d/khstream.h"
#include "kh3d/khtex.h"
#include "kh3d/khvport.h"
#include "khcore/khfile.h"
#include "khmath/khtrig.h"

#include <cstdio>
#include <string>

// Sets Level, LDATA, LevelFileName and world_scene (null when the scene is
// not read); the bytes of buffer the scene took. The textures, materials and
// objects start afresh, as between levels.
inline int ReadDiscWorldScene(int level, const char *root, unsigned char *buffer, int size)
{
    world_scene = nullptr;
    KhTrigInit();
    if (!khrndr_maxstreamsize) {
        KhVpInit();
        KhMtlInit();
        KhRndrStreamInit(0x10000);
        KhRndrOTInit();
    }
    KhTexInit();
    KhMtlRelease();
    KhGobjInit();
    if (HostFileSetDiscRoot(root) != 1)
        return 0;
    KhFileInit(KHFILE_CDROM);
    Level = level;
    LDATA = &LData[level];
    snprintf(LevelFileName, sizeof LevelFileName, "levels\\%s", LDATA->path);
    int room = size;
    world_scene = KhGScnRead((std::string(LevelFileName) + ".gsc").c_str(), buffer, &room);
    return world_scene ? room : 0;
}
