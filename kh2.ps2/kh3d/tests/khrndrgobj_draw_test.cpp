// Objects drawn end to end, through the streams, VU1's renderers and the
// GS: a lit, textured cube clipped at the screen's edge and drawn alike
// with clipping on and off, camera-facing sprites at their projected size,
// and a skinned object following its joint palette. Frames go to PNG files
// for a person to look at.
#include "kh3d/tests/drawframe.h"
#include "kh3d/tests/gobjpackets.h"
#include "kh3d/tests/gobjtest.h"

#include <string>

static unsigned int Channel(unsigned int pixel, int shift) { return pixel >> shift & 0xFF; }

// Light from the viewer and from the left, a little ambient.
static void SetLights(void)
{
    const KHVEC towards = {0, 0, -1}, right = {1, 0, 0}, none = {0, 1, 0};
    const KHVEC white = {0.75f, 0.75f, 0.75f}, half = {0.4f, 0.4f, 0.4f}, black = {0, 0, 0};
    const KHVEC ambient = {0.15f, 0.15f, 0.15f};
    KhRndrSetDirectionalLights(&towards, &white, &right, &half, &none, &black);
    KhRndrSetAmbientLight(&ambient);
}

// White and grey squares.
static KHMTL *TexturedMaterial(void) { return CheckerMaterial(0x80FFFFFF, 0x80808080); }

// A cube of side 2 about its origin, a face of two triangles per side, the
// texture once across each face.
struct CUBE {
    KHGEOM geom = {};
    KHGOBJ part = {};
    explicit CUBE(KHMTL *mtl)
    {
        std::vector<MODELVTX> vertices;
        std::vector<int> indices;
        const float corners[4][2] = {{-1, -1}, {1, -1}, {-1, 1}, {1, 1}};
        for (int axis = 0; axis < 3; axis++)
            for (float side : {-1.0f, 1.0f}) {
                int first = (int)vertices.size();
                for (const auto &c : corners) {
                    float p[3], n[3] = {0, 0, 0};
                    p[axis] = side;
                    p[(axis + 1) % 3] = c[0];
                    p[(axis + 2) % 3] = c[1];
                    n[axis] = side;
                    vertices.push_back({p[0], p[1], p[2], n[0], n[1], n[2], {0, 0, 0, 128}, (c[0] + 1) / 2,
                                        (c[1] + 1) / 2});
                }
                indices.insert(indices.end(), {first, first + 1, first + 2, first + 2, first + 1, first + 3});
            }
        geom.mtl = mtl;
        geom.packet = TriangleListPacket(vertices, indices);
        part = Part({0, 0, 0}, 1, &geom);
        part.part_count = 1;
    }
};

static KHMTX Placed(float x, float y, float z)
{
    KHMTX m;
    const KHANGVEC turn = {0x0C00, 0x1400, 0};
    KhMtxSetRotateXYZ(&m, &turn);
    m.m[3][0] = x;
    m.m[3][1] = y;
    m.m[3][2] = z;
    return m;
}

static void StartLitScene(void)
{
    StartDrawing();
    SetLights();
}

CONSOLE_TEST(KhRndrGScnObjDrawn, ClipsACubeAtTheScreenEdge)
{
    InFreshProcess([] {
        StartLitScene();
        CUBE cube(TexturedMaterial());
        KHMTX placed = Placed(1.3f, 0, 1.2f);
        int result = 0;
        FRAME frame = DrawScene([&] { result = KhRndrGScnObj(&cube.part, &placed); });
        WritePng("kh3d-cube-at-edge.png", frame);
        EXPECT_EQ(result, 2) << "the cube reaches through the near plane";
        int edge_rows = 0;
        for (unsigned int y = 0; y < H; y++)
            edge_rows += frame[y * W + W - 1] != BACKGROUND;
        EXPECT_GT(edge_rows, 40) << "drawn up to the last column";
        for (unsigned int y = 0; y < H; y++)
            for (unsigned int x = 0; x < W / 3; x++)
                ASSERT_EQ(frame[y * W + x], (unsigned int)BACKGROUND) << x << ", " << y << ": nothing wraps round";
        unsigned int centre = frame[(H / 2) * W + W - 40];
        EXPECT_NE(centre, (unsigned int)BACKGROUND);
        EXPECT_GT(Channel(centre, 0), 0x20u) << "lit";
    });
}

CONSOLE_TEST(KhRndrGScnObjDrawn, DrawsACubeInsideTheViewAlikeWithClippingOnAndOff)
{
    InFreshProcess([] {
        StartLitScene();
        CUBE cube(TexturedMaterial());
        KHMTX placed = Placed(-0.5f, 0.2f, 6);
        int unclipped = 0, clipped = 0;
        FRAME plain = DrawScene([&] { unclipped = KhRndrGScnObj(&cube.part, &placed); });
        DrawScene([] {}); // back to the same field's half-line offset
        cube.part.bound_max.x = 1000; // the same cube, tested as reaching past the view
        FRAME clipping = DrawScene([&] { clipped = KhRndrGScnObj(&cube.part, &placed); });
        WritePng("kh3d-cube-inside.png", clipping);
        ASSERT_EQ(unclipped, 1);
        ASSERT_EQ(clipped, 2);
        int drawn = 0, different = 0;
        for (unsigned int i = 0; i < W * H; i++) {
            drawn += plain[i] != BACKGROUND;
            different += plain[i] != clipping[i];
        }
        EXPECT_GT(drawn, 2000);
        EXPECT_EQ(different, 0);
    });
}

// Width in pixels of the run of non-background pixels through (x, y).
static int RunWidth(const FRAME &frame, int x, int y)
{
    int left = x, right = x;
    while (left > 0 && frame[y * W + left - 1] != BACKGROUND)
        left--;
    while (right < W - 1 && frame[y * W + right + 1] != BACKGROUND)
        right++;
    return frame[y * W + x] == BACKGROUND ? 0 : right - left + 1;
}

static int RunHeight(const FRAME &frame, int x, int y)
{
    int top = y, bottom = y;
    while (top > 0 && frame[(top - 1) * W + x] != BACKGROUND)
        top--;
    while (bottom < H - 1 && frame[(bottom + 1) * W + x] != BACKGROUND)
        bottom++;
    return frame[y * W + x] == BACKGROUND ? 0 : bottom - top + 1;
}

// Where the camera's screen matrix puts a point, in pixels from the
// screen's top left.
static void ScreenPixel(KHVEC p, float *x, float *y)
{
    KHVEC screen;
    KhCameraTransformScreen(&screen, &p, 1, nullptr);
    *x = screen.x / 16.0f - (2048 - W / 2);
    *y = screen.y / 16.0f - (2048 - H / 2);
}

CONSOLE_TEST(KhRndrGScnObjDrawn, FacesSpritesToTheCameraAtTheirProjectedSize)
{
    InFreshProcess([] {
        StartDrawing();
        KHMTL *mtl = KhMtlCreate(1);
        mtl->attrib.lighting = 2;
        KhMtlUpdate(mtl);
        const std::vector<SPRITE> near = {{-1.5f, 0.5f, 5, 0.4f, 0.4f, {255, 0, 0, 128}}},
                                  far = {{-1.0f, -0.5f, 10, 0.4f, 0.4f, {255, 0, 0, 128}}},
                                  upright = {{1.5f, 0, 6, 0.8f, 1.2f, {0, 255, 0, 128}}};
        KHFACEONGEOM sprites[3] = {};
        sprites[0].packet = SpritePacket(near, false);
        sprites[1].packet = SpritePacket(far, false);
        sprites[2].packet = SpritePacket(upright, true);
        for (int i = 0; i < 3; i++) {
            sprites[i].mtl = mtl;
            sprites[i].next = i < 2 ? &sprites[i + 1] : nullptr;
        }
        KHGOBJ part = Part({0, 0, 8}, 4, nullptr, sprites);
        part.part_count = 1;
        FRAME frame = DrawScene([&] {
            FaceYDirStream(0); // face-Y sprites turn to face along z
            KhRndrGScnObj(&part, &khmtx_identity);
        });
        WritePng("kh3d-sprites.png", frame);

        struct {
            const char *name;
            KHVEC centre;
            float half_w, half_h; // screen units times w
        } faceon[] = {
            {"near", {-1.5f, 0.5f, 5}, 0.4f * 1960.0f * 640.0f / 256.0f, 0.4f * 2300.0f},
            {"far", {-1.0f, -0.5f, 10}, 0.4f * 1960.0f * 640.0f / 256.0f, 0.4f * 2300.0f},
        };
        for (const auto &s : faceon) {
            float x, y;
            ScreenPixel(s.centre, &x, &y);
            float w = s.centre.z; // the screen matrix's w is the distance along the view
            EXPECT_NEAR(RunWidth(frame, (int)x, (int)y), 2 * s.half_w / 16.0f / w, 2.0) << s.name;
            EXPECT_NEAR(RunHeight(frame, (int)x, (int)y), 2 * s.half_h / 16.0f / w, 2.0) << s.name;
            EXPECT_EQ(Channel(frame[(int)y * W + (int)x], 0), 255u) << s.name;
        }

        // Upright: as wide as the sprite's width seen face on, as high as its height.
        float left, right, top, bottom, x, y;
        ScreenPixel({1.5f - 0.4f, 0, 6}, &left, &y);
        ScreenPixel({1.5f + 0.4f, 0, 6}, &right, &y);
        ScreenPixel({1.5f, 0.6f, 6}, &x, &top);
        ScreenPixel({1.5f, -0.6f, 6}, &x, &bottom);
        ScreenPixel({1.5f, 0, 6}, &x, &y);
        EXPECT_NEAR(RunWidth(frame, (int)x, (int)y), right - left, 2.0);
        EXPECT_NEAR(RunHeight(frame, (int)x, (int)y), std::fabs(bottom - top), 2.0);
        EXPECT_EQ(Channel(frame[(int)y * W + (int)x], 8), 255u);
    });
}

// Two triangles side by side, the left one on joint 0, the right one on
// joint 1, drawn with joint 1 at rest and then raised.
CONSOLE_TEST(KhRndrGobjSkinDrawn, FollowsItsJointPalette)
{
    InFreshProcess([] {
        StartDrawing();
        const KHVEC black = {0, 0, 0}, up = {0, 1, 0}, white = {1, 1, 1};
        KhRndrSetDirectionalLights(&up, &black, &up, &black, &up, &black);
        KhRndrSetAmbientLight(&white);
        KHMTL *mtl = KhMtlCreate(1);
        mtl->attrib.lighting = 3;
        mtl->attrib.colour = 1;
        KhMtlUpdate(mtl);
        auto corner = [](float x, float y, float r, float g, unsigned int joint) {
            return SKINVTX{x, y, 0, {r, g, 0, 128}, {{1.0f, joint}}};
        };
        const std::vector<SKINVTX> vertices = {
            corner(-1.5f, -0.5f, 255, 0, 0), corner(-0.5f, -0.5f, 255, 0, 0), corner(-1.0f, 0.5f, 255, 0, 0),
            corner(0.5f, -0.5f, 0, 255, 1),  corner(1.5f, -0.5f, 0, 255, 1),  corner(1.0f, 0.5f, 0, 255, 1),
        };
        KHGEOM geom = {};
        geom.mtl = mtl;
        geom.skin_chain = SkinChain({0, 1}, vertices);
        KHGOBJ gobj = Part({0, 0, 0}, 2, &geom);
        KHMTX placed = khmtx_identity;
        placed.m[3][2] = 5;
        auto draw = [&](float raise) {
            return DrawScene([&] {
                skinjointmtx = (KHMTX *)KhRndrStreamAlloc(2 * 4);
                skinjointmtx[0] = skinjointmtx[1] = khmtx_identity;
                skinjointmtx[1].m[3][1] = raise;
                EXPECT_EQ(KhRndrGobjSkin(&gobj, &placed, 2, nullptr, nullptr), 1);
            });
        };
        FRAME rest = draw(0);
        DrawScene([] {}); // back to the same field's half-line offset
        FRAME raised = draw(0.6f);
        WritePng("kh3d-skin-rest.png", rest);
        WritePng("kh3d-skin-raised.png", raised);

        float x, y_low, y_high, left_x, left_y;
        ScreenPixel({1.0f, -0.4f, 5}, &x, &y_low);
        ScreenPixel({1.0f, 0.9f, 5}, &x, &y_high);
        ScreenPixel({-1.0f, 0, 5}, &left_x, &left_y);
        auto at = [](const FRAME &f, float px, float py) { return f[(int)py * W + (int)px]; };
        EXPECT_EQ(Channel(at(rest, x, y_low), 8), 255u) << "joint 1's triangle at rest";
        EXPECT_EQ(at(rest, x, y_high), (unsigned int)BACKGROUND);
        EXPECT_EQ(at(raised, x, y_low), (unsigned int)BACKGROUND) << "gone from where it was";
        EXPECT_EQ(Channel(at(raised, x, y_high), 8), 255u) << "raised with its joint";
        EXPECT_EQ(Channel(at(rest, left_x, left_y), 0), 255u);
        int moved_left = 0;
        for (unsigned int y = 0; y < H; y++)
            for (unsigned int px = 0; px < W / 2; px++)
                moved_left += rest[y * W + px] != raised[y * W + px];
        EXPECT_EQ(moved_left, 0) << "joint 0's triangle stays";
    });
}
