// The light pool and its three directional slots; the light-effect surfaces
// and materials, created once per world and laid over temporary VRAM each
// frame, with the depth images the spot and fog passes read.
#include "kh3d/khlight.h"

#include "kh3d/khlighthaze.h"
#include "kh3d/khmtl.h"
#include "kh3d/khrndr.h"
#include "kh3d/khrndrfx.h"
#include "kh3d/khstream.h"
#include "kh3d/khtex.h"
#include "khps2/ps2video.h"

// Fixed pool; a light is in use while its used flag is set, and pointers to entries stay valid
// throughout.
KHLIGHT lights[KHLIGHT_POOL];
// Direction and colour of each slot, as handed to KhRndrSetDirectionalLights. A black colour means
// the slot adds no light.
KHVEC ldirs[KHLIGHT_SLOTS], lcols[KHLIGHT_SLOTS];
// The light holding each slot, or null. A pool light without a slot has no effect on the
// directional lighting.
KHLIGHT *assignment[KHLIGHT_SLOTS];
// Value of update_count when the slot was last written; the smallest marks the slot to give away.
int assignment_age[KHLIGHT_SLOTS];
int update_count;

// Texture handles, index for index with the materials in KhLgtSurf. Entry 10 gets a material but
// no texture.
int KhLgtHSurf[16];
KHMTL *KhLgtSurf[16];
int KhLgtHLightMat[24];
KHMTL *KhLgtLightMat[24];
int KhLgtHFogMat[3];
KHMTL *KhLgtFogMat[3];
KHMTL *KhLightZMat, *KhLgtGreyMat, *KhLgtGreyNZMat, *KhLightZBufMat, *KhLightAddMat, *KhLightAddMat2, *KhLgtBackBuff,
    *KhLgtBackAlphaBuff;

// Must run before any light is created, since it gives each pool entry its index and marks it
// free.
void KhLightInit(void)
{
    for (int s = 0; s < KHLIGHT_SLOTS; s++) {
        lcols[s] = {0, 0, 0};
        assignment[s] = nullptr;
        assignment_age[s] = 0;
    }
    for (int i = 0; i < KHLIGHT_POOL; i++) {
        lights[i].index = i;
        lights[i].used = 0;
    }
    update_count = 0;
    KhLightSpotCnt = 0;
    KhLightHazePolyCnt = 0;
    KhLightHazePolymtl = nullptr;
}

void KhLightClose(void) {}

// Takes the first free entry, or returns null when the pool is full. Only the used flag is set;
// the caller fills in mtx and colour before KhLightUpdate.
KHLIGHT *KhLightCreate(void)
{
    for (KHLIGHT &light : lights)
        if (!light.used) {
            light.used = 1;
            return &light;
        }
    return nullptr;
}

// Also gives up the slot the light held and blackens it, so that no slot keeps pointing at a freed
// entry.
void KhLightDestroy(KHLIGHT *light)
{
    light->used = 0;
    for (int s = 0; s < KHLIGHT_SLOTS; s++)
        if (assignment[s] == light) {
            assignment[s] = nullptr;
            lcols[s] = {0, 0, 0};
        }
}

KHLIGHT *KhLightGetLight(int index) { return &lights[index]; }

// Gives the light a slot and refreshes it. A light that already has one keeps it; otherwise it
// takes the least recently updated slot, pushing out its holder. With ages 7, 5, 6 a new light
// gets slot 1 and age 8.
void KhLightUpdate(KHLIGHT *light)
{
    int slot = -1, oldest = 0;
    for (int s = 0; s < KHLIGHT_SLOTS && slot < 0; s++) {
        // The strict comparison lets the lowest slot win a tie, so after KhLightInit the first
        // three lights take slots 0, 1 and 2 in turn.
        if (assignment[s] == light)
            slot = s;
        else if (assignment_age[s] < assignment_age[oldest])
            oldest = s;
    }
    if (slot < 0)
        slot = oldest;
    // A light shines down its own negative z axis; only the rotation of its matrix counts for the
    // direction.
    const KHVEC forward = {0, 0, -1};
    KhVecMtxRotate(&ldirs[slot], &forward, &light->mtx);
    lcols[slot] = {light->colour[0], light->colour[1], light->colour[2]};
    assignment_age[slot] = ++update_count;
    assignment[slot] = light;
    // All three slots are passed on each time, not just the changed one.
    KhRndrSetDirectionalLights(&ldirs[0], &lcols[0], &ldirs[1], &lcols[1], &ldirs[2], &lcols[2]);
}

// The negative values are markers: SCREEN is swapped for the real size in CreateSurface, while the
// TARGET values go through as texture ids for the back buffer and the z buffer.
enum {
    KIND_VIEW8 = 7, KIND_COLOUR32 = 12, KIND_COLOUR24 = 13, KIND_DEPTH24 = 16,
    SCREEN = -1, // the render size
    ALPHA_NONE = 0, ALPHA_BLEND = 1, ALPHA_ADD = 2, ALPHA_SUBTRACT = 3,
    POINT = 0, BILINEAR = 1,
    ZMODE_TEST = 1, ZMODE_NEITHER = 3,
    AFAIL_FB_ONLY = 1, LIGHTING_UNLIT = 2,
    TARGET_BACK = -1, TARGET_ZBUFFER = -2,
};

enum Palette { NO_PALETTE, GREY_WITH_ALPHA, GREY_ALPHA_128 };
// Chooses the diffuse colour, the colour attribute and the sort key together in CreateMaterial.
enum Look { TEXTURED, ADD, GREY };

// One table row: count materials (and textures, when kind is set) stored
// from the given globals on.
typedef struct SurfaceRow {
    // First of count consecutive globals; texture runs in parallel with it.
    KHMTL **material;
    int *texture;  // created here; null: fixed_texture
    int fixed_texture;
    int kind, width, height;
    Palette palette;
    int alpha, filter, zmode;
    Look look;
    // repeat turns off clamping on both axes; flat turns off Gouraud shading.
    bool repeat, flat;
    int count;
} SurfaceRow;

// Rows are worked through from top to bottom, which is not index order: KhLgtSurf[14] is made
// before KhLgtSurf[12]. The three rows of eight fill all 24 KhLgtLightMat entries.
static const SurfaceRow surface_rows[] = {
    {&KhLgtSurf[1], &KhLgtHSurf[1], 0, KIND_DEPTH24, SCREEN, SCREEN, NO_PALETTE, ALPHA_NONE, POINT, ZMODE_NEITHER, TEXTURED, false, false, 1},
    {&KhLgtSurf[2], &KhLgtHSurf[2], 0, KIND_COLOUR24, SCREEN, SCREEN, NO_PALETTE, ALPHA_SUBTRACT, BILINEAR, ZMODE_NEITHER, TEXTURED, false, false, 1},
    {&KhLgtSurf[3], &KhLgtHSurf[3], 0, KIND_COLOUR32, SCREEN, SCREEN, NO_PALETTE, ALPHA_NONE, POINT, ZMODE_NEITHER, TEXTURED, false, false, 1},
    {&KhLgtSurf[4], &KhLgtHSurf[4], 0, KIND_COLOUR32, SCREEN, SCREEN, NO_PALETTE, ALPHA_NONE, POINT, ZMODE_NEITHER, TEXTURED, false, false, 1},
    {&KhLgtSurf[5], &KhLgtHSurf[5], 0, KIND_COLOUR24, SCREEN, SCREEN, NO_PALETTE, ALPHA_NONE, POINT, ZMODE_NEITHER, TEXTURED, false, false, 1},
    {&KhLgtSurf[6], &KhLgtHSurf[6], 0, KIND_VIEW8, 640, 896, GREY_WITH_ALPHA, ALPHA_NONE, POINT, ZMODE_NEITHER, TEXTURED, false, false, 1},
    {&KhLgtSurf[7], &KhLgtHSurf[7], 0, KIND_COLOUR32, SCREEN, SCREEN, NO_PALETTE, ALPHA_NONE, POINT, ZMODE_NEITHER, TEXTURED, false, false, 1},
    {&KhLgtSurf[8], &KhLgtHSurf[8], 0, KIND_COLOUR32, SCREEN, SCREEN, NO_PALETTE, ALPHA_NONE, POINT, ZMODE_NEITHER, TEXTURED, false, false, 1},
    {&KhLgtSurf[9], &KhLgtHSurf[9], 0, KIND_COLOUR32, SCREEN, SCREEN, NO_PALETTE, ALPHA_ADD, POINT, ZMODE_TEST, TEXTURED, false, false, 1},
    {&KhLgtSurf[10], nullptr, 0, 0, 0, 0, NO_PALETTE, ALPHA_NONE, POINT, ZMODE_NEITHER, GREY, false, false, 1},
    {&KhLgtSurf[11], &KhLgtHSurf[11], 0, KIND_COLOUR32, SCREEN, SCREEN, NO_PALETTE, ALPHA_NONE, POINT, ZMODE_TEST, TEXTURED, false, false, 1},
    {&KhLgtSurf[13], &KhLgtHSurf[13], 0, KIND_VIEW8, 640, 896, GREY_WITH_ALPHA, ALPHA_ADD, POINT, ZMODE_NEITHER, TEXTURED, false, false, 1},
    {&KhLightZMat, nullptr, TARGET_ZBUFFER, 0, 0, 0, NO_PALETTE, ALPHA_NONE, POINT, ZMODE_NEITHER, TEXTURED, false, false, 1},
    {&KhLgtSurf[14], &KhLgtHSurf[14], 0, KIND_VIEW8, 640, 896, GREY_ALPHA_128, ALPHA_ADD, POINT, ZMODE_NEITHER, TEXTURED, false, false, 1},
    {&KhLgtSurf[12], &KhLgtHSurf[12], 0, KIND_COLOUR32, 640, 224, NO_PALETTE, ALPHA_BLEND, POINT, ZMODE_TEST, TEXTURED, false, false, 1},
    {&KhLgtSurf[15], &KhLgtHSurf[15], 0, KIND_COLOUR32, 640, 224, NO_PALETTE, ALPHA_NONE, POINT, ZMODE_TEST, TEXTURED, false, false, 1},
    {&KhLgtFogMat[1], &KhLgtHFogMat[1], 0, KIND_VIEW8, 640, 896, NO_PALETTE, ALPHA_NONE, POINT, ZMODE_NEITHER, TEXTURED, false, false, 1},
    {&KhLgtFogMat[0], &KhLgtHFogMat[0], 0, KIND_VIEW8, 640, 896, NO_PALETTE, ALPHA_ADD, POINT, ZMODE_NEITHER, TEXTURED, false, false, 1},
    {&KhLgtFogMat[2], &KhLgtHFogMat[2], 0, KIND_VIEW8, 640, 896, NO_PALETTE, ALPHA_ADD, POINT, ZMODE_NEITHER, TEXTURED, false, false, 1},
    {&KhLgtLightMat[0], &KhLgtHLightMat[0], 0, KIND_VIEW8, 640, 896, NO_PALETTE, ALPHA_ADD, POINT, ZMODE_NEITHER, TEXTURED, false, false, 8},
    {&KhLgtLightMat[8], &KhLgtHLightMat[8], 0, KIND_VIEW8, 640, 896, NO_PALETTE, ALPHA_NONE, POINT, ZMODE_NEITHER, TEXTURED, false, false, 8},
    {&KhLgtLightMat[16], &KhLgtHLightMat[16], 0, KIND_VIEW8, 640, 896, NO_PALETTE, ALPHA_ADD, POINT, ZMODE_NEITHER, TEXTURED, false, false, 8},
    {&KhLgtGreyMat, nullptr, 0, 0, 0, 0, NO_PALETTE, ALPHA_NONE, POINT, ZMODE_TEST, GREY, false, false, 1},
    {&KhLgtGreyNZMat, nullptr, 0, 0, 0, 0, NO_PALETTE, ALPHA_NONE, POINT, ZMODE_NEITHER, GREY, false, false, 1},
    {&KhLightZBufMat, nullptr, TARGET_ZBUFFER, 0, 0, 0, NO_PALETTE, ALPHA_NONE, POINT, ZMODE_NEITHER, TEXTURED, true, false, 1},
    {&KhLightAddMat, nullptr, 0, 0, 0, 0, NO_PALETTE, ALPHA_ADD, BILINEAR, ZMODE_TEST, ADD, false, false, 1},
    {&KhLightAddMat2, nullptr, 0, 0, 0, 0, NO_PALETTE, ALPHA_ADD, BILINEAR, ZMODE_TEST, ADD, false, true, 1},
    {&KhLgtBackBuff, nullptr, TARGET_BACK, 0, 0, 0, NO_PALETTE, ALPHA_NONE, BILINEAR, ZMODE_NEITHER, TEXTURED, true, false, 1},
    {&KhLgtBackAlphaBuff, nullptr, TARGET_BACK, 0, 0, 0, NO_PALETTE, ALPHA_BLEND, BILINEAR, ZMODE_TEST, TEXTURED, true, false, 1},
};

static int CreateSurface(const SurfaceRow *row)
{
    KHTEX desc = {};
    desc.type = row->kind;
    // Each axis is resolved on its own; the rest of the description stays zero.
    desc.width = row->width == SCREEN ? PS2_REZ_W : row->width;
    desc.height = row->height == SCREEN ? PS2_REZ_H : row->height;
    return KhTexCreate(&desc);
}

// Builds one single-layer material from its row. The texture may be a created handle, a TARGET
// marker or 0 for none.
static KHMTL *CreateMaterial(const SurfaceRow *row, int texture)
{
    KHMTL *mtl = KhMtlCreate(1);
    bool grey = row->look == GREY;
    float diffuse = grey ? 0.0f : 1.0f;
    for (float &c : mtl->diffuse)
        c = diffuse;
    mtl->attrib.alpha = (unsigned int)row->alpha;
    mtl->attrib.filter = (unsigned int)row->filter;
    mtl->attrib.utc = mtl->attrib.vtc = row->repeat ? 0 : 1;
    mtl->attrib.reserved_a = grey ? 0 : 2;
    mtl->attrib.zmode = (unsigned int)row->zmode;
    mtl->attrib.lighting = LIGHTING_UNLIT;
    mtl->attrib.colour = row->look != ADD;
    mtl->alpha = grey ? 1.0f : 0.999f;
    // On the GS, a pixel that fails the alpha test under this mode still writes colour but leaves
    // the z buffer alone.
    mtl->attrib2.afail = AFAIL_FB_ONLY;
    if (row->flat)
        mtl->attrib2.gouraud = 0;
    mtl->tid = texture;
    // Grey gets 32767, additive 256 and textured 128.
    mtl->sortkey = grey ? 32767 : row->look == ADD ? 256 : 128;
    // Comes last, once all the fields it may depend on are filled in.
    KhMtlUpdate(mtl);
    return mtl;
}

// Entry 64 becomes 0x40404040 with GREY_WITH_ALPHA, so alpha follows the grey level, and
// 0x80404040 otherwise, with alpha fixed at 0x80, which the GS treats as 1.0.
static void SetRampPalette(int texture, Palette palette)
{
    unsigned int ramp[256];
    for (unsigned int i = 0; i < 256; i++)
        ramp[i] = palette == GREY_WITH_ALPHA ? i * 0x01010101u : 0x80000000u + i * 0x010101u;
    KhTexPalChange(texture, ramp);
}

// Walks the table; a row with count 8 makes eight separate surfaces and materials with the same
// settings. The texture has to exist before its material and its palette can refer to it.
void KhLightMatInit(void)
{
    for (const SurfaceRow &row : surface_rows)
        for (int k = 0; k < row.count; k++) {
            int texture = row.fixed_texture;
            if (row.texture)
                texture = row.texture[k] = CreateSurface(&row);
            row.material[k] = CreateMaterial(&row, texture);
            if (row.palette != NO_PALETTE)
                SetRampPalette(texture, row.palette);
        }
}

// rndrstream_3d_u as the stream of the depth rectangles that follow, with
// nothing assumed about what it selected before.
void KhLightOpenRectStream(KHMTL *material)
{
    // Redirects the global stream pointer, so the rectangles that follow land here. Each call
    // needs a KhLightCloseRectStream before the scene is ended.
    rndrstream_3d = rndrstream_3d_u;
    rndrstream_3d->mtl = nullptr;
    rndrstream_3d->tid = 0;
    KhRndrStreamLink(rndrstream_3d);
    KhRndrStreamSetMisc(rndrstream_3d);
    KhRndrStreamAddMtl(rndrstream_3d, material);
}

void KhLightCloseRectStream(void) { KhRndrStreamClose(rndrstream_3d); }

// The z buffer's 640 columns, 64 texels a strip, squeezed 2.5 to 1 into
// the left 256 pixels: the GS texture cache works on 64-texel columns.
static void CopyDepth(void)
{
    // If the scene cannot be opened nothing is drawn, and KhRndrEndSceneEx must not be called
    // either.
    if (!KhRndrBeginSceneEx(KhLgtHSurf[1], TARGET_ZBUFFER, 0))
        return;
    KhLightOpenRectStream(KhLightZMat);
    for (int i = 0; i < 10; i++) {
        // Positions are in sixteenths of a pixel, so 4096 is 256 pixels. Strip 3 runs from 1228 to
        // 1638; taking the width from two rounded edges leaves no gaps or overlaps between strips.
        int x = 4096 * i / 10, next = 4096 * (i + 1) / 10;
        // The 8 shifts the strip by half a pixel. Strip 0 samples texels 0.5 to 63.5, and this
        // half-texel inset keeps each strip inside its own 64-texel column.
        KhRndrRectUV3di(x - 8, 0, next - x, 3576, 0x80808080, 0, (64.0f * i + 0.5f) / 1024.0f, 0.0f,
                        (64.0f * i + 63.5f) / 1024.0f, 0.875f);
    }
    KhLightCloseRectStream();
    KhRndrEndSceneEx(0);
}

// The copied depth read as 24-bit depth, written back as colour at
// column 320 of the same area, so its bytes can be picked as colours.
static void DepthToColour(void)
{
    if (!KhRndrBeginSceneEx(KhLgtHSurf[8], KhLgtHSurf[8], 0))
        return;
    KhLightOpenRectStream(KhLgtSurf[1]);
    // Reads columns 0 to 255, which CopyDepth filled, and writes 64-pixel steps from column 320
    // (5120 / 16) on. Source and target share memory but their columns do not overlap.
    for (int i = 0; i < 4; i++)
        KhRndrRectUV3di(5120 + 1024 * i, 0, 1016, 3576, 0x80808080, 0, (64.0f * i + 0.5f) / 1024.0f, 0.0f,
                        (64.0f * i + 63.5f) / 1024.0f, 0.875f);
    KhLightCloseRectStream();
    KhRndrEndSceneEx(0);
}

// Order matters throughout: assign the three base areas, copy the depth, lay the other surfaces
// over the bases, then run the passes that read through those views.
void KhLightFxSetup(void)
{
    KhTexFlushTemp();
    // Surfaces 1, 2 and 4 own the temporary areas; the others used here borrow one of them.
    KhTexAssignTempAddr(KhLgtHSurf[1]);
    KhTexAssignTempAddr(KhLgtHSurf[2]);
    KhTexAssignTempAddr(KhLgtHSurf[4]);
    // Stays 0 for all the passes below and goes back to 1 at the end, even if a scene fails to
    // open.
    txupload_on = 0;
    CopyDepth();
    // Pairs of view and base: {8, 1} puts surface 8 at the address of surface 1, so the same
    // memory can be read in another format. The bases must have their addresses by now.
    static const int views[][2] = {{5, 4}, {6, 1}, {8, 1}, {7, 2}, {9, 4}, {11, 2}, {13, 1}, {14, 2}, {15, 4}, {12, 4}};
    for (const auto &view : views)
        KhTexCloneTempAddr(KhLgtHSurf[view[0]], KhLgtHSurf[view[1]]);
    // Needs the views: it draws into surface 8 while reading surface 1, which only now share
    // memory.
    DepthToColour();
    // Surface 7 lies over area 2, while the material reads area 1 through the 8-bit view 13. It
    // runs after DepthToColour so that the view includes the colour copy.
    if (KhRndrBeginSceneEx(KhLgtHSurf[7], KhLgtHSurf[1], 0)) {
        KhRndrFxCode(0x304, nullptr, nullptr, KhLgtSurf[13]);
        KhRndrEndSceneEx(0);
    }
    txupload_on = 1;
}
