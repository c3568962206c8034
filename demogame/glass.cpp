// Glass and environment materials. Passes go at the end of a material's
// chain, so the object drawing draws the geometry again with each. The
// glass program samples the frame copied into glass_rt at each vertex.
#include "demogame/glass.h"

#include "demogame/creature.h"
#include "demogame/creature_draw.h"
#include "demogame/game.h"
#include "demogame/gamevu.h"
#include "gamelib/steptime.h"
#include "kh3d/khcamera.h"
#include "kh3d/khmtl.h"
#include "kh3d/khrndr.h"
#include "kh3d/khtex.h"
#include "khcore/kherror.h"
#include "khcore/khmem.h"
#include "khps2/ps2video.h"

static const char glass_path[] = "glass";

enum {
    TEX_RENDER_TARGET_24 = 13,
    SORTKEY_SCENE_GLASS = 200, SORTKEY_ENVIRO = 32752, SORTKEY_GLASS = 32766, SORTKEY_PASS = 32767,
    BLEND_NONE = 0, BLEND = 1, BLEND_ADD = 2,
    ZMODE_TEST_ONLY = 1, ZMODE_NEITHER = 3,
    LIGHTING_UVXFORM = 1, LIGHTING_UNLIT = 2,
    CLAMP = 1,
};

int spectid, envtid;
KHMTL *glass_mtl, *glass_spec_mtl, *glass_copy_mtl;
int glass_rt;
float glassu1, glassv1;
float glass_mix, glass_col_mix;
int glass_enabled, glass_col_enabled;
float glass_col[2][3] = {{1.0f, 1.0f, 1.0f}, {0.5f, 0.5f, 0.5f}};
float glass_mix_speed = 1.0f / 60.0f, glass_strength = 0.0625f;

// The texture of a picture, 0 without it; the picture goes once made.
static int LoadTexture(const char *name)
{
    KHTEX *bitmap = KhTexReadBitmap(name);
    if (!bitmap)
        return 0;
    int tid = KhTexCreate(bitmap);
    KhMemFreeFn(bitmap->bits, glass_path, __LINE__);
    KhMemFreeFn(bitmap, glass_path, __LINE__);
    return tid;
}

void InitSpecular(void) { spectid = LoadTexture("stuff\\spectxtf.bmp"); }
void InitEnviro(void) { envtid = LoadTexture("stuff\\envtxt.bmp"); }

static void SetColour(KHMTL *mtl, const float colour[3])
{
    for (int c = 0; c < 3; c++)
        mtl->diffuse[c] = colour[c];
}

static const float white[3] = {1.0f, 1.0f, 1.0f};

// The uv-transform program with the specular block, added on.
static KHMTL *CreateSpecularPass(void)
{
    KHMTL *mtl = KhMtlCreate(1);
    mtl->tid = spectid;
    mtl->alpha = 1.0f;
    mtl->sortkey = SORTKEY_PASS;
    SetColour(mtl, white);
    mtl->attrib.alpha = BLEND_ADD;
    mtl->attrib.lighting = LIGHTING_UVXFORM;
    mtl->attrib.zmode = ZMODE_TEST_ONLY;
    KhMtlUpdate(mtl);
    return mtl;
}

// The program and its strength go into the stream and the state block
// that each update rebuilds.
static void SetGlassProgram(KHMTL *mtl)
{
    mtl->rstream.mpg = vu_load_glass_mpg;
    mtl->uvdata[2] = glass_strength;
}

// Seen through: blended, the copy clamped at its edges, drawn over what
// lies behind without hiding it.
static void SetGlassAttributes(KHMTL *mtl)
{
    mtl->attrib.alpha = BLEND;
    mtl->attrib.uvxform = 1;
    mtl->attrib.utc = mtl->attrib.vtc = CLAMP;
    mtl->attrib.zmode = ZMODE_TEST_ONLY;
}

static void AppendPass(KHMTL *material, KHMTL *pass)
{
    KHMTL **end = &material->specref;
    while (*end)
        end = &(*end)->specref;
    *end = pass;
}

void InitGlass(void)
{
    GameVuMakePackets();
    glass_mix = glass_col_mix = 0.0f;
    glass_enabled = glass_col_enabled = 0;
    glass_spec_mtl = CreateSpecularPass();

    KHTEX desc = {TEX_RENDER_TARGET_24, PS2_REZ_W, PS2_REZ_H, 0, nullptr, nullptr};
    glass_rt = KhTexCreate(&desc);
    int width = 1, height = 1;
    while (width < PS2_REZ_W)
        width <<= 1;
    while (height < PS2_REZ_H)
        height <<= 1;
    glassu1 = (float)(PS2_REZ_W - 1) / (float)width;
    glassv1 = (float)(PS2_REZ_H - 1) / (float)height;

    glass_mtl = KhMtlCreate(1);
    glass_mtl->tid = glass_rt;
    glass_mtl->alpha = 0.5f;
    glass_mtl->sortkey = SORTKEY_GLASS;
    SetColour(glass_mtl, white);
    SetGlassAttributes(glass_mtl);
    KhMtlUpdate(glass_mtl);
    SetGlassProgram(glass_mtl);
    glass_mtl->specref = glass_spec_mtl;

    glass_copy_mtl = KhMtlCreate(1);
    glass_copy_mtl->tid = -1;
    glass_copy_mtl->alpha = 0.999f;
    SetColour(glass_copy_mtl, white);
    glass_copy_mtl->attrib.alpha = BLEND_NONE;
    glass_copy_mtl->attrib.filter = 0;
    glass_copy_mtl->attrib.reserved_a = 2;
    glass_copy_mtl->attrib.zmode = ZMODE_NEITHER;
    glass_copy_mtl->attrib.lighting = LIGHTING_UNLIT;
    glass_copy_mtl->attrib.colour = 1;
    KhMtlUpdate(glass_copy_mtl);
}

void SpecularGivenMaterial(KHMTL *material) { AppendPass(material, CreateSpecularPass()); }

// The uv-transform program with the effect-matrix block, blended at its alpha.
void EnviroGivenMaterial(KHMTL *material)
{
    static const float tint[3] = {0.7f, 0.7f, 0.7f};
    KHMTL *mtl = KhMtlCreate(1);
    mtl->tid = envtid;
    SetColour(mtl, tint);
    mtl->alpha = 0.3f;
    mtl->sortkey = SORTKEY_ENVIRO;
    mtl->attrib.alpha = BLEND;
    mtl->attrib.uvxform = 1;
    mtl->attrib.zmode = ZMODE_TEST_ONLY;
    KhMtlUpdate(mtl);
    AppendPass(material, mtl);
}

void GlassGivenMaterial(KHMTL *material)
{
    GameVuMakePackets();
    material->tid = -1;
    material->alpha = 0.5f;
    for (int c = 0; c < 3; c++)
        material->ambient[c] = material->diffuse[c];
    material->sortkey = SORTKEY_SCENE_GLASS;
    SetGlassAttributes(material);
    KhMtlUpdate(material);
    SetGlassProgram(material);
}

void InitFlickerPal(void) {}
void FlickerPalGivenMaterial(KHMTL *) {}

// A step of 1/60 towards target, landing on it once within the step
// timers' tolerance: a full change takes 60 updates.
static float MixTowards(float mix, int enabled)
{
    float target = enabled ? 1.0f : 0.0f;
    mix += enabled ? glass_mix_speed : -glass_mix_speed;
    if (StepTimeCompare(mix, target) == 0 || (enabled ? mix > target : mix < target))
        mix = target;
    return mix;
}

void ProcessGlass(void)
{
    float target = glass_enabled ? 1.0f : 0.0f;
    bool changed = false;
    if (glass_mix != target) {
        glass_mix = MixTowards(glass_mix, glass_enabled);
        glass_mtl->alpha = glass_spec_mtl->alpha = glass_mix;
        SetColour(glass_mtl, glass_col[0]);
        if (!glass_enabled && glass_mix < 0.99f)
            glass_mtl->attrib.alpha = BLEND;
        KhMtlUpdate(glass_spec_mtl);
        changed = true;
    }
    if (glass_mix > 0.0f) {
        if (glass_col_mix != (glass_col_enabled ? 1.0f : 0.0f))
            glass_col_mix = MixTowards(glass_col_mix, glass_col_enabled);
        for (int c = 0; c < 3; c++)
            glass_mtl->diffuse[c] = glass_col[0][c] + (glass_col[1][c] - glass_col[0][c]) * glass_col_mix;
        changed = true;
    }
    if (changed) {
        KhMtlUpdate(glass_mtl);
        SetGlassProgram(glass_mtl);
    }
}

// The inverse rotation leaves the translation 0, so adding the centre keeps
// the rotation and the scale (setting it would rebuild the identity).
static void SetEffectMatrix(void)
{
    static const KHVEC half = {0.5f, 0.5f, 0.5f}, centre = {0.5f, 0.5f, 0.0f};
    KHMTX fx;
    KhMtxInvR(&fx, &global_camera.mtx);
    KhMtxScale(&fx, &half);
    KhMtxTranslate(&fx, &centre);
    KhRndrSetFxMtx(&fx);
}

void DoGlass(void)
{
    // A failed reservation returns block 0, which would put the copy over
    // the display buffer.
    int block = KhTexReserve(KhTexGetReqSize(glass_rt, 0));
    if (block == 0) {
        KhDebugMsgProlog(glass_path, __LINE__)("No video memory for the glass copy");
        return;
    }
    KhTexAssignAddr(glass_rt, block);
    if (KhRndrBeginScene(glass_rt)) {
        KhRndrRectUV2di(0, 0, 16 * PS2_REZ_W, 16 * PS2_REZ_H, 0x80808080, glass_copy_mtl, 0.0f, 0.0f, glassu1,
                        glassv1);
        KhRndrEndScene();
    }
    SetEffectMatrix();
    if (KhRndrBeginScene(-1)) {
        if (GLASSPLAYER) {
            if (glass_mix != 1.0f)
                DrawCreatures(player, 1, 1, 1);
            khrndr_forced_mtl = glass_mtl;
            DrawCreatures(player, 1, 1, 0);
            khrndr_forced_mtl = nullptr;
        }
        KhRndrEndScene();
    }
    KhTexUnReserve();
}
