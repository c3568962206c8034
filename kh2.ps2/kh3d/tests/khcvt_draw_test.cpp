// Converted geometry drawn end to end through the streams, VU1's programs
// and the GS: a converted mesh as lists and strips, skinned strips that
// follow their joints through skin and skincu, face-on sprites after a
// perspective strip, and one uv offset moving tric and trica alike. Frames
// go to PNG files for a person to look at.
#include "kh3d/khcvtgeo.h"
#include "kh3d/khcvtskn.h"
#include "kh3d/tests/gridmesh.h"
#include "kh3d/tests/drawframe.h"
#include "kh3d/tests/gobjtest.h"
#include "khcore/khmem.h"

#include <string>
#include <vector>

// Everything lit by a white ambient alone: lit colours come out as sent.
static void SetFlatLights(void)
{
    const KHVEC none = {0, 1, 0}, black = {0, 0, 0}, white = {1, 1, 1};
    KhRndrSetDirectionalLights(&none, &black, &none, &black, &none, &black);
    KhRndrSetAmbientLight(&white);
}

static void StartFlatScene(void)
{
    StartDrawing();
    SetFlatLights();
}

// Where the camera's screen matrix puts a point, in pixels.
static void ScreenPixel(KHVEC p, int *x, int *y)
{
    KHVEC screen;
    KhCameraTransformScreen(&screen, &p, 1, nullptr);
    *x = (int)(screen.x / 16.0f - (2048 - W / 2));
    *y = (int)(screen.y / 16.0f - (2048 - H / 2));
}

static unsigned int PixelAt(const FRAME &frame, KHVEC p)
{
    int x, y;
    ScreenPixel(p, &x, &y);
    return frame[y * W + x];
}

static KHVTX Corner(float x, float y, float z, float u, float v, unsigned char grey = 0x80)
{
    return {x, y, z, 0, 0, -1, {grey, grey, grey, 0x80}, u, v};
}

// A quad of side 2 facing the camera about (x, y, z), the texture once
// across it, as a list or as one strip.
static KHGEOM *Quad(KHMTL *mtl, float x, float y, float z, bool strip)
{
    KHGEOM *geom = KhGeomCreate();
    KHVTX *vtx = (KHVTX *)KhMemAllocFn(4 * sizeof(KHVTX), "test", __LINE__);
    vtx[0] = Corner(x - 1, y + 1, z, 0, 0);
    vtx[1] = Corner(x + 1, y + 1, z, 1, 0);
    vtx[2] = Corner(x - 1, y - 1, z, 0, 1);
    vtx[3] = Corner(x + 1, y - 1, z, 1, 1);
    geom->vtx = vtx;
    geom->vtx_count = 4;
    geom->mtl = mtl;
    static const unsigned short list[6] = {0, 1, 2, 2, 1, 3}, strips[5] = {4, 0, 1, 2, 3};
    KHPRIM *prim = KhPrimCreate(strip ? 5 : 6, strip ? 6 : 5);
    memcpy(prim->idx, strip ? strips : list, 2 * (size_t)prim->count);
    KhGeomAddPrim(geom, prim);
    return geom;
}

// The texel at (u, v) of a quad of Quad's making.
static KHVEC OnQuad(float x, float y, float z, float u, float v) { return {x - 1 + 2 * u, y + 1 - 2 * v, z}; }

static KHGOBJ *Converted(std::vector<KHGEOM *> geoms)
{
    KHGOBJ *gobj = KhGobjCreate();
    for (KHGEOM *geom : geoms)
        KhGobjAddGeom(gobj, geom);
    KhPs2CreateRenderStream(gobj);
    KhGobjCalcDims(gobj);
    gobj->part_count = 1;
    return gobj;
}

CONSOLE_TEST(ConvertedDrawn, ListsAndStripsDrawTheSameTexturedQuad)
{
    InFreshProcess([] {
        StartFlatScene();
        KHMTL *mtl = CheckerMaterial(0x80FFFFFF, 0x80404040);
        KHGOBJ *gobj = Converted({Quad(mtl, -1.5f, 0, 8, false), Quad(mtl, 1.5f, 0, 8, true)});
        FRAME frame = DrawScene([&] { EXPECT_EQ(KhRndrGScnObj(gobj, &khmtx_identity), 1); });
        WritePng("kh3d-converted-quads.png", frame);
        for (float u : {0.125f, 0.375f, 0.625f, 0.875f})
            for (float v : {0.125f, 0.375f}) {
                unsigned int list = PixelAt(frame, OnQuad(-1.5f, 0, 8, u, v)), strip = PixelAt(frame, OnQuad(1.5f, 0, 8, u, v));
                EXPECT_NE(list, (unsigned int)BACKGROUND) << u << " " << v;
                EXPECT_EQ(list, strip) << u << " " << v;
            }
        EXPECT_NE(PixelAt(frame, OnQuad(-1.5f, 0, 8, 0.125f, 0.125f)), PixelAt(frame, OnQuad(-1.5f, 0, 8, 0.375f, 0.125f)))
            << "the squares alternate";
    });
}

// A band of quads from x = -3 to 3 and y = -0.5 to 0.5 in two rows, its
// columns at x <= 0 on joint 0 and the others on joint 1; red on the left,
// green on the right.
static KHGOBJ *SkinnedBand(KHMTL *mtl)
{
    enum { COLUMNS = 13, ROWS = 3 };
    KHGEOM *geom = KhGeomCreate();
    KHVTX *vtx = (KHVTX *)KhMemAllocFn(COLUMNS * ROWS * sizeof(KHVTX), "test", __LINE__);
    for (int i = 0; i < COLUMNS; i++)
        for (int j = 0; j < ROWS; j++) {
            float x = -3.0f + 0.5f * (float)i;
            vtx[i * ROWS + j] = {x, -0.5f + 0.5f * (float)j, 0, 0, 0, -1, {0, 0, 0, 0xFE}, 0, 0};
            vtx[i * ROWS + j].rgba[x <= 0 ? 0 : 1] = 0xFF;
        }
    geom->vtx = vtx;
    geom->vtx_count = COLUMNS * ROWS;
    geom->mtl = mtl;
    return TwoJointGrid(geom, COLUMNS, ROWS, 7 * ROWS); // columns at x <= 0
}

CONSOLE_TEST(SkinnedDrawn, TurningOneJointMovesOnlyItsVerticesThroughSkinAndSkincu)
{
    InFreshProcess([] {
        StartDrawing();
        InitSkinning(0x40000);
        struct {
            const char *name;
            int lighting, colour;
            KHGOBJ *band;
        } cases[] = {{"skin", 0, 0, nullptr}, {"skincu", 2, 1, nullptr}};
        // Converted as loaders do, while no frame is built: the conversion
        // borrows the stream buffers.
        for (auto &c : cases) {
            KHMTL *mtl = KhMtlCreate(1);
            mtl->attrib.lighting = (unsigned int)c.lighting;
            mtl->attrib.colour = (unsigned int)c.colour;
            mtl->diffuse[0] = mtl->diffuse[1] = mtl->diffuse[2] = 1.0f;
            mtl->alpha = 1.0f;
            KhMtlUpdate(mtl);
            c.band = SkinnedBand(mtl);
            ASSERT_NE(c.band->geom->skin_chain, nullptr) << c.name;
            if (c.colour) {
                EXPECT_GT(totaldupes, 0) << "repeats inside packets";
            }
        }
        KhRndrSwapStreamBuffers(); // as the game does after loading its characters
        SetFlatLights();
        for (const auto &c : cases) {
            KHGOBJ *band = c.band;
            KHMTX placed = khmtx_identity;
            placed.m[3][2] = 6;
            auto draw = [&](float raise) {
                return DrawScene([&] {
                    skinjointmtx = (KHMTX *)KhRndrStreamAlloc(2 * 4);
                    skinjointmtx[0] = skinjointmtx[1] = khmtx_identity;
                    skinjointmtx[1].m[3][1] = raise;
                    EXPECT_EQ(KhRndrGobjSkin(band, &placed, 2, nullptr, nullptr), 1);
                });
            };
            FRAME rest = draw(0);
            DrawScene([] {}); // back to the same field's half-line offset
            FRAME raised = draw(1.5f);
            WritePng(std::string("kh3d-converted-") + c.name + "-rest.png", rest);
            WritePng(std::string("kh3d-converted-") + c.name + "-raised.png", raised);

            const KHVEC right_low = {2.0f, -0.25f, 6}, right_high = {2.0f, 1.25f, 6}, left = {-2.0f, 0, 6};
            EXPECT_NE(PixelAt(rest, right_low), (unsigned int)BACKGROUND) << c.name;
            EXPECT_EQ(PixelAt(rest, right_high), (unsigned int)BACKGROUND) << c.name;
            EXPECT_EQ(PixelAt(raised, right_low), (unsigned int)BACKGROUND) << c.name << ": gone from where it was";
            EXPECT_NE(PixelAt(raised, right_high), (unsigned int)BACKGROUND) << c.name << ": raised with its joint";
            EXPECT_NE(PixelAt(rest, left), (unsigned int)BACKGROUND) << c.name;
            if (c.colour) {
                EXPECT_EQ(PixelAt(rest, left) & 0xFFFFFF, 0x0000FFu) << "red vertices";
                EXPECT_EQ(PixelAt(raised, right_high) & 0xFFFFFF, 0x00FF00u) << "green vertices";
            }
            int x_seam, y;
            ScreenPixel({0, 0, 6}, &x_seam, &y);
            int moved_left = 0;
            for (int py = 0; py < (int)H; py++)
                for (int px = 0; px < x_seam; px++)
                    moved_left += rest[py * W + px] != raised[py * W + px];
            EXPECT_EQ(moved_left, 0) << c.name << ": joint 0's side stays";
        }
    });
}

// The drawn rectangle about (x, y): its left, top, width and height.
static void DrawnBox(const FRAME &frame, int x, int y, int box[4])
{
    int left = x, right = x, top = y, bottom = y;
    while (left > 0 && frame[y * W + left - 1] != BACKGROUND)
        left--;
    while (right < (int)W - 1 && frame[y * W + right + 1] != BACKGROUND)
        right++;
    while (top > 0 && frame[(top - 1) * W + x] != BACKGROUND)
        top--;
    while (bottom < (int)H - 1 && frame[(bottom + 1) * W + x] != BACKGROUND)
        bottom++;
    box[0] = left;
    box[1] = top;
    box[2] = right - left + 1;
    box[3] = bottom - top + 1;
}

// A quad leaning away from the camera, so its texture coordinates carry
// a perspective Q, then two face-on sprites of the same material: the first
// sprite's texels must be its second's.
CONSOLE_TEST(ConvertedDrawn, AFaceOnSpriteAfterAPerspectiveStripKeepsItsTexels)
{
    InFreshProcess([] {
        StartFlatScene();
        KHMTL *mtl = CheckerMaterial(0x80FFFFFF, 0x80404040);
        mtl->attrib.lighting = 2;
        KhMtlUpdate(mtl);
        KHGEOM *leaning = Quad(mtl, 0, -1.2f, 8, false);
        KHVTX *vtx = (KHVTX *)leaning->vtx;
        vtx[0].z = vtx[1].z = 14;
        vtx[2].z = vtx[3].z = 5;
        KHGOBJ *gobj = Converted({leaning});
        static KHFACEONSPRITE sprites[2] = {{{-1.5f, 0.6f, 8}, 0.4f, 0.8f, {0x80, 0x80, 0x80, 0x80}},
                                            {{1.5f, 0.6f, 8}, 0.4f, 0.8f, {0x80, 0x80, 0x80, 0x80}}};
        KHFACEONGEOM *faceon = KhFaceOnGeomCreate();
        faceon->mtl = mtl;
        faceon->sprites = sprites;
        faceon->sprite_count = 2;
        KhGobjAddFaceOnGeom(gobj, faceon);
        KhPs2CreateFaceOn(gobj);
        gobj->bound_max.y = 2;
        FRAME frame = DrawScene([&] { KhRndrGScnObj(gobj, &khmtx_identity); });
        WritePng("kh3d-faceon-after-strip.png", frame);
        int boxes[2][4];
        for (int i = 0; i < 2; i++) {
            int x, y;
            ScreenPixel(sprites[i].pos, &x, &y);
            ASSERT_NE(frame[y * W + x], (unsigned int)BACKGROUND) << "sprite " << i;
            DrawnBox(frame, x, y, boxes[i]);
        }
        EXPECT_NEAR(boxes[0][2], boxes[1][2], 1);
        EXPECT_NEAR(boxes[0][3], boxes[1][3], 1);
        // Texels at the same places, and as many colour changes along a row
        // as four squares give: a sprite stretched by another Q has more.
        auto texel = [&](int i, float u, float v) {
            int x = boxes[i][0] + (int)(u * (float)boxes[i][2]), y = boxes[i][1] + (int)(v * (float)boxes[i][3]);
            return frame[y * W + x];
        };
        for (float u : {0.125f, 0.375f, 0.625f, 0.875f})
            for (float v : {0.125f, 0.375f, 0.625f, 0.875f})
                EXPECT_EQ(texel(0, u, v), texel(1, u, v)) << u << " " << v;
        int changes[2] = {0, 0};
        for (int i = 0; i < 2; i++)
            for (int x = 1; x < boxes[i][2]; x++)
                changes[i] += texel(i, (float)x / (float)boxes[i][2], 0.125f) !=
                              texel(i, (float)(x - 1) / (float)boxes[i][2], 0.125f);
        EXPECT_NEAR(changes[0], changes[1], 2);
        EXPECT_LE(changes[0], 12) << "four squares, their edges filtered";
    });
}

// The same uv offset shifts the texture of a tric quad and a trica quad by
// one square: the row offset for the one, the program's add for the other.
CONSOLE_TEST(ConvertedDrawn, OneUvOffsetMovesTricAndTricaTexturesAlike)
{
    InFreshProcess([] {
        StartFlatScene();
        KHMTL *lit = CheckerMaterial(0x80FFFFFF, 0x80404040), *lit_alpha = CheckerMaterial(0x80FFFFFF, 0x80404040);
        lit_alpha->attrib.lighting = 3;
        for (KHMTL *mtl : {lit, lit_alpha}) {
            mtl->attrib.colour = 1;
            mtl->uvmode = 1;
            KhMtlUpdate(mtl);
        }
        KHGOBJ *gobj = Converted({Quad(lit, -1.5f, 0, 8, false), Quad(lit_alpha, 1.5f, 0, 8, true)});
        auto draw = [&](float offset) {
            for (KHMTL *mtl : {lit, lit_alpha}) {
                mtl->uoff = offset;
                KhMtlUpdate(mtl);
            }
            FRAME frame = DrawScene([&] { KhRndrGScnObj(gobj, &khmtx_identity); });
            DrawScene([] {});
            return frame;
        };
        FRAME still = draw(0), moved = draw(0.25f);
        WritePng("kh3d-uv-offset.png", moved);
        for (float x : {-1.5f, 1.5f})
            for (float u : {0.125f, 0.375f, 0.625f}) {
                unsigned int shifted = PixelAt(moved, OnQuad(x, 0, 8, u, 0.125f));
                EXPECT_NE(shifted, (unsigned int)BACKGROUND);
                EXPECT_EQ(shifted, PixelAt(still, OnQuad(x, 0, 8, u + 0.25f, 0.125f))) << x << " " << u;
                EXPECT_NE(shifted, PixelAt(still, OnQuad(x, 0, 8, u, 0.125f))) << x << " " << u;
            }
    });
}
