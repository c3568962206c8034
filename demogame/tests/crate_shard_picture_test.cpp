// A shard burst drawn through the host VU1 and GS in the same frame as a
// textured object, read back and written as a picture. Kept apart from the
// other crate cases: the level loop's header names a frame counter FRAME,
// which the pictures' frame type would clash with.
#include "demogame/crate_draw.h"
#include "demogame/crate_type.h"
#include "kh3d/tests/drawframe.h"
#include "kh3d/tests/gobjpackets.h"
#include "kh3d/tests/gobjtest.h"
#include "host/testsupport/consoletest.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <vector>

// The level loop's crate-explosion material.
extern KHMTL *CrateMat;

// The scene-object drawing is caught at the link for the other crate cases;
// the object here is drawn for real.
extern "C" int __real__Z13KhRndrGScnObjPK6KHGOBJPK5KHMTX(const KHGOBJ *object, const KHMTX *m);

static void ScreenPixel(KHVEC p, int *x, int *y)
{
    KHVEC screen;
    KhCameraTransformScreen(&screen, &p, 1, nullptr);
    *x = (int)(screen.x / 16.0f - (2048 - W / 2));
    *y = (int)(screen.y / 16.0f - (2048 - H / 2));
}

// A quad leaning away from the camera leaves a perspective Q behind; one
// shard drawn after it in the same frame must show the texels it shows
// alone (its corner of one checker square), not its coordinates over
// that Q.
TEST(CrateShardPicture, ShardAfterAPerspectiveObjectKeepsItsTexels)
{
    // The engine starts once a process.
    InFreshProcess([] {
        StartDrawing();
        KhRndrEndScene();
        KHMTL *material = CheckerMaterial(0xFF0000FF, 0x00FF00FF);
        CrateMat = material;
        std::vector<MODELVTX> corners = {{-3, -2, 14, 0, 0, -1, {0x80, 0x80, 0x80, 0x80}, 0, 0},
                                         {3, -2, 14, 0, 0, -1, {0x80, 0x80, 0x80, 0x80}, 4, 0},
                                         {-3, -3, 5, 0, 0, -1, {0x80, 0x80, 0x80, 0x80}, 0, 4},
                                         {3, -3, 5, 0, 0, -1, {0x80, 0x80, 0x80, 0x80}, 4, 4}};
        KHGEOM geom = {};
        geom.mtl = material;
        geom.packet = TriangleListPacket(corners, {0, 1, 2, 2, 1, 3});
        KHGOBJ leaning = Part({0, -2.5f, 9.5f}, 5, &geom);
        leaning.part_count = 1;

        // One face-on shard of the first face's second column, the others not
        // yet shown: its texture corner lies off the origin, so a wrong Q moves
        // it onto other squares.
        const int SHOWN = 1;
        const KHVEC centre = {0, 0.5f, 4}, lo = {-10, -10, -10}, hi = {10, 10, 10};
        auto shard = [&] {
            InitCrateExplosions();
            iBOXEXP = 0;
            AddCrateExplosion(&centre, CRATE_PLAIN, 0, &lo, &hi);
            CrateExplosion *burst = &BoxExpList[0];
            for (CrateShard &other : burst->shards)
                other.delay = burst->frames;
            CrateShard *shown = &burst->shards[SHOWN];
            shown->delay = 0;
            shown->pos = centre;
            memset(shown->rot, 0, sizeof shown->rot);
            DrawCrateExplosions();
        };
        FRAME alone = DrawScene(shard);
        FRAME after = DrawScene([&] {
            __real__Z13KhRndrGScnObjPK6KHGOBJPK5KHMTX(&leaning, &khmtx_identity);
            shard();
        });
        WritePng("game-crate-shards-after-object.png", after);

        int ox, oy;
        ScreenPixel({0, -2.5f, 9.5f}, &ox, &oy);
        ASSERT_NE(after[oy * W + ox], (unsigned int)BACKGROUND) << "the object is drawn";
        std::set<unsigned int> texels;
        for (float dy : {-0.12f, 0.0f, 0.12f})
            for (float dx : {-0.12f, 0.0f, 0.12f}) {
                int x, y;
                ScreenPixel({centre.x + dx, centre.y + dy, centre.z}, &x, &y);
                ASSERT_NE(alone[y * W + x], (unsigned int)BACKGROUND) << dx << " " << dy;
                EXPECT_EQ(after[y * W + x], alone[y * W + x]) << dx << " " << dy;
                texels.insert(after[y * W + x]);
            }
        EXPECT_EQ(texels.size(), 1u) << "one square of the face texture";
    });
}
