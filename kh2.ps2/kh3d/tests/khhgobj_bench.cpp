// The processor side of posing and drawing hierarchical objects: ten
// models of 40 joints in a chain and three layers (a skinned band over all
// joints and four rigid quads each), posed from an animation, their weights
// made and drawn into the render streams; nothing is handed to VU1 or the
// GS.
#include "kh3d/khanim.h"
#include "kh3d/khcamera.h"
#include "kh3d/khcvtgeo.h"
#include "kh3d/khcvtskn.h"
#include "kh3d/khgobj.h"
#include "kh3d/khhgobj.h"
#include "kh3d/khmtl.h"
#include "kh3d/khrndr.h"
#include "kh3d/khstream.h"
#include "kh3d/khvport.h"
#include "khcore/khmem.h"
#include "khmath/khtrig.h"
#include "khps2/ps2video.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

// Times the processor work of posing and drawing one shared model at ten placements. The scene's
// constructor starts the subsystems and builds the model, its materials and two animations, one
// for joints and one for blend weights. Each iteration restarts the streams, then for every
// placement evaluates the joints, evaluates the weights and passes both to the draw call. That
// order matters, since the draw reads the joint array that the next model overwrites.
enum { MODELS = 10, JOINTS = 40, LAYERS = 3, BLEND_SHAPES = 4 };

static KHMTL *Material(void)
{
    KHMTL *mtl = KhMtlCreate(1);
    mtl->diffuse[0] = mtl->diffuse[1] = mtl->diffuse[2] = mtl->alpha = 1.0f;
    KhMtlUpdate(mtl);
    return mtl;
}

// The vertices and indices are copied into blocks that hang on the geom, so the caller's vectors
// may be temporaries.
static KHGEOM *Geom(KHMTL *mtl, const std::vector<KHVEC> &positions, const std::vector<unsigned short> &indices)
{
    KHGEOM *geom = KhGeomCreate();
    KHVTX *vtx = (KHVTX *)KhMemAllocFn((int)(positions.size() * sizeof(KHVTX)), "bench", __LINE__);
    for (size_t i = 0; i < positions.size(); i++)
        vtx[i] = {positions[i].x, positions[i].y, positions[i].z, 0, 0, -1, {0x80, 0x80, 0x80, 0x80}, 0, 0};
    geom->vtx = vtx;
    geom->vtx_count = (int)positions.size();
    geom->mtl = mtl;
    KHPRIM *prim = KhPrimCreate((int)indices.size(), 5);
    // Indices are 16 bits wide, hence two bytes for each.
    memcpy(prim->idx, indices.data(), 2 * indices.size());
    KhGeomAddPrim(geom, prim);
    return geom;
}

// Rows of two vertices a unit apart up y, row r on joint r.
static KHGOBJ *SkinnedBand(KHMTL *mtl)
{
    std::vector<KHVEC> positions;
    std::vector<unsigned short> indices;
    for (int r = 0; r < JOINTS; r++) {
        positions.push_back({-0.5f, (float)r, 0});
        positions.push_back({0.5f, (float)r, 0});
        // The last row has nothing above it, so 40 rows make 39 quads. Row r joins vertices 2r to
        // 2r + 3; row 1 gives the triangles 2, 3, 4 and 4, 3, 5.
        if (r + 1 < JOINTS)
            for (int i : {0, 1, 2, 2, 1, 3})
                indices.push_back((unsigned short)(2 * r + i));
    }
    KHGEOM *geom = Geom(mtl, positions, indices);
    for (int r = 0; r < JOINTS; r++) {
        KHSKIN *skin = (KHSKIN *)KhMemAllocFn(sizeof(KHSKIN), "bench", __LINE__);
        memset(skin, 0, sizeof *skin);
        // Each skin covers just its row's two vertices, row 3 taking 6 and 7, with full weight on
        // one joint. The rows therefore move rigidly and no vertex is blended between joints.
        skin->first_vid = 2 * r;
        skin->vtx_count = 2;
        skin->joint_count = 1;
        skin->joints = (int *)KhMemAllocFn(4, "bench", __LINE__);
        skin->joints[0] = r;
        skin->weights = (float *)KhMemAllocFn(8, "bench", __LINE__);
        skin->weights[0] = skin->weights[1] = 1.0f;
        KhGeomAddSkin(geom, skin);
    }
    KHGOBJ *gobj = KhGobjCreate();
    KhGobjAddGeom(gobj, geom);
    KhGobjCalcDims(gobj);
    KhPs2CreateSkin(gobj);
    return gobj;
}

static KHGOBJ *Quad(KHMTL *mtl)
{
    KHGOBJ *gobj = KhGobjCreate();
    KhGobjAddGeom(gobj, Geom(mtl, {{-0.3f, -0.3f, 0}, {0.3f, -0.3f, 0}, {-0.3f, 0.3f, 0}, {0.3f, 0.3f, 0}},
                             {0, 1, 2, 2, 1, 3}));
    KhPs2CreateRenderStream(gobj);
    KhGobjCalcDims(gobj);
    return gobj;
}

// The model points into this struct's own vectors and arrays, so an instance must not be copied or
// moved, nor its vectors resized, while the model is in use.
struct MODELS_SCENE {
    KHHGOBJ model = {};
    KHANIMDATA *pose = nullptr, *faces = nullptr;
    std::vector<KHJOINT> joints = std::vector<KHJOINT>(JOINTS);
    std::vector<KHMTX> rest = std::vector<KHMTX>(JOINTS), inv_bind = std::vector<KHMTX>(JOINTS);
    KHHGOBJLAYER layers[LAYERS] = {};
    KHGOBJ *rigid[LAYERS][JOINTS] = {};
    KHMTX placements[MODELS];

    MODELS_SCENE()
    {
        KhTrigInit();
        KhPs2Init();
        // Assigned after KhPs2Init and before KhVpInit, so the viewport starts with these values
        // in place.
        PS2_REZ_W = 640;
        PS2_REZ_H = 224;
        PS2_VCNTR_X = PS2_VCNTR_Y = 2048;
        KhVpInit();
        KhMtlInit();
        KhRndrStreamInit(0x200000);
        KhRndrDeformerWeightsArrayInit();
        KhCameraSet(KhCameraCreate());
        KhGobjInit();
        InitSkinning(0x400000);
        buildBitCountTable();
        KHMTL *mtl = Material();
        for (int j = 0; j < JOINTS; j++) {
            // Parents come before their children: joint 0 has none and joint j hangs on j - 1.
            joints[j].parent = (unsigned char)(j ? j - 1 : (int)KHHGOBJ_NONE);
            joints[j].orient = khmtx_identity;
            rest[j] = khmtx_identity;
            // Rest matrices are relative to the parent, inverse binds to the model. Joint 5 stands
            // at y = 5 after five steps of 1, and its inverse bind of -5 cancels that.
            rest[j].m[3][1] = j ? 1.0f : 0.0f;
            inv_bind[j] = khmtx_identity;
            inv_bind[j].m[3][1] = -(float)j;
        }
        for (int l = 0; l < LAYERS; l++) {
            layers[l].skin = SkinnedBand(mtl);
            layers[l].rigid = rigid[l];
            // A step of 10 puts quads on joints 0, 10, 20 and 30; the other slots stay null.
            for (int j = 0; j < JOINTS; j += JOINTS / 4)
                rigid[l][j] = Quad(mtl);
        }
        model.joints = joints.data();
        model.rest_mtx = rest.data();
        model.inv_bind_mtx = inv_bind.data();
        model.joint_count = JOINTS;
        model.layers = layers;
        model.layer_count = LAYERS;
        pose = Animation(JOINTS, KHANIM_JOINT_CHANNELS);
        // One curve set for each layer, with a channel for each blend shape.
        faces = Animation(LAYERS, BLEND_SHAPES);
        for (int m = 0; m < MODELS; m++) {
            placements[m] = khmtx_identity;
            // The models stand 4 apart, from x = -20 for the first to 16 for the last.
            placements[m].m[3][0] = (float)(m - MODELS / 2) * 4.0f;
            placements[m].m[3][1] = -20.0f;
            placements[m].m[3][2] = 60.0f;
        }
    }

    // Every channel keyed at frames 1 and 30: a slow turn about z, rows a
    // unit apart, scale 1, or weights rising from 0 to 1.
    static KHANIMDATA *Animation(int sets, int channels)
    {
        KHANIMDATA *data = KhAnimDataCreate(1);
        data->end_time = 30;
        data->chunks[0] = KhAnimDataChunkCreate(sets);
        for (int s = 0; s < sets; s++) {
            KHANIMCURVESET *set = KhAnimCurveSetCreate(channels);
            set->flags = channels == (int)KHANIM_JOINT_CHANNELS ? (unsigned int)KHANIMSET_ROTATE : 0u;
            for (int c = 0; c < channels; c++) {
                bool joint = channels == (int)KHANIM_JOINT_CHANNELS;
                float from = !joint ? 0.0f : c == (int)KHANIM_TRANSLATE + 1 ? (s ? 1.0f : 0.0f) : c >= (int)KHANIM_SCALE ? 1.0f : 0.0f;
                float to = !joint ? 1.0f : c == (int)KHANIM_ROTATE + 2 ? 0.05f : from;
                KHANIMCURVE *curve = KhAnimCurveCreate(2);
                // Bit n stands for frame n + 1, so bits 0 and 29 mark the keys at frames 1 and 30.
                curve->mask = 1u | 1u << 29;
                // The second value is the reciprocal of the 29 frames to the next key; the last
                // key has no next one and holds 0.
                curve->keys[0] = {1, 1.0f / 29, 0, from};
                curve->keys[1] = {30, 0, 0, to};
                set->curves[c] = curve;
            }
            data->chunks[0]->sets[s] = set;
        }
        return data;
    }
};

static void BM_KhHGobjPoseAndDrawTenModels(benchmark::State &state)
{
    // Static, so it is built once, outside the timed loop, even if the library calls this function
    // again to settle its iteration count.
    static MODELS_SCENE scene;
    static const short list[LAYERS] = {0, 1, 2};
    alignas(16) static KHMTX joints[JOINTS];
    float time = 1.0f;
    for (auto _ : state) {
        KhRndrInitStreams();
        for (int m = 0; m < MODELS; m++) {
            KhHGobjEvalAnim(&scene.model, scene.pose, 0, nullptr, joints, time);
            unsigned int **weights = KhHGobjEvalDwa(LAYERS, list, scene.faces, time);
            benchmark::DoNotOptimize(KhHGobjRndrMtxDwa(&scene.model, &scene.placements[m], LAYERS, list, joints, weights));
        }
        // Half a frame a step from 1 to 29, then back to 1: 57 iterations make a full cycle, all
        // inside the keyed range.
        time = time < 29.0f ? time + 0.5f : 1.0f;
    }
    state.SetItemsProcessed(state.iterations() * MODELS);
}
BENCHMARK(BM_KhHGobjPoseAndDrawTenModels)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
