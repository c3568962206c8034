// The sphere's trail drawn through the host GS after a roll over the ledge
// of the vehicle world, read back: lit where the ball ran, nothing across
// the flight.
#include "demogame/creature.h"
#include "demogame/level.h"
#include "demogame/roster.h"
#include "demogame/tests/vehicleworld.h"
#include "demogame/vehicle.h"
#include "demogame/vehicle_orvix.h"
#include "kh3d/khcamera.h"
#include "kh3d/khlight.h"
#include "kh3d/tests/drawframe.h"
#include "kh3d/tests/gobjtest.h"
#include "khcore/khfile.h"

#include <cstring>

// Where a world point lands in the frame.
static void TrailPixel(const float *point, int *x, int *y)
{
    KHVEC p = {point[0], point[1], point[2]}, screen;
    KhVecMtxTransformH(&screen, &p, KhCameraGetVPCSMtx());
    *x = (int)(screen.x / 16.0f) - (2048 - W / 2);
    *y = (int)(screen.y / 16.0f) - (2048 - H / 2);
}

CONSOLE_TEST(VehicleTrailDrawn, LitWhereTheBallRanEmptyAcrossTheFlight)
{
    InFreshProcess([] {
        StartDrawing();
        KhLightAddMat = KhMtlCreate(1);
        KhLightAddMat->attrib.alpha = 2;
        KhLightAddMat->attrib.zmode = 1;
        KhLightAddMat->attrib.lighting = 2;
        KhMtlUpdate(KhLightAddMat);
        KhRndrEndScene();
        KhFileInit(KHFILE_HOST);
        LoadTestLevel("trailpic", FixtureWorld());

        Creature *c = &Character[0];
        memset(c, 0, sizeof *c);
        player = c;
        c->used = c->on = 1;
        c->obj.owner = c;
        c->obj.vehicle = ORVIXSPHERE;
        c->obj.pos = {0, FLOOR_Y + BALL + DROP - 1.0f, LEDGE_Z - 5};
        ResetOrvix(c);
        for (int i = 0; i < 10; i++)
            MoveVehicle(c, nullptr);
        PlayerOrvix.vel = {0, 0, 5};

        // The entries of each floor, the newest last.
        int last_upper = -1, first_lower = -1;
        for (int i = 0; i < 120 && PlayerOrvix.pos.z < LEDGE_Z + 5; i++) {
            MoveVehicle(c, nullptr);
            const KHTRAILPOINT &e = trail[trailpt];
            if (e.p1[0] == KHTRAIL_EMPTY)
                continue;
            if (e.p1[1] > (FLOOR_Y + LOWER_Y) / 2)
                last_upper = trailpt;
            else if (first_lower == -1)
                first_lower = trailpt;
        }
        ASSERT_NE(last_upper, -1);
        ASSERT_NE(first_lower, -1);

        // Looking straight down on the run, along it across the screen.
        KHCAMERA *above = KhCameraCreate();
        ASSERT_TRUE(above);
        above->mtx = khmtx_identity;
        const float axes[4][3] = {{0, 0, 1}, {-1, 0, 0}, {0, -1, 0}, {0, 10, LEDGE_Z}};
        for (int r = 0; r < 4; r++)
            for (int i = 0; i < 3; i++)
                above->mtx.m[r][i] = axes[r][i];
        KhCameraSet(above);

        Level = 0;
        FRAME frame = DrawScene([] { DrawVehicleTrail(); });
        WritePng("demogame-vehicle-trail.png", frame);
        auto red = [&](const float *point) {
            int x, y;
            TrailPixel(point, &x, &y);
            EXPECT_TRUE(x >= 0 && x < (int)W && y >= 0 && y < (int)H) << x << ", " << y;
            return x >= 0 && x < (int)W && y >= 0 && y < (int)H ? frame[y * W + x] & 0xFF : 0u;
        };

        // The lit edge a little inside the ribbon, half way along the upper run.
        const KHTRAILPOINT &run = trail[(last_upper - 6) & (TRAIL_POINTS - 1)];
        float lit[3] = {run.p1[0] * 0.9f + run.p2[0] * 0.1f, run.p1[1], run.p1[2]};
        EXPECT_GT(red(lit), (unsigned int)BACKGROUND & 0xFF) << "where the ball ran";

        // Across the flight, on the line of the lit edge.
        const KHTRAILPOINT &from = trail[last_upper], &to = trail[first_lower];
        float gap[3];
        for (int i = 0; i < 3; i++)
            gap[i] = (from.p1[i] + to.p1[i]) * 0.5f;
        EXPECT_EQ(red(gap), (unsigned int)BACKGROUND & 0xFF) << "across the flight";
    });
}
