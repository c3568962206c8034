// Model files: every block of a model read to the heap, the body without
// joints, the box defaults, collide relocation, destruction leaving the
// heap and the renderer's tables as they were, and damaged or missing files
// refused with nothing left behind; the bounding-volume tests.
#include "kh3d/khhgobj.h"

#include "kh3d/tests/hgobjtest.h"

#include <cstring>

// Loads models from files built in memory and checks the resulting object, its release and the
// refusal of bad input, then tests the bounding volumes on a hand-made object. The load tests each
// run in a fresh process and call StartModels before loading anything. Those that look for leaks
// note the live blocks, and where needed the textures and materials, before the load and compare
// them afterwards. Damage cases alter one thing in an otherwise good file and look for the
// matching words on the console. The bounding tests need no start-up, since they work on a local
// object and matrix.
TEST(KhHGobjLoad, ReadsEveryBlockOfAModelFile)
{
    InFreshProcess([] {
        StartModels();
        ConsoleCapture console;
        KHHGOBJ *hgobj = LoadModel(StandardModel());
        ASSERT_NE(hgobj, nullptr) << console.Text();
        EXPECT_NE(console.Text().find("Reading scene file model.hgo..."), std::string::npos) << console.Text();
        EXPECT_EQ(hgobj->in_image, 0);
        EXPECT_FLOAT_EQ(hgobj->scale, 1.0f);
        ASSERT_EQ(hgobj->tex_count, 2);
        ASSERT_EQ(hgobj->mtl_count, 2);
        EXPECT_EQ(hgobj->mtls[0]->tid, hgobj->tex_ids[1]);
        ASSERT_EQ(hgobj->joint_count, 3);
        EXPECT_STREQ(hgobj->joints[1].name, "arm");
        EXPECT_EQ(hgobj->joints[0].parent, 255);
        EXPECT_EQ(hgobj->joints[2].parent, 1);
        EXPECT_EQ(hgobj->joints[2].flags, KHJOINT_PIVOT);
        EXPECT_FLOAT_EQ(hgobj->rest_mtx[1].m[3][1], 1.0f);
        EXPECT_FLOAT_EQ(hgobj->inv_bind_mtx[2].m[3][1], -2.0f);
        ASSERT_EQ(hgobj->joint_map_count, 4);
        EXPECT_EQ(hgobj->joint_map[2], 255);
        ASSERT_EQ(hgobj->poi_count, 2);
        EXPECT_STREQ(hgobj->pois[1].name, "flash");
        EXPECT_EQ(hgobj->pois[0].joint, 2);
        ASSERT_EQ(hgobj->layer_count, 2);
        EXPECT_STREQ(hgobj->layers[0].name, "root");
        EXPECT_EQ(hgobj->layers[1].name, nullptr);
        ASSERT_NE(hgobj->layers[0].rigid, nullptr);
        EXPECT_NE(hgobj->layers[0].rigid[0], nullptr);
        EXPECT_EQ(hgobj->layers[0].rigid[1], nullptr);
        EXPECT_EQ(hgobj->layers[0].rigid[2]->geom->mtl, hgobj->mtls[1]);
        ASSERT_NE(hgobj->layers[0].skin, nullptr);
        EXPECT_NE(hgobj->layers[0].skin->geom->skin_chain, nullptr) << "converted on the way";
        EXPECT_EQ(hgobj->layers[0].rigid2, nullptr);
        EXPECT_EQ(hgobj->layers[1].rigid, nullptr);
        EXPECT_NE(hgobj->layers[1].rigid2[1], nullptr);
        EXPECT_NE(hgobj->layers[1].skin2, nullptr);
        ASSERT_NE(hgobj->shadows, nullptr);
        EXPECT_EQ(hgobj->shadows[0].joint, 1);
        EXPECT_EQ(hgobj->shadows[0].mesh_count, 1);
        EXPECT_EQ(hgobj->shadows[0].meshes[0].points[0].word, 1);
        EXPECT_FLOAT_EQ(hgobj->shadows[0].cylinders[0].half_axis.x, 3.0f);
        EXPECT_EQ(hgobj->shadows[1].ellipsoid_count, 2);
        EXPECT_EQ(hgobj->shadows[2].joint, KHSHADOWDATA_END) << "the terminator";
        EXPECT_FLOAT_EQ(hgobj->sphere_radius, 2.0f);
        EXPECT_FLOAT_EQ(hgobj->box_max.z, 3.0f);
        EXPECT_FLOAT_EQ(hgobj->cyl_radius, 0.5f);
        ASSERT_EQ(hgobj->texanim_count, 1);
        EXPECT_EQ(hgobj->texanims[0].material, hgobj->mtls[1]);
        EXPECT_EQ(hgobj->texanims[0].frames[0], (short)hgobj->tex_ids[1]);
        EXPECT_STREQ(hgobj->texanims[0].prog_name, "tip");
        ASSERT_NE(hgobj->collide, nullptr);
        EXPECT_EQ(hgobj->collide->count, 1u);
        EXPECT_EQ(hgobj->collide->entries, (KHCOLLIDEENTRY *)((unsigned char *)hgobj->collide + 8));
        EXPECT_EQ(hgobj->collide->entries[0].value, 7u);
        EXPECT_EQ(*(unsigned int *)hgobj->collide->entries[0].data, 0xC011DA7Au) << "relocated from its own word";
        EXPECT_EQ(hgobj->no_shadow, 0);
        KhHGobjDestroy(hgobj);
    });
}

// The counts are taken after StartModels, so what the start-up itself allocates belongs to the
// baseline and is not mistaken for a leak.
TEST(KhHGobjLoad, DestroyReleasesEveryBlockTextureAndMaterial)
{
    InFreshProcess([] {
        StartModels();
        int blocks = LiveBlocks(), textures = ntex, materials = MaterialsInUse();
        KHHGOBJ *hgobj = LoadModel(StandardModel());
        ASSERT_NE(hgobj, nullptr);
        // Shows that the load did register its textures; without it the equal counts below could
        // also come from a load that did nothing.
        EXPECT_EQ(ntex, textures + 2);
        KhHGobjDestroy(hgobj);
        // Destroying null is allowed and must leave the counts alone.
        KhHGobjDestroy(nullptr);
        EXPECT_EQ(LiveBlocks(), blocks);
        EXPECT_EQ(ntex, textures);
        EXPECT_EQ(MaterialsInUse(), materials);
        EXPECT_EQ(ktal_first, nullptr) << "the texture animations off the active list";
    });
}

// The eleven floats are the sphere's radius and height, the box minimum, the box maximum and three
// for the cylinder. A box corner is replaced only when all three of its components are zero: the
// minimum by -1 and the maximum by 1 on each axis.
TEST(KhHGobjLoad, ABodyWithoutJointsStillReadsItsBoundsWithTheBoxDefaults)
{
    struct Case {
        const char *name;
        std::vector<float> bounds;
        KHVEC min, max;
    };
    const Case cases[] = {
        {"both zero", {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, {-1, -1, -1}, {1, 1, 1}},
        {"a zero minimum", {1, 0, 0, 0, 0, 2, 2, 2, 0, 0, 0}, {-1, -1, -1}, {2, 2, 2}},
        {"one axis zero stays", {1, 0, 0, -3, 0, 0, 0, 5, 0, 0, 0}, {0, -3, 0}, {0, 0, 5}},
    };
    InFreshProcess([&] {
        StartModels();
        for (const Case &c : cases) {
            SCOPED_TRACE(c.name);
            HgoBody body;
            body.bounds = c.bounds;
            KHHGOBJ *hgobj = LoadModel(ModelFile(HgoBlock(body)));
            ASSERT_NE(hgobj, nullptr);
            EXPECT_EQ(hgobj->joint_count, 0);
            EXPECT_EQ(hgobj->layers, nullptr);
            EXPECT_EQ(hgobj->shadows, nullptr);
            EXPECT_FLOAT_EQ(hgobj->sphere_radius, 1.0f);
            EXPECT_FLOAT_EQ(hgobj->box_min.y, c.min.y);
            // In the last case the minimum is (0, -3, 0). Its x must stay 0, which shows that the
            // default goes by the whole corner and not by the axis.
            EXPECT_FLOAT_EQ(hgobj->box_min.x, c.min.x);
            EXPECT_FLOAT_EQ(hgobj->box_max.z, c.max.z);
            KhHGobjDestroy(hgobj);
        }
    });
}

// The message gives the name in lower case although the caller passed capitals.
TEST(KhHGobjLoad, RefusesMissingAndTooLargeFiles)
{
    InFreshProcess([] {
        StartModels();
        int blocks = LiveBlocks();
        ConsoleCapture console;
        EXPECT_EQ(KhHGobjLoad("Absent.HGO"), nullptr);
        EXPECT_NE(console.Text().find("Failed to open HGO file absent.hgo!"), std::string::npos) << console.Text();
        // The padding follows a good model, so size alone is the ground for refusal. The file is
        // larger than khrndr_maxstreamsize by the length of that model.
        PutHostFile("BIG.HGO", StandardModel() + std::string(khrndr_maxstreamsize, '\0'));
        EXPECT_EQ(KhHGobjLoad("big.hgo"), nullptr);
        // The capture still holds the first message, but the file name in this one keeps the two
        // apart.
        EXPECT_NE(console.Text().find("Failed to open HGO file big.hgo!"), std::string::npos);
        EXPECT_EQ(LiveBlocks(), blocks);
    });
}

// The standard body has three joints and two points, and the file two materials, so the indices 3,
// 2 and 2 used here are the first ones out of range. A joint's parent must have a lower index than
// the joint itself, or be 255 for none.
TEST(KhHGobjLoad, RefusesDamagedFilesLeavingNothingBehind)
{
    struct Case {
        const char *name;
        void (*damage)(HgoBody *body);
        const char *check;
    };
    const Case cases[] = {
        {"a parent after its joint", [](HgoBody *b) { b->joints[0].parent = 1; }, "joint parent"},
        {"a parent of its own index", [](HgoBody *b) { b->joints[1].parent = 1; }, "joint parent"},
        {"a name past the table", [](HgoBody *b) { b->joints[1].name = 24 + 1; }, "name reference"},
        {"a joint map entry past the joints", [](HgoBody *b) { b->joint_map[1] = 3; }, "joint map entry"},
        {"a point map entry past the points", [](HgoBody *b) { b->poi_map[1] = 2; }, "point map entry"},
        {"a point on no joint", [](HgoBody *b) { b->points[0] = PointRecord(3, 0, 0, 0, 0); }, "point joint"},
        {"a shadow on no joint", [](HgoBody *b) { b->shadows[1] = ShadowRecord(0, 0, 0, 3); }, "shadow joint"},
        {"a skin on no joint", [](HgoBody *b) { b->layers[1].skin2 = BandObject(0, {1, 3}); }, "skin joint"},
        {"a geom material past the table", [](HgoBody *b) { b->layers[0].rigid[0] = QuadObject(2); },
         "geom material index"},
        {"a shadow count past its block",
         [](HgoBody *b) {
             b->shadows.push_back("");
             b->bounds.clear();
         },
         ""},
    };
    InFreshProcess([&] {
        StartModels();
        // Taken once for all cases, so whatever one refused file left behind would also fail the
        // cases after it.
        int blocks = LiveBlocks(), textures = ntex, materials = MaterialsInUse();
        for (const Case &c : cases) {
            SCOPED_TRACE(c.name);
            // Each case starts from a new standard body, so damage does not add up from one case
            // to the next.
            HgoBody body = StandardBody();
            c.damage(&body);
            ConsoleCapture console;
            // The damaged body sits in the full standard file with its textures and materials, so
            // a refusal must also give those back.
            EXPECT_EQ(LoadModel(StandardModel(HgoBlock(body))), nullptr);
            EXPECT_NE(console.Text().find(std::string("KhHGobjLoad : damaged file model.hgo (")), std::string::npos)
                << console.Text();
            EXPECT_NE(console.Text().find(c.check), std::string::npos) << console.Text();
            EXPECT_EQ(LiveBlocks(), blocks);
            EXPECT_EQ(ntex, textures);
            EXPECT_EQ(MaterialsInUse(), materials);
            EXPECT_EQ(ktal_first, nullptr);
        }
    });
}

// Offsets in a collide block count from the word that holds them. The entries word at byte 4 holds
// 4 and so leads to byte 8; the data word at byte 12 holding 400 leads to 412, far outside a block
// of 16 bytes. In the second case three entries of 8 bytes from byte 8 would need 32.
TEST(KhHGobjLoad, RefusesDamagedBlocks)
{
    struct Case {
        const char *name;
        std::string file;
        const char *check;
    };
    HgoBody one_joint;
    // A body that is valid by itself, so in the last case it is the second one that is refused and
    // not its contents.
    one_joint.joints = {{{0, 0, 0}, {0, 0, 0}, 255, 0, 0}};
    const Case cases[] = {
        {"a collide entry's data outside the block",
         ModelFile(Block("COLL", Bytes().Int(1).Int(4).Int(7).Int(400).data)), "collide entry data"},
        {"collide entries outside the block", ModelFile(Block("COLL", Bytes().Int(3).Int(4).Int(7).Int(0).data)),
         "collide entries"},
        {"a name before the name table", ModelFile(HgoBlock([] {
             HgoBody body;
             body.joints = {{{0, 0, 0}, {0, 0, 0}, 255, 1, 0}};
             return body;
         }())),
         "name reference"},
        {"two bodies", ModelFile(HgoBlock(one_joint) + HgoBlock(one_joint)), "second object body"},
    };
    InFreshProcess([&] {
        StartModels();
        int blocks = LiveBlocks();
        for (const Case &c : cases) {
            SCOPED_TRACE(c.name);
            ConsoleCapture console;
            EXPECT_EQ(LoadModel(c.file), nullptr);
            EXPECT_NE(console.Text().find(c.check), std::string::npos) << console.Text();
            EXPECT_EQ(LiveBlocks(), blocks);
        }
    });
}

// ---- bounding volumes

// Sphere radius 2 centred 1 up, box (-1, -2, -3) to (1, 2, 3), cylinder
// from y 0 up 4 of radius 0.5; the object placed at x = 10.
static KHHGOBJ BoundedObject(void)
{
    KHHGOBJ hgobj = {};
    hgobj.sphere_radius = 2;
    hgobj.sphere_y = 1;
    hgobj.box_min = {-1, -2, -3};
    hgobj.box_max = {1, 2, 3};
    hgobj.cyl_height = 4;
    hgobj.cyl_radius = 0.5f;
    return hgobj;
}

// Row 3 of a matrix holds the translation.
static KHMTX PlacedAt(float x)
{
    KHMTX mtx = khmtx_identity;
    mtx.m[3][0] = x;
    return mtx;
}

// Touching counts in these tests. The sphere's centre is at (10, 1, 0) and the radii add up to 3,
// so a point at y = 4 hits and one at 4.01 does not. The box face at x = 11 grows by 1 to 12. The
// cylinder grows on every side by the tested radius: 1.5 from its axis, up to y = 5 and down to y
// = -1.
TEST(KhHGobjBounding, PointAndSphereTestsAtTheirBoundaries)
{
    struct Case {
        const char *name;
        // The three tests share one signature, so a single table and loop can drive them.
        int (*test)(const KHHGOBJ *, const KHMTX *, const KHVEC *, float);
        KHVEC point;
        float radius;
        int expected;
    };
    const Case cases[] = {
        {"sphere: touching counts", KhHGobjBoundingSphereToSphere, {10, 1 + 3, 0}, 1, 1},
        {"sphere: just beyond", KhHGobjBoundingSphereToSphere, {10, 1 + 3.01f, 0}, 1, 0},
        {"sphere: the centre is 1 up", KhHGobjBoundingSphereToSphere, {10, -1.5f, 0}, 0.4f, 0},
        {"box: touching a face counts", KhHGobjBoundingBoxToSphere, {10 + 2, 0, 0}, 1, 1},
        {"box: beyond a face", KhHGobjBoundingBoxToSphere, {10 + 2.01f, 0, 0}, 1, 0},
        {"box: beyond the minimum", KhHGobjBoundingBoxToSphere, {10, 0, -4.01f}, 1, 0},
        {"cylinder: touching the side counts", KhHGobjBoundingCylinderToSphere, {10 + 1.5f, 2, 0}, 1, 1},
        {"cylinder: beyond the side", KhHGobjBoundingCylinderToSphere, {10 + 1.51f, 2, 0}, 1, 0},
        {"cylinder: touching the top counts", KhHGobjBoundingCylinderToSphere, {10, 5, 0}, 1, 1},
        {"cylinder: above the top", KhHGobjBoundingCylinderToSphere, {10, 5.01f, 0}, 1, 0},
        {"cylinder: below the base", KhHGobjBoundingCylinderToSphere, {10, -1.01f, 0}, 1, 0},
    };
    KHHGOBJ hgobj = BoundedObject();
    KHMTX mtx = PlacedAt(10);
    for (const Case &c : cases)
        EXPECT_EQ(c.test(&hgobj, &mtx, &c.point, c.radius), c.expected) << c.name;
}

// Touching does not count here, unlike in the point tests. A line at y = 4 passes exactly 3 from
// the sphere's centre, the sum of the radii, and misses. The box top at 2 grows by 1 to 3, so y =
// 3 misses and 2.9 hits. The first diagonal meets the box only at its corner (11, 2) and misses;
// the second enters it at (9, 1.5).
TEST(KhHGobjBounding, SegmentTestsAtTheirBoundaries)
{
    struct Case {
        const char *name;
        // The radius thickens the segment. At 0 the bare line is tested against the volume.
        int (*test)(const KHHGOBJ *, const KHMTX *, const KHVEC *, const KHVEC *, float);
        KHVEC start, end;
        float radius;
        int expected;
    };
    const Case cases[] = {
        {"sphere: passing inside", KhHGobjBoundingSphereToLine, {0, 1, 0}, {20, 1, 0}, 0, 1},
        {"sphere: touching is not enough", KhHGobjBoundingSphereToLine, {0, 4, 0}, {20, 4, 0}, 1, 0},
        {"sphere: the segment stops short", KhHGobjBoundingSphereToLine, {0, 1, 0}, {7, 1, 0}, 0.5f, 0},
        {"box: an end inside", KhHGobjBoundingBoxToLine, {10, 0, 0}, {30, 0, 0}, 0, 1},
        {"box: crossing through", KhHGobjBoundingBoxToLine, {0, 0, 0}, {20, 0, 0}, 0, 1},
        {"box: both ends beyond one face", KhHGobjBoundingBoxToLine, {0, 5, 0}, {20, 5, 0}, 0, 0},
        {"box: grazing the grown face", KhHGobjBoundingBoxToLine, {0, 3, 0}, {20, 3, 0}, 1, 0},
        {"box: passing inside the grown box", KhHGobjBoundingBoxToLine, {0, 2.9f, 0}, {20, 2.9f, 0}, 1, 1},
        {"box: a diagonal missing the corner", KhHGobjBoundingBoxToLine, {8, 5, 0}, {13, 0, 0}, 0, 0},
        {"box: a diagonal inside the corner", KhHGobjBoundingBoxToLine, {8, 2.5f, 0}, {12, -1.5f, 0}, 0, 1},
    };
    KHHGOBJ hgobj = BoundedObject();
    KHMTX mtx = PlacedAt(10);
    for (const Case &c : cases)
        EXPECT_EQ(c.test(&hgobj, &mtx, &c.start, &c.end, c.radius), c.expected) << c.name;
}
