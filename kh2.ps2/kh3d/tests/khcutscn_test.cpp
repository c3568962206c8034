// Cut scenes: the file's blocks, the time line from its first update with
// its cuts and their cameras, finishing and restarting, cameras and
// instances whose curve set is missing, damaged files refused, the skins
// lit, and destruction releasing every texture and material once.
#include "kh3d/khcutscn.h"

#include "kh3d/khanim.h"
#include "kh3d/khfont.h"
#include "kh3d/tests/hgobjtest.h"

#include <cstring>

// Takes ownership: data is destroyed once written, so a caller must not use or free it afterwards.
// Each call goes through the same host file, so a stream has to be copied out as a string before
// the next one is built.
static std::string Stream(KHANIMDATA *data)
{
    KHFILE file = KhFileOpen("stream.ani", KHFILE_WRITE);
    KhAnimDataWrite(file, data);
    // Closed before the bytes are read back, so that the string holds the finished file.
    KhFileClose(file);
    KhAnimDataDestroy(data);
    return HostFileBytes("STREAM.ANI");
}

// One chunk whose sets place a camera at z = -5 - 4 slot.
static std::string CameraStream(int sets)
{
    KHANIMDATA *data = KhAnimDataCreate(1);
    // Beyond the duration of 40 that FullCutScene gives its scene, so the times the update and
    // render tests reach stay inside the curves.
    data->end_time = 60;
    data->chunks[0] = KhAnimDataChunkCreate(sets);
    for (int s = 0; s < sets; s++) {
        // Set 1 gives -5 - 4 * 1 = -9, well away from the -1 and -2 that SlotsZeroAndTwo stores in
        // the cameras themselves, so a test can tell a curve's position from a stored one.
        const float place[9] = {0, 0, -5.0f - 4 * s, 0, 0, 0, 1, 1, 1};
        data->chunks[0]->sets[s] = ConstantSet(0, place);
    }
    return Stream(data);
}

static void StartCutScenes(void)
{
    StartModels();
    KhFntInit();
}

// Returns null when the file is refused; otherwise the caller owns the cut scene and must pass it
// to KhCutSceneDestroy. The name is given in mixed case on purpose: the messages are expected to
// show it in lower case.
static KHCUTSCENE *LoadCutScene(const std::string &bytes)
{
    PutHostFile("SCENE.CUT", bytes);
    return KhCutSceneLoad("Scene.CUT");
}

// Cameras in slots 0 and 2, cuts at 1 and 10 to slots 0 and 2; a quad
// object with a still and an animated instance; the standard model as a
// character with two actors, one animated.
static std::string FullCutScene(const std::string &cameras)
{
    // The cameras text is spliced in whole, so an empty string leaves out the camera block
    // altogether. The name table's length of 6 is given explicitly to keep the terminating zero.
    // Character 0 is an empty text, which loads as a null entry, so both actors refer to character
    // 1.
    return CutSceneFile(
        40, TextureSet(2) + MaterialSet(2, 1) + GeomSet({GeomDef({SourceGeom(0, 3, {{5, {0, 1, 2}}})})}) +
                NameTable(std::string("scene\0", 6)) + CutInstances({KHINSTANCE_ENABLED, KHINSTANCE_ENABLED | (unsigned int)KHCUTSCENE_INST_ANIMATED}) +
                Block("IANI", Bytes().Byte(1).data + CameraStream(1)) + cameras +
                CharacterBlock({"", HgoBlock([] {
                                    HgoBody body = StandardBody();
                                    for (HgoJoint &joint : body.joints)
                                        joint.name = 0;
                                    for (HgoLayer &layer : body.layers)
                                        layer.name = 0;
                                    body.points = {PointRecord(2, 0, 0.5f, 0, 0), PointRecord(0, 1, 0, 0, 0)};
                                    return body;
                                }())},
                               {{1, 0, "", ""}, {1, 3, CameraStream(3), ""}}) +
                Block("AUDI", Bytes().Byte(1).data) + Block("XTRA", "zz"));
}

// Curve sets are packed in the order of the cameras present, not indexed by slot: slot 1 is empty,
// so slot 2 is moved by set 1 and two sets are enough. The last two lists pair up, a start time
// with the slot shown from then on.
static std::string SlotsZeroAndTwo(void) { return CameraBlock({{0, 0, 0, -1}, {2, 0, 0, -2}}, CameraStream(2), {1, 10}, {0, 2}); }

TEST(KhCutSceneLoad, ReadsEveryBlock)
{
    InFreshProcess([] {
        StartCutScenes();
        // Must exist before the load, whose messages are checked below.
        ConsoleCapture console;
        KHCUTSCENE *cutscene = LoadCutScene(FullCutScene(SlotsZeroAndTwo()));
        ASSERT_NE(cutscene, nullptr) << console.Text();
        EXPECT_NE(console.Text().find("Reading scene file scene.cut..."), std::string::npos);
        EXPECT_NE(console.Text().find("Unknown block type XTRA"), std::string::npos);
        EXPECT_FLOAT_EQ(cutscene->duration, 40.0f);
        EXPECT_EQ(cutscene->tex_count, 2) << "recorded, to be released once";
        EXPECT_EQ(cutscene->mtl_count, 2);
        EXPECT_EQ(cutscene->gobj_count, 1);
        EXPECT_STREQ(cutscene->names, "scene");
        ASSERT_EQ(cutscene->inst_count, 2);
        EXPECT_NE(cutscene->inst_anim, nullptr);
        ASSERT_NE(cutscene->cameras[0], nullptr);
        // An unused slot stays null, so code walking the camera slots has to test each one.
        EXPECT_EQ(cutscene->cameras[1], nullptr);
        ASSERT_NE(cutscene->cameras[2], nullptr);
        // Still the position stored in the file: loading applies no curve, only rendering does.
        EXPECT_FLOAT_EQ(cutscene->cameras[2]->camera->mtx.m[3][2], -2.0f);
        EXPECT_FLOAT_EQ(cutscene->cameras[2]->camera->nearclip, 0.1f);
        EXPECT_FLOAT_EQ(cutscene->cameras[2]->camera->farclip, 10000.0f);
        ASSERT_EQ(cutscene->cut_count, 2);
        EXPECT_FLOAT_EQ(cutscene->cut_times[1], 10.0f);
        // A cut holds a camera slot, not the number of a curve set; here the slot is 2 and its set
        // is 1.
        EXPECT_EQ(cutscene->cut_cameras[1], 2);
        ASSERT_EQ(cutscene->char_count, 2);
        EXPECT_EQ(cutscene->chars[0], nullptr);
        ASSERT_NE(cutscene->chars[1], nullptr);
        EXPECT_EQ(cutscene->chars[1]->mtls, cutscene->mtls) << "the cut scene's tables shared";
        EXPECT_EQ(cutscene->chars[1]->tex_ids, cutscene->tex_ids);
        ASSERT_EQ(cutscene->actor_count, 2);
        EXPECT_EQ(cutscene->actors[1].character, cutscene->chars[1]);
        EXPECT_NE(cutscene->actors[1].anim, nullptr);
        // An empty stream text in the actor's record leaves it without an animation.
        EXPECT_EQ(cutscene->actors[0].anim, nullptr);
        EXPECT_FLOAT_EQ(cutscene->actors[1].mtx.m[3][0], 3.0f);
        EXPECT_EQ(cutscene->flags, 0u);
        EXPECT_FLOAT_EQ(cutscene->time, 0.0f);
        KhCutSceneDestroy(cutscene);
    });
}

TEST(KhCutSceneLoad, DestroyReleasesEveryTextureAndMaterialOnce)
{
    InFreshProcess([] {
        StartCutScenes();
        // Taken after the start-up calls, so only what the load and the destruction change is
        // compared. A leak leaves a count above its baseline and a second release of the same item
        // takes it below, which matters because the character shares the scene's textures and
        // materials.
        int blocks = LiveBlocks(), textures = ntex, materials = MaterialsInUse();
        KHCUTSCENE *cutscene = LoadCutScene(FullCutScene(SlotsZeroAndTwo()));
        ASSERT_NE(cutscene, nullptr);
        KhCutSceneDestroy(cutscene);
        KhCutSceneDestroy(nullptr);
        EXPECT_EQ(ntex, textures);
        EXPECT_EQ(MaterialsInUse(), materials);
        EXPECT_EQ(LiveBlocks(), blocks);
        EXPECT_EQ(sysgobj, nullptr);
    });
}

TEST(KhCutSceneUpdate, StartsAtOneAndMovesThroughTheCutsOnlyForward)
{
    InFreshProcess([] {
        StartCutScenes();
        KHCUTSCENE *cutscene = LoadCutScene(FullCutScene(SlotsZeroAndTwo()));
        ASSERT_NE(cutscene, nullptr);
        // One update and the state expected after it. The rows run on a single cut scene, each
        // continuing from the one before, so their order matters.
        struct Step {
            float step;
            float time;
            int cut_index, cut_camera, camera_set;
            bool finished;
        };
        // The first step of 5 is ignored and the time becomes 1. Then 1 + 9 = 10 does not yet pass
        // the cut at 10, while 10.5 does and selects slot 2 with set 1. Adding 100 would give
        // 110.5, which is held at the duration of 40.
        const Step steps[] = {
            {5, 1, 0, 0, 0, false},    // the first update starts the time line at 1.0
            {9, 10, 0, 0, 0, false},   // exactly at the next cut's start: still the previous cut
            {0.5f, 10.5f, 1, 2, 1, false},
            {100, 40, 1, 2, 1, true},  // held at the end
            {1, 40, 1, 2, 1, true},
        };
        for (const Step &s : steps) {
            SCOPED_TRACE(s.time);
            KhCutSceneUpdate(cutscene, s.step);
            EXPECT_FLOAT_EQ(cutscene->time, s.time);
            EXPECT_EQ(cutscene->cut_index, s.cut_index);
            EXPECT_EQ(cutscene->cut_camera, s.cut_camera);
            EXPECT_EQ(cutscene->camera_set, s.camera_set);
            EXPECT_EQ(KhCutSceneIsFinished(cutscene) != 0, s.finished);
        }
        // A restart leaves the finished state readable and takes effect at the next update, which
        // again ignores its step: 3 is passed and the time becomes 1.
        KhCutSceneRestart(cutscene);
        EXPECT_NE(KhCutSceneIsFinished(cutscene), 0) << "until the next update";
        KhCutSceneUpdate(cutscene, 3);
        EXPECT_FLOAT_EQ(cutscene->time, 1.0f);
        EXPECT_EQ(KhCutSceneIsFinished(cutscene), 0);
        EXPECT_EQ(cutscene->cut_index, 0);
        KhCutSceneDestroy(cutscene);
    });
}

TEST(KhCutSceneRender, SetsTheCutsCameraFromItsCurveSetUnderTheWorldMatrix)
{
    InFreshProcess([] {
        StartCutScenes();
        KHCUTSCENE *cutscene = LoadCutScene(FullCutScene(SlotsZeroAndTwo()));
        ASSERT_NE(cutscene, nullptr);
        // Only starts the time line at 1; the next update brings it to 1 + 10 = 11, past the cut
        // at 10, so that slot 2 is the current camera.
        KhCutSceneUpdate(cutscene, 0);
        KhCutSceneUpdate(cutscene, 10);
        ASSERT_EQ(cutscene->cut_camera, 2);
        KHMTX world = khmtx_identity;
        world.m[3][0] = 7;
        // The expected matrices are worked out with the same curve calls at the scene's own time,
        // so the test checks which set is chosen and where it is applied, not the curve
        // arithmetic.
        KHANIMTIME t;
        KhAnimDataCalcTime(cutscene->camera_anim, &t, cutscene->time);
        KHMTX from_set = khmtx_identity, instance = khmtx_identity;
        KhAnimCurveSetApplyToMatrix(cutscene->camera_anim->chunks[0]->sets[1], &t, &from_set);
        KhAnimCurveSetApplyToMatrix(cutscene->inst_anim->chunks[0]->sets[0], &t, &instance);
        // Guards the comparisons below: a z of 0 would also match a matrix that no curve had
        // touched.
        ASSERT_NE(from_set.m[3][2], 0.0f);
        KhCutSceneRender(cutscene, &world);
        EXPECT_FLOAT_EQ(global_camera.mtx.m[3][2], from_set.m[3][2]) << "curve set 1 for the camera in slot 2";
        EXPECT_FLOAT_EQ(global_camera.mtx.m[3][0], 7.0f) << "moved by the world matrix";
        EXPECT_FLOAT_EQ(cutscene->cameras[2]->camera->mtx.m[3][0], 0.0f) << "and put back";
        EXPECT_FLOAT_EQ(cutscene->cameras[2]->camera->mtx.m[3][2], from_set.m[3][2]);
        // Sets are counted over the animated instances alone, so instance 1, the only animated
        // one, takes set 0.
        EXPECT_FLOAT_EQ(cutscene->insts[1].mtx.m[3][2], instance.m[3][2]) << "the animated instance from set 0";
        EXPECT_FLOAT_EQ(cutscene->insts[0].mtx.m[3][0], 0.0f) << "the still one kept";
        KhCutSceneDestroy(cutscene);
    });
}

TEST(KhCutSceneRender, KeepsMatricesWhoseCurveSetIsMissingAndCamerasWithoutCuts)
{
    struct Case {
        const char *name;
        std::string cameras;
        float camera_z;
    };
    // In the first row the stream has set 0 only, so slot 2 finds no set 1 and keeps its stored z
    // of -2. The other two rows have no camera to set, so the z of 33 put in place before the
    // render must survive it.
    const Case cases[] = {
        {"a set missing for slot 2", CameraBlock({{0, 0, 0, -1}, {2, 0, 0, -2}}, CameraStream(1), {1, 10}, {0, 2}),
         -2},
        {"no CAME block: the current camera", "", 33},
        {"a CAME block without cameras", CameraBlock({}, "", {}, {}), 33},
    };
    InFreshProcess([&] {
        StartCutScenes();
        for (const Case &c : cases) {
            SCOPED_TRACE(c.name);
            KHCUTSCENE *cutscene = LoadCutScene(FullCutScene(c.cameras));
            ASSERT_NE(cutscene, nullptr);
            // A copy of the current camera with a z that no camera in the file uses, set again on
            // each pass because an earlier render may have replaced it.
            KHCAMERA current = global_camera;
            current.mtx.m[3][2] = 33;
            KhCameraSet(&current);
            KhCutSceneUpdate(cutscene, 0);
            KhCutSceneUpdate(cutscene, 20);
            // A null world matrix is accepted and leaves the camera where the scene puts it.
            KhCutSceneRender(cutscene, nullptr);
            EXPECT_FLOAT_EQ(global_camera.mtx.m[3][2], c.camera_z);
            // True for the rows without cameras, whose text is empty or a bare block; the first
            // row carries a whole curve stream and is longer.
            if (c.cameras.size() < 32) {
                EXPECT_EQ(cutscene->cut_count, 0);
                EXPECT_EQ(cutscene->camera_anim, nullptr);
            }
            KhCutSceneDestroy(cutscene);
        }
    });
}

TEST(KhCutSceneLoad, RefusesDamagedFilesLeavingNothingBehind)
{
    struct Case {
        const char *name;
        std::string file;
        const char *check;
    };
    // Each row breaks one rule, and check is the part of the message naming it. The two camera
    // rows sit in a full scene, so textures, materials and geometry have to be given back on
    // refusal. The actor row asks for character 1 where only character 0 exists.
    const Case cases[] = {
        {"a camera slot of 10", FullCutScene(CameraBlock({{10, 0, 0, 0}}, CameraStream(1), {1}, {10})), "camera slot"},
        {"a cut to slot 10", FullCutScene(CameraBlock({{0, 0, 0, 0}}, CameraStream(1), {1}, {10})),
         "cut camera slot"},
        {"an actor's character outside the characters",
         CutSceneFile(10, MaterialSet(1) + CharacterBlock({HgoBlock(HgoBody())}, {{1, 0, "", ""}})),
         "actor character index"},
        {"an instance of no object", CutSceneFile(10, CutInstances({KHINSTANCE_ENABLED})), "instance object index"},
        {"a damaged character",
         CutSceneFile(10, CharacterBlock({HgoBlock([] {
                                             HgoBody body;
                                             // With every field zero, the only joint names joint
                                             // 0, itself, as its parent.
                                             body.joints = {{{0, 0, 0}, {0, 0, 0}, 0, 0, 0}};
                                             return body;
                                         }())},
                                         {})),
         "joint parent"},
    };
    InFreshProcess([&] {
        StartCutScenes();
        // Measured once for all rows, so something left behind by one row also fails the rows
        // after it.
        int blocks = LiveBlocks(), textures = ntex, materials = MaterialsInUse();
        for (const Case &c : cases) {
            SCOPED_TRACE(c.name);
            // A new capture for each row, so a message from an earlier row cannot satisfy this
            // one's checks.
            ConsoleCapture console;
            EXPECT_EQ(LoadCutScene(c.file), nullptr);
            EXPECT_NE(console.Text().find("KhCutSceneLoad : damaged file scene.cut ("), std::string::npos)
                << console.Text();
            EXPECT_NE(console.Text().find(c.check), std::string::npos) << console.Text();
            EXPECT_EQ(LiveBlocks(), blocks);
            EXPECT_EQ(ntex, textures);
            EXPECT_EQ(MaterialsInUse(), materials);
        }
        ConsoleCapture console;
        EXPECT_EQ(KhCutSceneLoad("Absent.CUT"), nullptr);
        EXPECT_NE(console.Text().find("Failed to open HGO file absent.cut!"), std::string::npos);
    });
}

TEST(KhSceneSetLightsOnSkinnedMtls, ClearsTheSkinsColourModeAndKeepsTheSwitch)
{
    InFreshProcess([] {
        StartCutScenes();
        KHCUTSCENE *cutscene = LoadCutScene(FullCutScene(SlotsZeroAndTwo()));
        ASSERT_NE(cutscene, nullptr);
        // Starts from a value other than 0, so the zeros expected below can only come from the
        // call.
        for (int i = 0; i < cutscene->mtl_count; i++)
            cutscene->mtls[i]->attrib.lighting = 2;
        // Set to 1 beforehand to show that the call leaves the global switch as it found it; it is
        // put back to 0 before the scene is destroyed.
        khmtl_lighting_disabled = 1;
        KhSceneSetLightsOnSkinnedMtls(cutscene);
        EXPECT_EQ(khmtl_lighting_disabled, 1);
        EXPECT_EQ(cutscene->mtls[0]->attrib.lighting, 0u) << "layer 1's skin2";
        EXPECT_EQ(cutscene->mtls[1]->attrib.lighting, 0u) << "layer 0's skin";
        khmtl_lighting_disabled = 0;
        KhCutSceneDestroy(cutscene);
    });
}
