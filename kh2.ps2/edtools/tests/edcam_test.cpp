// The fly camera: rising, the pitch limits and their order, the nearest
// distance, the grid snap, turning moves by the yaw, and nothing without a
// valid reading.
#include "edtools/edcam/edcam.h"
#include "edtools/edmain/edmain.h"
#include "edtools/edui/edui.h"
#include "edtools/tests/edtest.h"
#include "kh3d/khcamera.h"

#include <cstring>

// A copy taken during static initialisation, before any test body runs. Every test assigns it back
// to gp_cam before moving the camera, and the expected numbers rest on its default speeds,
// distance, grid and freedom.
static const EDCAM start = gp_cam;

static KHPAD *Fly(KHPAD *pad, unsigned int buttons, std::initializer_list<std::pair<int, int>> bytes, int frames = 1)
{
    // Each frame takes a new reading of the same held input and makes one move, so per-frame steps
    // add up.
    for (int frame = 0; frame < frames; frame++)
        edcamMove(Read(pad, Record(buttons, bytes)));
    return pad;
}

CONSOLE_TEST(EdcamMove, FullL1RisesByTheRiseSpeedEachFrame)
{
    InFreshProcess([] {
        StartDrawing();
        KHPAD *pad = OpenPad();
        const struct {
            const char *name;
            float rise;
        } cases[] = {{"default speeds", 0.0015625f}, {"the shell's at camera speed 1", 0.2f / 512.0f}};
        for (const auto &k : cases) {
            gp_cam = start;
            // The first three speeds are equal here, so the rise is checked as pressure times
            // speed: 255 * 0.0015625 = 0.3984 for the first case. The L2 frame then has to take
            // the same amount off again.
            edcamSetSpeed(k.rise, k.rise, k.rise, 1.0f / 512.0f);
            Fly(pad, KHPAD_L1, {{EDUI_PRESSURE_L1, 255}});
            EXPECT_FLOAT_EQ(gp_cam.position.y, 255.0f * k.rise) << k.name;
            Fly(pad, KHPAD_L2, {{EDUI_PRESSURE_L2, 255}});
            EXPECT_NEAR(gp_cam.position.y, 0.0f, 1e-6f) << k.name;
        }
    });
}

CONSOLE_TEST(EdcamMove, PitchStaysWithinAQuarterTurnOnlyWhileYawIsFree)
{
    InFreshProcess([] {
        StartDrawing();
        KHPAD *pad = OpenPad();
        // Full deflection through the dead zone of 32: 255 -> 108, 0 -> -109.
        const struct {
            // A frame turns by twice the deflection with the sign reversed: stick 0 gives -109,
            // hence 218. Over 200 frames that would be 43600, so the limit of 0x4000 (16384) holds
            // it. With yaw locked, the full -43200 must come through.
            int freedom, stick, frames, pitch;
        } cases[] = {
            {63, 0, 1, 218},
            {63, 0, 200, 0x4000},
            {63, 255, 1, -216},
            {63, 255, 200, -0x4000},
            {63 & ~EDCAM_YAW, 255, 200, -216 * 200},
            {63 & ~EDCAM_PITCH, 255, 200, 0},
        };
        for (const auto &k : cases) {
            gp_cam = start;
            gp_cam.freedom = k.freedom;
            Fly(pad, 0, {{EDUI_RIGHT_STICK_Y, k.stick}}, k.frames);
            EXPECT_EQ(gp_cam.pitch, k.pitch) << k.freedom << " " << k.stick << " " << k.frames;
        }
        gp_cam = start;
        Fly(pad, 0, {{EDUI_RIGHT_STICK_X, 255}});
        EXPECT_EQ(gp_cam.yaw, -216);
    });
}

CONSOLE_TEST(EdcamMove, R1StopsAtTheNearestDistanceAndR2MovesAwayWithoutLimit)
{
    InFreshProcess([] {
        StartDrawing();
        KHPAD *pad = OpenPad();
        gp_cam = start;
        // The distance is negative, and 255 * 0.0078125 = 1.992 is covered per frame. From the
        // starting -2 the first frame would already reach about -0.008, so the stop at -0.5 is hit
        // at once and must hold for the other two.
        Fly(pad, KHPAD_R1, {{EDUI_PRESSURE_R1, 255}}, 3);
        EXPECT_EQ(gp_cam.distance, -0.5f);
        Fly(pad, KHPAD_R2, {{EDUI_PRESSURE_R2, 255}}, 100);
        EXPECT_FLOAT_EQ(gp_cam.distance, -0.5f - 100 * 255 * 0.0078125f);
    });
}

CONSOLE_TEST(EdcamMove, MovesAlongTheYawAndSnapsDownToTheGrid)
{
    InFreshProcess([] {
        StartDrawing();
        KHPAD *pad = OpenPad();
        gp_cam = start;
        const KHVEC at = {2.7f, -0.2f, 5.0f};
        edcamSetPosAng(&at, 0, 0);
        // A frame with no input passes through edcamMove before the snapped values are read,
        // without shifting the point.
        Fly(pad, 0, {});
        KHVEC snapped;
        // Both start at 7 so that the 0 expected for pitch has to come from the call.
        int pitch = 7, yaw = 7;
        edcamGetPosAngSnap(&snapped, &pitch, &yaw);
        EXPECT_EQ(snapped.x, 2.0f);
        // Snapping rounds down, not towards zero: -0.2 goes to -1, while 5.0 already lies on the
        // grid and stays.
        EXPECT_EQ(snapped.y, -1.0f);
        EXPECT_EQ(snapped.z, 5.0f);
        EXPECT_EQ(pitch, 0) << "the snapped angles stay as set";

        // Forward at a quarter turn goes along x, sideways along -z.
        const KHVEC origin = {0.0f, 0.0f, 0.0f};
        edcamSetPosAng(&origin, 0, 0x4000);
        Fly(pad, 0, {{EDUI_LEFT_STICK_Y, 0}});
        EXPECT_NEAR(gp_cam.position.x, 109 * 0.0015625f, 1e-5f);
        EXPECT_NEAR(gp_cam.position.z, 0.0f, 1e-5f);
        // Only the position goes back to the origin; the quarter-turn yaw is kept for the sideways
        // move.
        edcamSetPos(&origin);
        Fly(pad, 0, {{EDUI_LEFT_STICK_X, 255}});
        EXPECT_NEAR(gp_cam.position.z, -108 * 0.0015625f, 1e-5f);
        gp_cam.snap_grid = {0.5f, 0.5f, 0.5f};
        // The grid is counted from this origin: (2.7 - 0.25) / 0.5 = 4.9, down to 4, and 4 * 0.5 +
        // 0.25 = 2.25.
        gp_cam.snap_origin = {0.25f, 0.0f, 0.0f};
        edcamSetPos(&at);
        Fly(pad, 0, {});
        EXPECT_EQ(gp_cam.snapped_position.x, 2.25f);
        EXPECT_EQ(gp_cam.snapped_position.y, -0.5f);
    });
}

CONSOLE_TEST(EdcamMove, ChangesNothingWithoutAValidReading)
{
    InFreshProcess([] {
        StartDrawing();
        KHPAD *pad = OpenPad();
        gp_cam = start;
        Read(pad, Record(KHPAD_L1 | KHPAD_R1, {{EDUI_PRESSURE_L1, 255}, {EDUI_PRESSURE_R1, 255}, {4, 0}, {7, 0}}));
        // The reading still holds full pressure on L1 and R1, so only the cleared flag can keep
        // the camera still.
        pad->flags &= ~KHPAD_VALID;
        edcamMove(pad);
        edcamMove(nullptr);
        EXPECT_EQ(memcmp(&gp_cam, &start, sizeof start), 0);
    });
}

CONSOLE_TEST(EdcamSet, PlacesTheCameraBehindThePointItLooksAt)
{
    InFreshProcess([] {
        StartDrawing();
        edmainInit(system_font, nullptr);
        gp_cam = start;
        const KHVEC at = {1.0f, 2.0f, 3.0f};
        const struct {
            int pitch, yaw;
            KHVEC eye;
        } cases[] = {{0, 0, {1.0f, 2.0f, 1.0f}}, {0, 0x4000, {-1.0f, 2.0f, 3.0f}}};
        for (const auto &k : cases) {
            edcamSetPosAng(&at, k.pitch, k.yaw);
            edcamSet();
            const KHMTX *m = &edmaincam->mtx;
            EXPECT_EQ(memcmp(&KhCameraGetCam()->mtx.m[3], &m->m[3], sizeof m->m[3]), 0) << "made current";
            EXPECT_NEAR(m->m[3][0], k.eye.x, 1e-5f) << k.pitch << " " << k.yaw;
            EXPECT_NEAR(m->m[3][1], k.eye.y, 1e-5f) << k.pitch << " " << k.yaw;
            EXPECT_NEAR(m->m[3][2], k.eye.z, 1e-5f) << k.pitch << " " << k.yaw;
        }
        edmainClose();
    });
}
