// Water surfaces: the split water materials, the screen copy they refract
// and the ripple table the water program reads each frame.
#include "kh3d/khwater.h"

#include "kh3d/khcamera.h"
#include "kh3d/khgscn.h"
#include "kh3d/khmtl.h"
#include "kh3d/khrndr.h"
#include "kh3d/khstream.h"
#include "kh3d/khtex.h"
#include "khcore/kherror.h"
#include "khmath/khrand.h"
#include "khmath/khsatfloat.h"
#include "khmath/khtrig.h"
#include "khps2/asmdma.h"
#include "khps2/ps2video.h"
#include "khps2/vu1man.h"

#include <cstring>

// Draws water by refraction: the finished screen is copied into a texture, and the water objects
// are drawn with that copy and then with their own texture over it. Loading a scene moves its
// water instances into winst, away from the ordinary renderer, and turns each water material into
// a linked pair in water_mtls. Once a frame KhWaterRender fills the copy, appends a ripple table
// to each material's stream, draws the visible instances and advances theta, the ripples' clock.
// KhWaterInit must come first, since the materials take the texture it creates.
static const char khwater_path[] = "..\\kh2.ps2\\kh3d\\khwater";

enum {
    VIF_NOP = 0, VIF_FLUSHE = 0x10000000,
    // The code spells out the table's size and place: 0x20 is the 32 of RIPPLES and 0x1B2 is 434,
    // so a change of RIPPLES must change this too.
    VIF_UNPACK_RIPPLES = 0x6C2001B2, // V4-32, 32 quadwords to 434
    RIPPLES = 32,
    TEX_RENDER_TARGET_24 = 13,
    SORTKEY_SCREEN_COPY = 32766, SORTKEY_COMPANION = 32767,
    INSTANCE_ASSERT_LINE = 107, MATERIAL_ASSERT_LINE = 139,
};

int water_rt;
KHMTL *water_copy_mtl;
float wateru1, waterv1;
KHINSTANCE *winst[KHWATER_MAX_INSTANCES];
int nwinst;
KHMTL *water_mtls[KHWATER_MAX_MATERIALS];
int nwater_mtl;
float theta = 7.0f, theta_step = 0.1f;

// The scene file stores the four water parameters as float bits.
static float Par(const KHMTL *mtl, int i)
{
    float f;
    memcpy(&f, &mtl->fxpar[i], 4);
    return f;
}

static void SetPar(KHMTL *mtl, int i, float f) { memcpy(&mtl->fxpar[i], &f, 4); }

static int PowerOfTwoAtLeast(int n)
{
    int p = 1;
    while (p < n)
        p <<= 1;
    return p;
}

// The water program's material parameter: how far the ripples push the
// texture coordinates of each half.
static void SetParameter(KHMTL *mtl)
{
    // The sort key tells the halves apart, so it must be set before this runs. Parameters 1 to 3
    // of 20, 1 and 0.2 give 20 / 48 / 0.2, about 2.08, for the screen copy and 1 / 0.2 = 5 for the
    // companion; a zero parameter 3 saturates.
    float strength = mtl->sortkey == SORTKEY_SCREEN_COPY ? Par(mtl, 1) / 48.0f : Par(mtl, 2);
    mtl->uvdata[2] = KhSatDiv(strength, Par(mtl, 3));
}

static void CreateCopyMaterial(void)
{
    KHMTL *mtl = KhMtlCreate(1);
    mtl->diffuse[0] = mtl->diffuse[1] = mtl->diffuse[2] = 1.0f;
    mtl->alpha = 0.999f;
    mtl->tid = -1;
    mtl->attrib.alpha = 0;
    mtl->attrib.filter = 0;
    mtl->attrib.reserved_a = 2;
    mtl->attrib.zmode = 3;
    mtl->attrib.lighting = 2;
    mtl->attrib.colour = 1;
    KhMtlUpdate(mtl);
    water_copy_mtl = mtl;
}

void KhWaterInit(KHGSCENE *scene)
{
    KHTEX desc = {TEX_RENDER_TARGET_24, PS2_REZ_W, PS2_REZ_H, 0, nullptr, nullptr};
    water_rt = KhTexCreate(&desc);
    // The last pixel over the size rounded up to a power of two: 640 x 224 gives 639 / 1024 and
    // 223 / 256. Worked out once, so the video size must be set before this call.
    wateru1 = (float)(PS2_REZ_W - 1) / (float)PowerOfTwoAtLeast(PS2_REZ_W);
    waterv1 = (float)(PS2_REZ_H - 1) / (float)PowerOfTwoAtLeast(PS2_REZ_H);
    CreateCopyMaterial();
    KhWaterLoad(scene);
}

void KhWaterLoad(KHGSCENE *scene)
{
    nwinst = 0;
    if (!scene)
        return;
    initWater(scene);
    fixMaterials();
}

static bool IsWaterObject(const KHGOBJ *obj)
{
    // One water surface in any part is enough, and the whole object, its other surfaces included,
    // then moves to the water pass.
    for (const KHGOBJ *part = obj; part; part = part->next_part)
        for (const KHGEOM *geom = part->geom; geom; geom = geom->next)
            if (geom->mtl && geom->mtl->fxid & KHMTL_FX_WATER)
                return true;
    return false;
}

// Water instances leave the game-scene renderer: the water pass draws them
// after the screen copy.
void initWater(KHGSCENE *scene)
{
    nwinst = 0;
    for (int i = 0; i < scene->inst_count; i++) {
        KHINSTANCE *inst = &scene->insts[i];
        if (!IsWaterObject(scene->objs[inst->obj_index]))
            continue;
        if (nwinst == KHWATER_MAX_INSTANCES - 1)
            KhErrorProlog(khwater_path, INSTANCE_ASSERT_LINE)("assert");
        winst[nwinst++] = inst;
        inst->flags &= ~(unsigned int)KHINSTANCE_ENABLED;
    }
}

// The companion draws the water's own texture over the refracted copy.
static KHMTL *CreateCompanion(const KHMTL *water)
{
    KHMTL *mtl = KhMtlCreate(1);
    mtl->fxid = KHMTL_FX_WATER;
    mtl->tid = water->tid;
    mtl->attrib.utc = mtl->attrib.vtc = 1;
    for (int c = 0; c < 3; c++)
        mtl->diffuse[c] = water->diffuse[c];
    for (int i = 0; i < 4; i++)
        mtl->fxpar[i] = water->fxpar[i];
    mtl->alpha = water->alpha;
    mtl->attrib.alpha = water->attrib.alpha;
    mtl->attrib.atst = water->attrib.atst;
    mtl->sortkey = SORTKEY_COMPANION;
    mtl->attrib.uvxform = 1;
    mtl->attrib.zmode = 0;
    mtl->attrib.lighting = 0;
    mtl->attrib.colour = 1;
    mtl->attrib2.afail = water->attrib2.afail;
    KhMtlUpdate(mtl);
    mtl->rstream.mpg = vu_load_water_mpg;
    SetParameter(mtl);
    mtl->specref = nullptr;
    return mtl;
}

static void MakeScreenCopy(KHMTL *mtl, KHMTL *companion)
{
    mtl->tid = water_rt;
    mtl->sortkey = SORTKEY_SCREEN_COPY;
    mtl->diffuse[0] = mtl->diffuse[1] = mtl->diffuse[2] = 1.0f;
    mtl->alpha = 1.0f;
    mtl->attrib.alpha = 0;
    mtl->attrib.uvxform = 1;
    mtl->attrib.utc = mtl->attrib.vtc = 1;
    mtl->attrib.zmode = 0;
    mtl->attrib.lighting = 0;
    mtl->attrib.colour = 1;
    KhMtlUpdate(mtl);
    mtl->rstream.mpg = vu_load_water_mpg;
    SetParameter(mtl);
    mtl->specref = companion;
}

// Every live material is walked, so the halves of scenes still loaded are
// split again.
void fixMaterials(void)
{
    int n = 0;
    for (KHMTL *mtl = KhMtlIterate(1); mtl; mtl = KhMtlIterate(0)) {
        if (mtl->fxid != KHMTL_FX_WATER)
            continue;
        if (n == KHWATER_MAX_MATERIALS / 2)
            KhErrorProlog(khwater_path, MATERIAL_ASSERT_LINE)("assert");
        water_mtls[n++] = mtl;
    }
    // Splitting waits until the walk has ended: companions carry the same fxid, and one created
    // during the walk could be met by it and split in turn.
    for (int i = 0; i < n; i++) {
        // The companion has to be made first, for MakeScreenCopy overwrites the texture, colour,
        // alpha and blending it copies.
        KHMTL *companion = CreateCompanion(water_mtls[i]);
        MakeScreenCopy(water_mtls[i], companion);
        // With n = 3 the screen copies fill slots 0 to 2 and their companions 3 to 5.
        water_mtls[n + i] = companion;
    }
    nwater_mtl = 2 * n;
}

void KhWaterSpeed(float speed) { theta_step = speed * 0.1f; }

void KhWaterOverride(float a, float b, float c, float d)
{
    // a scales the ripples' time, b and c are the strengths of the screen copy and the companion,
    // and d is the ripples' size. The last three also go into uvdata, which is why SetParameter
    // runs again.
    for (int i = 0; i < nwater_mtl; i++) {
        KHMTL *mtl = water_mtls[i];
        SetPar(mtl, 0, a);
        SetPar(mtl, 1, b);
        SetPar(mtl, 2, c);
        SetPar(mtl, 3, d);
        SetParameter(mtl);
    }
}

static float RippleSine(float rate, float speed)
{
    float r1 = KhRandFloat(), r2 = KhRandFloat();
    // 10430.378 is 65536 / 2 pi, turning radians into table steps: a quarter turn, 1.5708, becomes
    // 16384. The mask wraps larger and negative angles into one turn. r1 varies the speed and r2
    // the starting phase.
    int angle = KhSatInt((rate * (speed + 0.4f * r1) + 6.284f * r2) * 10430.378f);
    return KhTrigTable[angle & 0xFFFF];
}

// Every material and frame draws the same random numbers: the ripples move
// only with time.
static unsigned int *WriteRipples(unsigned int *p, const KHMTX *m, float rate, float amplitude)
{
    KhRandSeed(17);
    for (int i = 0; i < RIPPLES; i++) {
        float a = RippleSine(rate, 0.8f) * amplitude;
        float b = RippleSine(rate, 0.7f) * amplitude;
        KHVEC v = {a, 0.0f, b}, t;
        KhVecMtxTransformH(&t, &v, m);
        const float q[4] = {t.x, t.y, 1.0f, a};
        memcpy(p, q, 16);
        p += 4;
    }
    return p;
}

void animateWater(float scale, float time)
{
    KHMTX m;
    const KHVEC half = {0.5f, 0.5f, 0.5f};
    KhMtxInvR(&m, &global_camera.mtx);
    KhMtxScale(&m, &half);
    for (int i = 0; i < nwater_mtl; i++) {
        KHMTL *mtl = water_mtls[i];
        KHRNDRSTREAM *stream = &mtl->rstream;
        KhRndrStreamLink(stream);
        unsigned int *p = vpDmaTag_CntEx(stream->ptr, VIF_NOP, VIF_NOP);
        // FLUSHE lets the running VU1 program finish before its data memory is overwritten. The
        // unpack code stays last in the quadword, because the words right after it are taken as
        // its data.
        p = vpQuadword(p, VIF_NOP, VIF_NOP, VIF_FLUSHE, VIF_UNPACK_RIPPLES);
        p = WriteRipples(p, &m, time * Par(mtl, 0), Par(mtl, 3) * scale);
        stream->ptr = vpDmaTag_Close(p);
        KhRndrStreamClose(stream);
    }
}

// obj_index is looked up in this scene, so it must be the one winst was filled from.
void KhWaterRender(KHGSCENE *scene)
{
    if (!scene || nwinst == 0)
        return;
    // A failed reservation returns block 0, which would put the copy over
    // the display buffer.
    int block = KhTexReserve(KhTexGetReqSize(water_rt, 0));
    if (block == 0) {
        KhDebugMsgProlog(khwater_path, __LINE__)("No video memory for the water copy");
        return;
    }
    KhTexAssignAddr(water_rt, block);
    if (KhRndrBeginScene(water_rt)) {
        KhRndrRectUV2di(0, 0, 16 * PS2_REZ_W, 16 * PS2_REZ_H, 0x80808080, water_copy_mtl, 0.0f, 0.0f, wateru1,
                        waterv1);
        KhRndrEndScene();
    }
    if (KhRndrBeginScene(-1)) {
        // The tables go into the streams before the objects are drawn with them. theta moves on
        // only when this scene begins, so a skipped frame holds the ripples still.
        animateWater(0.1f, theta);
        for (int i = 0; i < nwinst; i++)
            if (winst[i]->flags & KHINSTANCE_VISIBLE)
                KhRndrGobj(scene->objs[winst[i]->obj_index], &winst[i]->mtx);
        theta += theta_step;
        KhRndrEndScene();
    }
    KhTexUnReserve();
}
