// Patches drawn end to end, through the patch stream, the VU1 patch program
// and the GS: a generated sphere seen whole and from close by, where leaves
// of different depths meet, and a lit object drawn after the pass through
// the reloaded resident programs. Frames go to PNG files for review.
#include "kh3d/khfpatchrndr.h"
#include "kh3d/khrndr.h"
#include "kh3d/khtexcmp.h"
#include "kh3d/tests/drawframe.h"
#include "kh3d/tests/gobjpackets.h"
#include "kh3d/tests/gobjtest.h"

#include <string>

static int Background(const FRAME &frame, int x0, int y0, int x1, int y1)
{
    int n = 0;
    for (int y = y0; y < y1; y++)
        for (int x = x0; x < x1; x++)
            n += frame[y * W + x] == BACKGROUND;
    return n;
}

// A sphere of radius 100 with the two patch materials: a checkered colour
// map and the luminance map made from the same picture.
struct SPHERE {
    KHFPATCH *world;
    int count;
    SPHERE()
    {
        world = KhFPatchGenerateWorld(2, &count, 100);
        static unsigned char picture[256 * 256 * 3];
        for (int y = 0; y < 256; y++)
            for (int x = 0; x < 256; x++) {
                unsigned char *p = picture + (y * 256 + x) * 3;
                bool light = (x / 32 + y / 32) % 2;
                p[0] = light ? 200 : 90, p[1] = light ? 170 : 120, p[2] = (unsigned char)(60 + (x ^ y) % 40);
            }
        KHTEX source = {2, 256, 256, 0, picture, nullptr}, colour, luminance;
        KhTexCreateLowResColourMap(&source, &colour);
        KhTexCreateLuminanceMultiplyMap(&colour, &source, &luminance, 0);
        KHMTL *m0, *m1;
        KhFPatchMakeMaterial(&m0, &m1);
        KhFPatchSetTidsN(world, count, KhTexCreate(&colour), KhTexCreate(&luminance), m0, m1);
    }
    void Draw(float z)
    {
        const KHVEC light = {0.3f, -0.5f, 0.8f}; // slopes facing it are lit
        for (int i = 0; i < count; i++)
            for (int c = 0; c < 4; c++) {
                moved[i].corners[c] = world[i].corners[c];
                moved[i].corners[c].z += z;
            }
        KhRndrFPatchBegin(&light, 200, 40);
        KhRndrFPatchInit(0, 0, 120, 60, 2);
        KhRndrFPatchN(moved.data(), count);
        KhRndrFPatchEnd();
    }
    std::vector<KHFPATCH> moved;
};

CONSOLE_TEST(KhRndrFPatchDrawn, ASphereCloseByShowsNoCracks)
{
    InFreshProcess([] {
        StartDrawing();
        SPHERE sphere;
        sphere.moved.assign(sphere.world, sphere.world + sphere.count);
        FRAME whole = DrawScene([&] { sphere.Draw(400); });
        WritePng("kh3d-fpatch-sphere.png", whole);
        EXPECT_EQ(Background(whole, W / 2 - 20, H / 2 - 20, W / 2 + 20, H / 2 + 20), 0);
        EXPECT_GT(Background(whole, 0, 0, 20, 20), 0) << "the whole sphere lies inside the screen";
        FRAME close = DrawScene([&] { sphere.Draw(130); });
        WritePng("kh3d-fpatch-sphere-close.png", close);
        EXPECT_EQ(Background(close, 0, 0, W, H), 0) << "a crack or a hole shows the background";
    });
}

// A lit, untextured quad facing the camera, as geometry conversion writes it.
struct QUAD {
    KHGEOM geom = {};
    KHGOBJ part = {};
    QUAD()
    {
        KHMTL *mtl = KhMtlCreate(1);
        mtl->diffuse[0] = 1.0f, mtl->diffuse[1] = 0.5f, mtl->diffuse[2] = 0.25f;
        mtl->alpha = 1.0f;
        KhMtlUpdate(mtl);
        const std::vector<MODELVTX> vertices = {{-1, -1, 0, 0, 0, -1, {0, 0, 0, 128}, 0, 0},
                                                {1, -1, 0, 0, 0, -1, {0, 0, 0, 128}, 1, 0},
                                                {-1, 1, 0, 0, 0, -1, {0, 0, 0, 128}, 0, 1},
                                                {1, 1, 0, 0, 0, -1, {0, 0, 0, 128}, 1, 1}};
        geom.mtl = mtl;
        geom.packet = TriangleListPacket(vertices, {0, 1, 2, 2, 1, 3});
        part = Part({0, 0, 0}, 1, &geom);
        part.part_count = 1;
    }
};

CONSOLE_TEST(KhRndrFPatchDrawn, ALitObjectDrawsAgainAfterThePass)
{
    InFreshProcess([] {
        StartDrawing();
        const KHVEC towards = {0, 0, -1}, white = {1, 1, 1}, none = {0, 1, 0}, black = {0, 0, 0};
        const KHVEC ambient = {0.1f, 0.1f, 0.1f};
        KhRndrSetDirectionalLights(&towards, &white, &none, &black, &none, &black);
        KhRndrSetAmbientLight(&ambient);
        QUAD quad;
        KHMTX placed = khmtx_identity;
        placed.m[3][2] = 10;
        FRAME alone = DrawScene([&] { KhRndrGScnObj(&quad.part, &placed); });
        SPHERE sphere;
        sphere.moved.assign(sphere.world, sphere.world + sphere.count);
        FRAME after = DrawScene([&] {
            sphere.Draw(400);
            KhRndrGScnObj(&quad.part, &placed);
        });
        WritePng("kh3d-fpatch-then-lit.png", after);
        unsigned int centre = alone[H / 2 * W + W / 2];
        EXPECT_NE(centre, (unsigned int)BACKGROUND);
        EXPECT_EQ(after[H / 2 * W + W / 2], centre);
    });
}
