// The whole-frame scene: its world built once, its frame built in the
// game's order (see framescene.h).
#include "kh3d/tests/framescene.h"

#include "host/hostclock.h"
#include "host/hostgraph.h"
#include "kh3d/khcamera.h"
#include "kh3d/khfont.h"
#include "kh3d/khgscn.h"
#include "kh3d/khlight.h"
#include "kh3d/khmtl.h"
#include "kh3d/khrndr.h"
#include "kh3d/khshadow.h"
#include "kh3d/khtex.h"
#include "kh3d/khunderwater.h"
#include "kh3d/khvport.h"
#include "kh3d/khwater.h"
#include "kh3d/tests/gobjpackets.h"
#include "kh3d/tests/gobjtest.h"
#include "khmath/khrand.h"
#include "khmath/khtrig.h"
#include "khps2/ps2dma.h"
#include "khps2/ps2video.h"
#include "khps2/vu1man.h"

// Builds one fixed world, a chequered floor in bands with a water pool, a shadow caster and three
// flames, and draws frames of it with a chosen set of effects. StartFrameScene runs first,
// bringing up video, renderer, camera and light and filling the static world that the other
// functions share. DrawWholeFrame then builds a frame in order, world, effect passes, water and
// text, swaps the screen and waits for the drawing to finish. frame_cases lists effect sets for
// whole frames, and frame_passes the single passes.
const FRAMEEFFECTS frame_all = {true, true, true, true, true, true, true, false};
const FRAMEEFFECTS frame_none = {true, false, false, false, false, false, false, false};
// With every member false BuildFrame leaves out KhRndrFx as well, so only the world and the text
// are drawn.
const FRAMEEFFECTS frame_world = {false, false, false, false, false, false, false, false};

static FRAMEEFFECTS Only(bool FRAMEEFFECTS::*effect, bool FRAMEEFFECTS::*also = nullptr)
{
    // The second effect is for the hazes, which need the fog: without it BuildWorld passes near
    // and far as 0, and that switches them off too.
    FRAMEEFFECTS effects = frame_none;
    effects.*effect = true;
    if (also)
        effects.*also = true;
    return effects;
}

const std::vector<FRAMECASE> frame_cases = {
    {"world", frame_world},
    {"no_effects", frame_none},
    {"shadow", Only(&FRAMEEFFECTS::shadow)},
    {"spot", Only(&FRAMEEFFECTS::spot)},
    {"fog", Only(&FRAMEEFFECTS::fog)},
    {"fog_heat_haze", Only(&FRAMEEFFECTS::fog, &FRAMEEFFECTS::haze)},
    {"fog_poly_haze", Only(&FRAMEEFFECTS::fog, &FRAMEEFFECTS::polyhaze)},
    {"water", Only(&FRAMEEFFECTS::water)},
    {"underwater", Only(&FRAMEEFFECTS::underwater)},
};

const KHVEC frame_caster = {-2.0f, 0.5f, 9.0f}, frame_spot = {3.0f, 0.0f, 7.0f};
// The pool lies 0.02 above the floor's height of 0, so the two don't share a depth.
const KHVEC frame_water_min = {-1.0f, 0.02f, 4.5f}, frame_water_max = {1.0f, 0.02f, 6.5f};
const float frame_fog_near = 12.0f, frame_fog_far = 30.0f;
// Above camera_height, 3.0, so the camera is under the water.
const float frame_underwater_level = 3.3f;
const KHVEC frame_flames[3] = {{-4.0f, 0, 16.0f}, {0.5f, 0, 20.0f}, {5.0f, 0, 15.0f}};
const unsigned int frame_fog_colour = 0x80907060; // red lowest; the top byte lays it on whole
const int frame_fog_blur = 0x40;
const unsigned int frame_haze_colour = 0x80808080;
const int frame_text_x = 20, frame_text_y = 30;

static const float camera_height = 3.0f, camera_pitch = 0.35f; // radians down
// The floor: bands of 25 x 2 quads across x -20..20 and z 2..58.
enum { BANDS = 20, COLUMNS = 25, ROWS_PER_BAND = 2 };
static const float floor_left = -20.0f, floor_near = 2.0f, quad_width = 1.6f, quad_depth = 1.4f;

// Static because the scene, its instances and the shadow entries point into it for as long as
// frames are drawn. The one slot past BANDS is the water pool's.
static struct {
    KHGEOM geoms[BANDS + 1];
    KHGOBJ parts[BANDS + 1];
    KHGOBJ *objs[BANDS + 1];
    KHINSTANCE insts[BANDS + 1];
    KHGSCENE scene;
    KHGSPLINE mask;
    KHVEC4 mask_points[6];
    KHSHADOWELLIPSOID caster;
    KHVEC player;
    KHMTL *flame;
} world;

static MODELVTX FloorVertex(float x, float z)
{
    // The texture coordinates follow from the position, so neighbouring bands meet without a seam.
    return {x, 0, z, 0, 1, 0, {128, 128, 128, 128}, x / 2, z / 2};
}

// One band of the floor: 100 triangles, the texture repeating every two units.
static unsigned int *BandPacket(int band)
{
    std::vector<MODELVTX> vertices;
    std::vector<int> indices;
    for (int row = 0; row <= ROWS_PER_BAND; row++)
        for (int column = 0; column <= COLUMNS; column++)
            vertices.push_back(FloorVertex(floor_left + quad_width * column,
                                           floor_near + quad_depth * (band * ROWS_PER_BAND + row)));
    for (int row = 0; row < ROWS_PER_BAND; row++)
        for (int column = 0; column < COLUMNS; column++) {
            // b is the vertex one row farther than a. The first quad has a = 0 and b = 26, giving
            // triangles 0, 26, 1 and 1, 26, 27.
            int a = row * (COLUMNS + 1) + column, b = a + COLUMNS + 1;
            indices.insert(indices.end(), {a, b, a + 1, a + 1, b, b + 1});
        }
    return TriangleListPacket(vertices, indices);
}

// A water pool whose corners each read their own ripple; its own texture
// is clear, so only the rippled copy of the screen shows.
static unsigned int *WaterPacket(KHMTL **mtl)
{
    const KHVEC &a = frame_water_min, &b = frame_water_max;
    const float corners[4][2] = {{a.x, a.z}, {b.x, a.z}, {a.x, b.z}, {b.x, b.z}};
    std::vector<MODELVTX> vertices;
    for (int i = 0; i < 4; i++)
        vertices.push_back({corners[i][0], a.y, corners[i][1], 0, (float)(3 * i + 1) / 4096.0f, 0, {0, 0, 0, 128}, 0, 0});
    KHMTL *water = KhMtlCreate(1);
    water->fxid = KHMTL_FX_WATER;
    // In the water code's terms: time rate 1, strengths 20 and 1, and ripple size 0.2, which
    // KhWaterRender's scale of 0.1 brings down to 0.02.
    const float ripples[4] = {1.0f, 20.0f, 1.0f, 0.2f};
    memcpy(water->fxpar, ripples, sizeof ripples);
    // CreateCompanion copies this alpha and the blending, which leaves the pool's own texture
    // unseen; MakeScreenCopy sets the first half's alpha back to 1.
    water->alpha = 0;
    water->attrib.alpha = 1;
    water->attrib.atst = 1;
    KhMtlUpdate(water);
    *mtl = water;
    return TriangleListPacket(vertices, {0, 2, 1, 1, 2, 3});
}

// A soft round sprite whose alpha falls from the centre to nothing at its
// edge: the shimmer's shape.
static KHMTL *HazeSpriteMaterial(void)
{
    static unsigned int pixels[32 * 32];
    for (int y = 0; y < 32; y++)
        for (int x = 0; x < 32; x++) {
            // 15.5 is the middle of 32 texels. The four about it have a fall of 0.956 and alpha
            // 243, while a corner lies 1.37 away, where fall is negative and the alpha is held at
            // 0.
            float dx = ((float)x - 15.5f) / 16.0f, dy = ((float)y - 15.5f) / 16.0f;
            float fall = 1.0f - sqrtf(dx * dx + dy * dy);
            pixels[y * 32 + x] = 0xFFFFFF00u | (unsigned int)(fall > 0 ? fall * 255.0f : 0.0f);
        }
    KHTEX desc = {3, 32, 32, 0, pixels, nullptr};
    // An effect material: blended, unlit, vertex colours, no depth test,
    // and a pixel failing the alpha test still written.
    KHMTL *mtl = KhMtlCreate(1);
    mtl->tid = KhTexCreate(&desc);
    mtl->diffuse[0] = mtl->diffuse[1] = mtl->diffuse[2] = 1.0f;
    mtl->alpha = 0.999f;
    mtl->attrib.alpha = 1;
    mtl->attrib.zmode = 3;
    mtl->attrib.lighting = 2;
    mtl->attrib.colour = 1;
    mtl->attrib2.afail = 1;
    KhMtlUpdate(mtl);
    return mtl;
}

static void AddObject(KHMTL *mtl, unsigned int *packet, KHVEC centre, float half)
{
    // Object and instance are added as a pair, into arrays of 21, and BuildWorldScene must have
    // reset the scene first. The bounds are a cube, so half has to cover the object's longest
    // reach from the centre.
    int n = world.scene.obj_count++;
    world.geoms[n].mtl = mtl;
    world.geoms[n].packet = packet;
    world.parts[n] = {};
    world.parts[n].geom = &world.geoms[n];
    world.parts[n].part_count = 1;
    world.parts[n].bound_min = {centre.x - half, centre.y - half, centre.z - half};
    world.parts[n].bound_max = {centre.x + half, centre.y + half, centre.z + half};
    world.objs[n] = &world.parts[n];
    KHINSTANCE *inst = &world.insts[world.scene.inst_count++];
    inst->mtx = khmtx_identity;
    inst->obj_index = n;
    inst->flags = KHINSTANCE_ENABLED | KHINSTANCE_VISIBLE;
}

// The shadow light stands 6 units beyond the player and a little above;
// the outline around the caster bounds the screen box.
static void BuildMask(void)
{
    // For the player at (-2, 0, 9) the light is at (-2, 2, 15), given twice, and the outline runs
    // over x -5 to 1 and z 5 to 13.
    const KHVEC &p = world.player;
    const KHVEC points[6] = {{p.x, 2, p.z + 6},       {p.x, 2, p.z + 6},      {p.x - 3, 0, p.z - 4},
                             {p.x + 3, 0, p.z - 4},   {p.x + 3, 0, p.z + 4},  {p.x - 3, 0, p.z + 4}};
    for (int i = 0; i < 6; i++)
        world.mask_points[i] = {points[i].x, points[i].y, points[i].z, 0};
    static char name[] = "stencil01";
    world.mask = {6, (short)sizeof(KHVEC4), name, (KHVEC *)world.mask_points};
    world.scene.splines = &world.mask;
    world.scene.spline_count = 1;
}

static void BuildWorldScene(void)
{
    world.scene = {};
    world.scene.objs = world.objs;
    world.scene.insts = world.insts;
    KHMTL *floor = CheckerMaterial(0x909090FF, 0x603820FF); // grey and brown
    for (int band = 0; band < BANDS; band++) {
        float z = floor_near + quad_depth * (float)ROWS_PER_BAND * ((float)band + 0.5f);
        AddObject(floor, BandPacket(band), {0, 0, z}, 20);
    }
    KHMTL *water;
    unsigned int *packet = WaterPacket(&water);
    AddObject(water, packet, {0, 0, (frame_water_min.z + frame_water_max.z) / 2}, 2);
    world.player = {frame_caster.x, 0, frame_caster.z};
    world.caster = {{0, 0, 0}, {{0.45f, 0, 0}, {0, 0.45f, 0}, {0, 0, 0.45f}}};
    // The mask is laid out around world.player, which therefore has to be set by now.
    BuildMask();
}

static void StartLightsAndCamera(void)
{
    KhLightInit();
    KHLIGHT *light = KhLightCreate();
    light->colour[0] = light->colour[1] = light->colour[2] = 0.5f;
    KhMtxSetIdentity(&light->mtx);
    const KHVEC towards = {-0.4f, -0.8f, 0.45f};
    KhMtxAlignZ(&light->mtx, &towards);
    KhLightUpdate(light);
    const KHVEC ambient = {0.25f, 0.25f, 0.25f};
    KhRndrSetAmbientLight(&ambient);

    KHCAMERA *camera = KhCameraCreate();
    float c = cosf(camera_pitch), s = sinf(camera_pitch);
    // A turn about x that tips the view down: looking along +z from height 3, the centre ray meets
    // the floor 3 / tan 0.35, about 8.2 units, ahead, close to the caster at z 9.
    camera->mtx.m[1][1] = c, camera->mtx.m[1][2] = s;
    camera->mtx.m[2][1] = -s, camera->mtx.m[2][2] = c;
    camera->mtx.m[3][1] = camera_height;
    KhCameraSet(camera);
    KhCameraDestroy(camera);
}

void StartFrameScene(void)
{
    KhTrigInit();
    HostClockUse(HOST_CLOCK_STEPPED);
    KhPs2Init();
    // The video size must be known before KhVpInit takes the device viewport and before
    // KhWaterInit sizes its screen copy.
    KhPs2InitVideo(640, 224, 0, 0x31, 2);
    KhPs2InitVU();
    KhVpInit();
    KhTexInit();
    KhMtlInit();
    KhRndrInitEx(0x200000);
    StartLightsAndCamera();

    KhRndrInitWorld();
    BuildWorldScene();
    KhRndrSplineSearch(&world.scene);
    // Needs the finished world: it splits the pool's material and clears the pool's enabled flag,
    // after which BuildWorld's loop passes the pool over and KhWaterRender draws it.
    KhWaterInit(&world.scene);
    static unsigned char bytes[2048];
    KhRandSeed(38);
    for (unsigned char &b : bytes)
        b = (unsigned char)(KhRandFloat() * 256.0f);
    KhRndrShadowInit(bytes);
    KhLightMatInit();
    static const float us[2] = {0, 1}, vs[2] = {0, 1};
    world.flame = HazeSpriteMaterial();
    KhLigthSetPolyHazeMat(world.flame, us, vs);
}

// What a skinned object's drawing pushes for one shadowed joint.
static void PushShadow(void)
{
    // A full store drops the shadow instead of writing past the end.
    if (shadstorecnt >= KHSHADOW_STORE_MAX)
        return;
    KHSHADOWENTRY *entry = &shadstore[shadstorecnt++];
    *entry = {};
    KhMtxSetIdentity(&entry->mtx);
    entry->mtx.m[3][0] = frame_caster.x, entry->mtx.m[3][1] = frame_caster.y, entry->mtx.m[3][2] = frame_caster.z;
    entry->ellipsoids = &world.caster;
    entry->ellipsoid_count = 1;
}

void BuildWorld(const FRAMEEFFECTS &effects)
{
    // Near and far both 0 switch the fog and the hazes off.
    float near = effects.fog ? frame_fog_near : 0, far = effects.fog ? frame_fog_far : 0;
    KhLightFog(near, far, frame_fog_colour, effects.fog ? frame_fog_blur : 0, effects.haze ? frame_haze_colour : 0);
    KhRndrBeginScene(-1);
    FaceYDirStream(0);
    KhRndrGradClear(3, 0x80C08040, 0x80E0C0A0, 1.0f);
    for (int i = 0; i < world.scene.inst_count; i++) {
        const KHINSTANCE &inst = world.insts[i];
        if ((inst.flags & (KHINSTANCE_ENABLED | KHINSTANCE_VISIBLE)) == (KHINSTANCE_ENABLED | KHINSTANCE_VISIBLE))
            KhRndrGScnObj(world.objs[inst.obj_index], &inst.mtx);
    }
    if (effects.shadow)
        PushShadow();
    if (effects.spot)
        KhLightAddSpot(&frame_spot, 0x80FFC864u, 2, 1.5f);
    // Each flame is drawn with the material the shimmer borrows, which so
    // has its texture in video memory when the effects, which upload
    // nothing, use it.
    if (effects.polyhaze)
        for (const KHVEC &flame : frame_flames) {
            KHFACEON glow = {{flame.x, flame.y + 0.3f, flame.z}, 0, {0, 0, 1, 1}, 0.3f, 0.3f, 0, 1, {255, 160, 64, 128}};
            KhRndrFaceOn(&glow, world.flame);
            KhLightAddHazePoly(&flame, 0.6f, 1.2f);
        }
    if (effects.underwater)
        KhRndrWaterLevelTint(0x80C0A060u, frame_underwater_level);
    KhRndrEndScene();
}

// These wrappers fix each pass's arguments for this scene, so that frame_passes can hold them as
// plain functions.
static void ShadowStencil(void) { KhRndrShadowStencil(0, &world.player); }
static void LightSurfaces(void) { KhLightFxSetup(); }
static void Spot(void) { KhLightProcessSpot(0); }
static void PolyHaze(void) { KhLightPolyHaze(0); }
// The heat haze at the screen depth of the fog's near distance.
static void HeatHaze(void)
{
    // A point at distance z has projected depth m[2][2] + m[3][2] / z, which the viewport then
    // scales by its depth range and shifts to its near depth. za gathers the constant part and zb
    // the part divided by the distance, here 12.
    const KHMTX *p = KhCameraGetProjectionMtx(), *s = KhCameraGetScalingMtx();
    float za = p->m[2][2] * s->m[2][2] + s->m[3][2], zb = p->m[3][2] * s->m[2][2];
    KhLightHaze((int)(za + zb / frame_fog_near), 0);
}
static void FogAndHazes(void) { KhLightFogDraw(0); }
static void ShadowVolumes(void)
{
    if (khrndr_shadowson)
        KhRndrShadow();
}
static void Underwater(void) { KhRndrWater(); }
static void WaterSurfaces(void) { KhWaterRender(&world.scene); }

const std::vector<FRAMEPASS> frame_passes = {
    {"shadow_stencil", ShadowStencil, false}, {"light_surfaces", LightSurfaces, false},
    {"spot", Spot, false},                    {"poly_haze", PolyHaze, true},
    {"heat_haze", HeatHaze, true},            {"fog_and_hazes", FogAndHazes, false},
    {"shadow_volumes", ShadowVolumes, false}, {"underwater", Underwater, false},
    {"water_surfaces", WaterSurfaces, false},
};

static void BuildWater(const FRAMEEFFECTS &effects)
{
    if (effects.water)
        WaterSurfaces();
}

static void BuildHud(void)
{
    KhRndrBeginScene(-1);
    // Only depth is cleared: the picture stays, and nothing in the world can hide the text.
    KhRndrClear(KHRNDR_CLEAR_Z, 0, 1.0f);
    KhFntSet(nullptr);
    KhFntSetPen(0x80808080);
    KhFntPrintEx(16 * frame_text_x, 16 * frame_text_y, 0, "SCORE 012345");
    KhRndrEndScene();
}

void BuildFrame(const FRAMEEFFECTS &effects)
{
    BuildWorld(effects);
    if (effects.passes)
        KhRndrFx(0, &world.player);
    // After the effects and before the text, so the copy the pool refracts shows the fogged and
    // shadowed picture without the text.
    BuildWater(effects);
    BuildHud();
}

void DrawWholeFrame(const FRAMEEFFECTS &effects)
{
    BuildFrame(effects);
    KhRndrSwapScreen(-1);
    // Waits for VU1's DMA to end and then for the GS, so that on return video memory holds the
    // finished frame.
    while (VU1_DmaGetStatus())
        ;
    HostGsSyncPath(0, 0);
}

void FramePixel(const KHVEC &point, int *x, int *y)
{
    // The matrix gives drawing coordinates in 1/16 pixel. With the centre at 2048 and a 640 x 224
    // screen, the left edge is 1728 and the top 1936, so the middle of the view, 32768, comes out
    // as (320, 112). The camera must have been set.
    KHVEC screen;
    KhVecMtxTransformH(&screen, &point, KhCameraGetVPCSMtx());
    *x = (int)(screen.x / 16.0f) - (PS2_VCNTR_X - PS2_REZ_W / 2);
    *y = (int)(screen.y / 16.0f) - (PS2_VCNTR_Y - PS2_REZ_H / 2);
}
