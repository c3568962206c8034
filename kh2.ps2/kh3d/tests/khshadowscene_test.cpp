// The frame's light passes end to end through the host VU1 programs and GS:
// a ground, a character's shadow shapes pushed as skinned drawing pushes
// them, a level mask choosing the shadow light, and a spot light, drawn in
// the order of the after-scene passes and kept as a PNG for review.
#include "host/hostgs.h"
#include "host/hostpng.h"
#include "kh3d/khcamera.h"
#include "kh3d/khgscn.h"
#include "kh3d/khlight.h"
#include "kh3d/khrndr3d.h"
#include "kh3d/khshadow.h"
#include "kh3d/tests/scenetest.h"
#include "khmath/khmtxvu0.h"

#include <cmath>
#include <vector>

enum { W = 640, H = 224, GROUND_GREY = 0x60, SKY = 0x80402010 };

// What skinned drawing does with a model's shadow data: one entry per
// record up to the one of joint 255, while the store has room.
static void PushShadows(const KHSHADOWDATA *records, const KHMTX *joints, const KHMTX *world)
{
    for (const KHSHADOWDATA *r = records; r->joint != KHSHADOWDATA_END; r++) {
        if (shadstorecnt >= KHSHADOW_STORE_MAX)
            return;
        KHSHADOWENTRY *e = &shadstore[shadstorecnt++];
        KhMtxMulVU0(&e->mtx, &joints[r->joint], world);
        e->ellipsoids = r->ellipsoids;
        e->cylinders = r->cylinders;
        e->mesh = r->mesh_count ? r->meshes : nullptr;
        e->ellipsoid_count = r->ellipsoid_count;
        e->cylinder_count = r->cylinder_count;
        e->mesh_count = r->mesh_count;
    }
}

// World y up: the camera 4 above the ground, looking along z and 25
// degrees down.
static void SetCamera(void)
{
    KHCAMERA *camera = KhCameraCreate();
    const float c = cosf(0.436f), s = sinf(0.436f);
    camera->mtx.m[1][1] = c, camera->mtx.m[1][2] = s;
    camera->mtx.m[2][1] = -s, camera->mtx.m[2][2] = c;
    camera->mtx.m[3][1] = 4;
    KhCameraSet(camera);
    KhCameraDestroy(camera);
}

static void ScreenPixel(const KHVEC &point, int *x, int *y)
{
    KHVEC screen;
    KhVecMtxTransformH(&screen, &point, KhCameraGetVPCSMtx());
    *x = (int)(screen.x / 16.0f) - (2048 - W / 2);
    *y = (int)(screen.y / 16.0f) - (2048 - H / 2);
}

// The ground y = 0, grey. The light passes work from the z buffer, which
// the default 3D material leaves alone, so the ground has its own.
static void DrawGround(void)
{
    KHMTL *ground = KhMtlCreate(1);
    ground->attrib.zmode = 0;
    ground->attrib.lighting = 2;
    ground->attrib.colour = 1;
    KhMtlUpdate(ground);
    const unsigned char grey[4] = {GROUND_GREY, GROUND_GREY, GROUND_GREY, 0x80};
    std::vector<KHVTX> strip;
    for (int i = 0; i < 2; i++)
        for (float z : {60.0f, 1.0f}) {
            KHVTX v = {i ? 30.0f : -30.0f, 0, z, 0, 1, 0, {}, 0, 0};
            memcpy(v.rgba, grey, 4);
            strip.push_back(v);
        }
    KhRndrTriStrip3dClip(strip.data(), (int)strip.size(), nullptr, ground);
}

typedef struct MaskPoint {
    KHVEC p;
    float game_word;
} MaskPoint;

CONSOLE_TEST(KhRndrFxScene, ACharactersShadowAndASpotOnTheGround)
{
    InFreshProcess([] {
        StartRenderer();
        NRCylCapData = KhRndrCylCapMakeData();
        NRCylData = KhRndrCylMakeData();
        const KHVEC start = {0, -0.75f, -0.75f};
        KhRndrShadowDirCol(&start, 0x10808080);
        KhLightInit();
        KhLightMatInit();

        KhRndrBeginScene(-1);
        uint64_t frame;
        KhPs2GetCurrentBackBuffer(&frame);
        SetCamera();
        KhRndrClear(0, SKY, 1.0f);
        DrawGround();

        // A ball of radius 1.2 sunk a little into the ground at (0, 1, 10).
        static KHSHADOWELLIPSOID ball = {{0, 0, 0}, {{1.2f, 0, 0}, {0, 1.2f, 0}, {0, 0, 1.2f}}};
        static const KHSHADOWDATA records[] = {{&ball, nullptr, nullptr, 1, 0, 0, 0},
                                               {nullptr, nullptr, nullptr, 0, 0, 0, KHSHADOWDATA_END}};
        KHMTX joint, world;
        KhMtxSetIdentity(&joint);
        KhMtxSetIdentity(&world);
        world.m[3][1] = 1, world.m[3][2] = 10;
        PushShadows(records, &joint, &world);

        // The level's light above and left of the ball; its outline on the
        // ground around it.
        std::vector<MaskPoint> points = {{{-10, 8, 10}, 0}, {{-10, 8, 10}, 0}, {{-8, 0, 5}, 0},
                                         {{8, 0, 5}, 0},    {{8, 0, 20}, 0},  {{-8, 0, 20}, 0}};
        KHGSPLINE mask = {(short)points.size(), (short)sizeof(MaskPoint), nullptr, &points[0].p};
        KhRndrShadMasks[0] = &mask;
        KhRndrShadMaskCount = 1;

        const KHVEC spot_at = {-5, 0.5f, 12};
        KhLightAddSpot(&spot_at, 0x80FFC864u, 2, 2);
        KhRndrEndScene();

        const KHVEC player = {0, 1, 10};
        KhRndrShadowStencil(1, &player);
        KhLightFxSetup();
        KhLightProcessSpot(0);
        KhRndrShadow();
        DrawFrame();
        HostGsSyncPath(0, 0);

        auto pixel = [&](const KHVEC &on_ground) {
            int x, y;
            ScreenPixel(on_ground, &x, &y);
            return HostVramRead(BaseBlock(frame), FrameWidth(frame), PSMCT32, (unsigned int)x, (unsigned int)y) &
                   0xFFFFFF;
        };
        std::vector<unsigned char> rgb(W * H * 3);
        for (unsigned int y = 0; y < H; y++)
            for (unsigned int x = 0; x < W; x++)
                for (int c = 0; c < 3; c++)
                    rgb[(y * W + x) * 3 + c] =
                        (unsigned char)(HostVramRead(BaseBlock(frame), FrameWidth(frame), PSMCT32, x, y) >> (8 * c));
        EXPECT_EQ(HostPngWrite(SHADOW_SCENE_PNG, rgb.data(), W, H), 1);

        const unsigned int grey = GROUND_GREY * 0x010101u;
        const struct {
            const char *name;
            KHVEC at;
            bool shadowed;
        } ground[] = {
            {"under the ball", {0.5f, 0, 10}, true},
            {"beside it, away from the light", {1.5f, 0, 10}, true},
            {"towards the volume's end", {3, 0, 10}, true},
            {"on the light's side", {-3, 0, 10}, false},
            {"in front", {1.5f, 0, 7}, false},
            {"behind", {1.5f, 0, 14}, false},
            {"past the volume's end", {6, 0, 10}, false},
        };
        for (const auto &g : ground) {
            unsigned int c = pixel(g.at);
            if (g.shadowed) {
                EXPECT_EQ(c & 0xFF, c >> 16) << g.name << ": the shadow is grey";
                EXPECT_LT(c & 0xFF, GROUND_GREY - 0x10u) << g.name << std::hex << ": " << c;
            } else {
                EXPECT_EQ(c, grey) << g.name;
            }
        }
        unsigned int lit = pixel({-5, 0, 12});
        EXPECT_GT(lit & 0xFF, GROUND_GREY + 0x20u) << "the spot's glow, " << std::hex << lit;
        EXPECT_GT(lit >> 16, lit & 0xFF) << "in the spot's colour, blue over red";
        EXPECT_EQ(pixel({-5, 0, 16}), grey) << "the ground beyond the spot's sphere";
    });
}
