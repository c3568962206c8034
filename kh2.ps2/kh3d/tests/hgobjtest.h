// What the hierarchical-object tests share: the engine started as the game
// starts it before loading characters, a model file of three joints with
// every block, and the renderer's tables counted.
#pragma once

#include "host/testsupport/consoletest.h"
#include "kh3d/khcvtskn.h"
#include "kh3d/khhgobj.h"
#include "kh3d/khmtl.h"
#include "kh3d/khtex.h"
#include "kh3d/khtexanm.h"
#include "kh3d/tests/gobjtest.h"
#include "kh3d/tests/gscntest.h"
#include "khcore/tests/filetest.h"
#include "writers/scenewrite.h"

#include <string>
#include <vector>

inline void StartModels(void)
{
    StartDrawing();
    KhGobjInit();
    KhFileInit(KHFILE_HOST);
    InitSkinning(0x40000);
    KhTexAnimProgSysInit();
    buildBitCountTable();
}

inline int MaterialsInUse(void)
{
    int count = 0;
    for (KHMTL *mtl = KhMtlIterate(1); mtl; mtl = KhMtlIterate(0))
        count++;
    return count;
}

// "root", "arm", "hand", "tip", "flash": references are offset + 1.
static const std::string kModelNames("root\0arm\0hand\0tip\0flash\0", 24);
enum { NAME_ROOT = 1, NAME_ARM = 6, NAME_HAND = 10, NAME_TIP = 15, NAME_FLASH = 19 };

// A quad of side 2 about the origin facing -z.
inline std::string QuadObject(int material)
{
    return ObjectRecord({SourceGeom(material, {{-1, -1, 0}, {1, -1, 0}, {-1, 1, 0}, {1, 1, 0}}, {{5, {0, 1, 2, 2, 1, 3}}}, {})});
}

// A band of 2 x rows vertices up the y axis, its rows of two at heights
// 0, 1, 2, ... on the joints given row by row.
inline std::string BandObject(int material, const std::vector<int> &row_joints, float half_width = 0.5f)
{
    std::vector<KHVEC> positions;
    std::vector<SkinRun> runs;
    for (size_t r = 0; r < row_joints.size(); r++) {
        positions.push_back({-half_width, (float)r, 0});
        positions.push_back({half_width, (float)r, 0});
        runs.push_back({2 * (int)r, 2, row_joints[r]});
    }
    std::vector<int> indices;
    // Wound to face the camera from -z.
    for (int r = 0; r + 1 < (int)row_joints.size(); r++)
        for (int i : {0, 2, 1, 1, 2, 3})
            indices.push_back(2 * r + i);
    return ObjectRecord({SourceGeom(material, positions, {{5, indices}}, runs)});
}

// Joint 0 the root at the origin, joint 1 one up from it, joint 2 one up
// again; ids 0, 1, 3 map to joints 2, 0, 1 and id 2 to none; point ids 0
// and 2 map to points 1 and 0.
inline HgoBody StandardBody(void)
{
    HgoBody body;
    body.joints = {{{0, 0, 0}, {0, 0, 0}, 255, NAME_ROOT, 0},
                   {{0, 1, 0}, {0, -1, 0}, 0, NAME_ARM, 0},
                   {{0, 1, 0}, {0, -2, 0}, 1, NAME_HAND, KHJOINT_PIVOT}};
    body.joint_map = {2, 0, 255, 1};
    body.poi_map = {1, 255, 0};
    body.layers = {{NAME_ROOT, {QuadObject(0), "", QuadObject(1)}, BandObject(1, {0, 1, 2}), {}, ""},
                   {0, {}, "", {"", QuadObject(0), ""}, BandObject(0, {1, 2})}};
    body.points = {PointRecord(2, 0, 0.5f, 0, NAME_TIP), PointRecord(0, 1, 0, 0, NAME_FLASH)};
    body.shadows = {ShadowRecord(1, 1, 1, 1), ShadowRecord(2, 0, 0, 2)};
    return body;
}

// One texture animation of material 1 over textures 1 and 0, named
// "root" and run by the program "tip".
inline std::string TexAnimSet(void)
{
    Bytes b;
    b.Int(1).Int(0);
    b.Int(0).Int(0).Int(0).Byte(2).Byte(0).Byte(0).Byte(0).Int(1).Int(0).Int(NAME_ROOT - 1).Int(NAME_TIP - 1);
    b.Int(2).Byte(1).Byte(0).Byte(0).Byte(0);
    return Block("TAS0", b.data);
}

inline std::string StandardModel(const std::string &body = HgoBlock(StandardBody()))
{
    return ModelFile(TextureSet(2) + MaterialSet(2, 1) + NameTable(kModelNames) + TexAnimSet() + body +
                     CollideBlock());
}

inline KHHGOBJ *LoadModel(const std::string &bytes)
{
    PutHostFile("MODEL.HGO", bytes);
    return KhHGobjLoad("Model.HGO");
}
