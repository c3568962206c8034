// Face-on sprites: culling by the centre, the screen-space form with its
// scale and z bias, the rotated path, and the view-space forms.
#include "kh3d/tests/scenetest.h"

#include "kh3d/khcamera.h"

#include <cmath>
#include <cstring>

// Draws single sprites and compares the words of the newest packet with corners projected
// separately by Screen. StartSprites must run first, since both the drawing and Screen use the
// current camera. Sprite supplies a quad four units wide and two high, and SpritePacket finds its
// GIF tag by stepping back from the end of the material's stream, so it has to be read before
// anything else is appended there. Culling shows in rndrstream_free, which stays put when nothing
// is drawn.
static unsigned int Bits(float f)
{
    unsigned int b;
    memcpy(&b, &f, sizeof b);
    return b;
}

// A camera at the origin looking along +z with the default lens.
static void StartSprites(void)
{
    StartRenderer();
    KhRndrBeginScene(-1);
    KHCAMERA *camera = KhCameraCreate();
    KhCameraSet(camera);
    // Destroyed while it is still the current camera: the tests go on projecting through it, so
    // they rely on KhCameraSet not needing the object afterwards.
    KhCameraDestroy(camera);
}

static KHFACEON Sprite(float x, float y, float z, float sin = 0.0f, float cos = 1.0f)
{
    // Half sizes 2 and 1 and four different texture edges, so swapped axes or corners show. The
    // default sine and cosine, 0 and 1, mean no roll.
    return {{x, y, z}, 0.0f, {0.125f, 0.25f, 0.5f, 0.75f}, 2.0f, 1.0f, sin, cos, {10, 20, 30, 128}};
}

static KHVEC Screen(float x, float y, float z)
{
    KHVEC world = {x, y, z}, screen;
    KhCameraTransformScreen(&screen, &world, 1, nullptr);
    return screen;
}

// The GIF tag: its 13 quadwords end at the stream's link tag.
static const unsigned int *SpritePacket(const KHMTL *mtl) { return mtl->rstream.ptr - 4 * 13; }

// Only the centre counts. At z 10 the view reaches about 5.2 to the side, so a centre at 5.3 is
// dropped although the sprite's left edge, at 3.3, would still be in view.
CONSOLE_TEST(KhRndrFaceOn, DrawsNothingWhenTheCentreIsOutsideAnyPlane)
{
    InFreshProcess([] {
        StartSprites();
        KHMTL *mtl = KhMtlCreate(1);
        KhMtlUpdate(mtl);
        // The default lens: tan(0.375) is about 0.39 up, 0.52 across at z 1.
        const struct {
            float x, y, z;
            bool drawn;
        } cases[] = {
            {0, 0, 10, true}, {5.1f, 0, 10, true}, {5.3f, 0, 10, false}, {0, 4.0f, 10, false},
            {0, 0, 0.1f, false}, {0, 0, -10, false}, {0, 0, 20000, false},
        };
        for (const auto &c : cases) {
            unsigned char *free = rndrstream_free;
            KHFACEON sprite = Sprite(c.x, c.y, c.z);
            // The result is 0 whether the sprite is drawn or culled, so the free pointer has to
            // tell the two apart.
            EXPECT_EQ(KhRndrFaceOn(&sprite, mtl), 0);
            EXPECT_EQ(rndrstream_free != free, c.drawn) << c.x << " " << c.y << " " << c.z;
        }
        EXPECT_EQ(rndrstream_3d, &mtl->rstream) << "the material's own stream";
        KHFACEON sprite = Sprite(0, 0, 10);
        KhRndrFaceOn(&sprite, nullptr);
        EXPECT_EQ(rndrstream_3d, &khmtl_defaultmtl3d->rstream);
    });
}

// Unrolled, the corners lie where the corners of the world-space quad
// project, and sit nearer by 500000 / w squared.
CONSOLE_TEST(KhRndrFaceOn, TheAxisAlignedPathScalesByDistanceAndBiasesZ)
{
    InFreshProcess([] {
        StartSprites();
        // Two depths tell a bias that falls with the square from a constant one: 500000 / 100 =
        // 5000 at depth 10, 500000 / 400 = 1250 at depth 20.
        for (float depth : {10.0f, 20.0f}) {
            KHFACEON sprite = Sprite(1.0f, 0.5f, depth);
            KhRndrFaceOn(&sprite, nullptr);
            const unsigned int *p = SpritePacket(khmtl_defaultmtl3d);
            EXPECT_EQ(p[-4], 0x10000000u | 13) << "CNT";
            EXPECT_EQ(p[-4 + 2], 0x10000000u);
            EXPECT_EQ(p[-4 + 3], 0x5000000Du);
            // Four loops of three registers, drawn as a triangle strip. The register list 0x512
            // reads from its low digit: ST, RGBAQ, XYZ2.
            EXPECT_EQ(Word64(p), 0x3002400000008004ull);
            EXPECT_EQ(p[2], 0x512u);
            KHVEC centre = Screen(1.0f, 0.5f, depth);
            const float offsets[4][2] = {{-2, 1}, {2, 1}, {-2, -1}, {2, -1}}; // world y is up, screen y down
            for (int i = 0; i < 4; i++) {
                // The tag takes 4 words and a corner 12: ST at c[0], colour at c[4], position at
                // c[8]. Corner 2 therefore starts at word 28.
                const unsigned int *c = p + 4 + 12 * i;
                KHVEC corner = Screen(1.0f + offsets[i][0], 0.5f + offsets[i][1], depth);
                EXPECT_NEAR((int)c[8], corner.x, 2.0) << depth << " corner " << i;
                EXPECT_NEAR((int)c[9], corner.y, 2.0) << depth << " corner " << i;
                EXPECT_NEAR((double)c[10] - centre.z, 500000.0 / (depth * depth), 2.0) << depth;
                const float uv[4][2] = {{0.125f, 0.25f}, {0.5f, 0.25f}, {0.125f, 0.75f}, {0.5f, 0.75f}};
                EXPECT_EQ(c[0], Bits(uv[i][0])) << i;
                EXPECT_EQ(c[1], Bits(uv[i][1])) << i;
                // A constant q: the quad is parallel to the screen, so its texture needs no
                // perspective.
                EXPECT_EQ(c[2], Bits(1.0f));
                EXPECT_EQ(c[4], 10u);
                EXPECT_EQ(c[7], 128u);
            }
        }
    });
}

// Any roll but exactly (0, 1) takes the rotated path: no bias, and corner
// 0 at (-hw, +hh), below the centre on screen.
CONSOLE_TEST(KhRndrFaceOn, AnyOtherRollTakesTheRotatedPathWithoutBias)
{
    InFreshProcess([] {
        StartSprites();
        KHVEC centre = Screen(0, 0, 10);
        // The literal does not round to 1.0f but to a float just below it, so the comparison with
        // (0, 1) fails although the turn is far too small to see.
        KHFACEON sprite = Sprite(0, 0, 10, 0.0f, 0.9999999f);
        KhRndrFaceOn(&sprite, nullptr);
        const unsigned int *p = SpritePacket(khmtl_defaultmtl3d) + 4; // the first corner
        EXPECT_EQ(p[10], (unsigned int)(int)centre.z) << "no bias";
        EXPECT_LT((int)p[8], (int)centre.x) << "corner 0 left";
        EXPECT_GT((int)p[9], (int)centre.y) << "and below";

        sprite = Sprite(0, 0, 10, 1.0f, 0.0f); // a quarter turn
        KhRndrFaceOn(&sprite, nullptr);
        p = SpritePacket(khmtl_defaultmtl3d) + 4;
        // Each reference point supplies one coordinate: corner 0 is expected at the x of the point
        // 1 to the right and the y of the point 2 below.
        KHVEC below = Screen(0, -2, 10), right = Screen(1, 0, 10);
        EXPECT_NEAR((int)p[8], right.x, 2.0) << "(-hw, +hh) turned: hh across";
        EXPECT_NEAR((int)p[9], below.y, 2.0) << "and hw down the screen";
    });
}

// The view-space forms project each corner: ST carries q.
CONSOLE_TEST(KhRndrOldFaceOn, ProjectsEachCornerAndFaceYIgnoresTheRoll)
{
    InFreshProcess([] {
        StartSprites();
        const float offsets[4][2] = {{-2, -1}, {2, -1}, {-2, 1}, {2, 1}};
        for (int form = 0; form < 2; form++) {
            // The second form gets a roll that is not even of unit length (0.25 + 0.64 = 0.89),
            // yet must give the same corners; applying it would turn and shrink the quad.
            KHFACEON sprite = Sprite(1.0f, 0.5f, 10.0f, form ? 0.5f : 0.0f, form ? 0.8f : 1.0f);
            if (form)
                KhRndrFaceY(&sprite, nullptr, nullptr);
            else
                KhRndrOldFaceOn(&sprite, nullptr, nullptr);
            const unsigned int *p = SpritePacket(khmtl_defaultmtl3d);
            // One quadword more than in the screen-space form, because the VIF codes sit in a
            // quadword of their own behind the tag: 1 + 13 = 14.
            EXPECT_EQ(p[-8], 0x10000000u | 14) << "a plain CNT tag";
            EXPECT_EQ(p[-2], 0x10000000u);
            EXPECT_EQ(p[-1], 0x5000000Du);
            EXPECT_EQ(Word64(p), 0x3002400000008004ull);
            for (int i = 0; i < 4; i++) {
                const unsigned int *c = p + 4 + 12 * i;
                KHVEC corner = Screen(1.0f + offsets[i][0], 0.5f + offsets[i][1], 10.0f);
                EXPECT_NEAR((int)c[8], corner.x, 1.0) << form << " " << i;
                EXPECT_NEAR((int)c[9], corner.y, 1.0) << form << " " << i;
                float q;
                memcpy(&q, &c[2], 4);
                // q is 1 / w, here 1 / 10, and s is already multiplied by it: the right edge gives
                // 0.5 * 0.1 = 0.05.
                EXPECT_NEAR(q, 0.1f, 1e-4f);
                float s;
                memcpy(&s, &c[0], 4);
                EXPECT_FLOAT_EQ(s, (i & 1 ? 0.5f : 0.125f) * q);
            }
        }
        KHFACEON outside = Sprite(0, 0, -5);
        unsigned char *free = rndrstream_free;
        KhRndrOldFaceOn(&outside, nullptr, nullptr);
        EXPECT_EQ(rndrstream_free, free);
    });
}
