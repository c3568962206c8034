// Posing and drawing: the rest pose through the parents, control records
// matched once in joint order, one animation along the joint paths, the
// blend's ends, blend-shape weights, the shadow entries and their limit,
// the skin palette, layer lists, and the point and joint queries.
#include "kh3d/khhgobj.h"

#include "kh3d/khanim.h"
#include "kh3d/tests/hgobjtest.h"
#include "khmath/khmtxvu0.h"

#include <cmath>

// Poses and draws a three-joint test model and compares the results with matrices multiplied out a
// second time in the tests. A test usually calls StartModels, loads the model through Model, fills
// an array of three joint matrices with KhHGobjEval or an animation call, and hands that array to
// the drawing or query calls. Vectors are rows with the translation in row 3, so products run from
// a joint's own matrix to its parent's and then to the world's. Drawing leaves results in the
// globals shadstore, shadstorecnt and skinjointmtx, which the tests set to a known value before
// reading them.
static KHHGOBJ *Model(void)
{
    KHHGOBJ *hgobj = LoadModel(StandardModel());
    // EXPECT_NE reports a failed load but carries on, so the null still reaches the caller; the
    // ASSERT form returns without a value and can't be used in this function.
    EXPECT_NE(hgobj, nullptr);
    return hgobj;
}

static void ExpectNearMatrix(const KHMTX &a, const KHMTX &b, float tolerance = 1e-5f)
{
    for (int r = 0; r < 4; r++)
        for (int c = 0; c < 4; c++)
            EXPECT_NEAR(a.m[r][c], b.m[r][c], tolerance) << r << "," << c;
}

static KHMTX Translation(float x, float y, float z)
{
    KHMTX m = khmtx_identity;
    m.m[3][0] = x, m.m[3][1] = y, m.m[3][2] = z;
    return m;
}

TEST(KhHGobjEval, ComposesTheRestPoseThroughTheParents)
{
    InFreshProcess([] {
        StartModels();
        KHHGOBJ *hgobj = Model();
        KHMTX joints[3];
        KhHGobjEval(hgobj, 0, nullptr, joints);
        ExpectNearMatrix(joints[0], khmtx_identity);
        ExpectNearMatrix(joints[1], Translation(0, 1, 0));
        ExpectNearMatrix(joints[2], Translation(0, 2, 0));
    });
}

TEST(KhHGobjEval, MatchesControlRecordsOnceInJointOrder)
{
    InFreshProcess([] {
        StartModels();
        KHHGOBJ *hgobj = Model();
        KHJOINTCTRL turn_arm = {}, turn_hand = {};
        turn_arm.joint_id = 3; // joint 1
        turn_arm.orient_offset = {0, 0, 3.14159265f / 2};
        turn_arm.trans_offset = {1, 0, 0};
        turn_hand.joint_id = 0; // joint 2
        turn_hand.orient_offset = {3.14159265f, 0, 0};
        KHMTX arm;
        // The record's angles are radians while KHANGVEC counts 65536 to a full turn: 10430.378 is
        // 65536 / (2 pi), so a quarter turn comes to about 16384.
        const KHANGVEC quarter = {0, 0, (int)(3.14159265f / 2 * 10430.378f)};
        KhMtxSetRotateXYZVU0(&arm, &quarter);
        arm.m[3][0] = 1;
        // The record's turn and shift come first in the product, so they act in the joint's own
        // space before the rest matrix places it. Joint 0 rests at identity, which makes this
        // joint 1's final matrix too.
        KhMtxMulVU0(&arm, &arm, &hgobj->rest_mtx[1]);
        KHMTX hand;
        const KHANGVEC half = {(int)(3.14159265f * 10430.378f), 0, 0};
        KhMtxSetRotateXYZVU0(&hand, &half);
        KhMtxMulVU0(&hand, &hand, &hgobj->rest_mtx[2]);
        struct Case {
            const char *name;
            std::vector<KHJOINTCTRL> ctrls;
            bool arm_turned, hand_turned;
        };
        // The evaluator keeps one current record while it walks the joints in order and moves on
        // only after a match. With {hand, arm} the hand's record is still waiting at joint 1,
        // matches at joint 2, and the walk ends before the arm's record gets its turn. A record
        // whose id has no joint is never matched and holds up those behind it.
        const Case cases[] = {
            {"both in joint order", {turn_arm, turn_hand}, true, true},
            {"out of order: the later joint's record blocks the walk", {turn_hand, turn_arm}, false, true},
            {"an id mapped to no joint matches nothing", {[] {
                 KHJOINTCTRL none = {};
                 none.joint_id = 2;
                 return none;
             }(), turn_hand},
             false, false},
        };
        for (const Case &c : cases) {
            SCOPED_TRACE(c.name);
            KHMTX joints[3];
            KhHGobjEval(hgobj, (int)c.ctrls.size(), c.ctrls.data(), joints);
            KHMTX expected_arm = c.arm_turned ? arm : hgobj->rest_mtx[1];
            ExpectNearMatrix(joints[1], expected_arm);
            KHMTX expected_hand;
            KhMtxMulVU0(&expected_hand, c.hand_turned ? &hand : &hgobj->rest_mtx[2], &expected_arm);
            ExpectNearMatrix(joints[2], expected_hand);
        }
    });
}

// Joint 0 turned and moved on the fast path, joint 1 without a set, joint
// 2 scaled (so the full path) on its pivot.
static KHANIMDATA *TwoSetAnimation(float turn, float scale)
{
    KHANIMDATA *data = KhAnimDataCreate(1);
    data->end_time = 30;
    data->chunks[0] = KhAnimDataChunkCreate(3);
    // Nine constants per set: three of translation, three of rotation, three of scale. The hand's
    // (0, 1, 0) equals its rest offset from the arm, so it turns and scales in place.
    const float root[9] = {0, 0, 0, 0, turn, 0, 1, 1, 1}, hand[9] = {0, 1, 0, 0, 0, turn, scale, scale, scale};
    data->chunks[0]->sets[0] = ConstantSet(KHANIMSET_ROTATE, root);
    data->chunks[0]->sets[2] = ConstantSet(KHANIMSET_ROTATE | KHANIMSET_SCALE, hand);
    return data;
}

TEST(KhHGobjEvalAnim, FollowsTheJointPathsWithScalesThroughJointsWithoutSets)
{
    InFreshProcess([] {
        StartModels();
        KHHGOBJ *hgobj = Model();
        KHANIMDATA *anim = TwoSetAnimation(0.5f, 2.0f);
        KHMTX joints[3];
        KhHGobjEvalAnim(hgobj, anim, 0, nullptr, joints, 5.0f);

        // The expected pose is rebuilt with the curve functions at the same time, 5. Scales travel
        // down the chain apart from the matrices: the root starts from (1, 1, 1), and each set's
        // call takes the parent's scale and gives back its own.
        KHANIMTIME t;
        KhAnimDataCalcTime(anim, &t, 5.0f);
        KHVEC unit = {1, 1, 1}, scales[3];
        KHMTX local[3], expected[3];
        KhAnimCurveSetApplyToJointBasic(anim->chunks[0]->sets[0], &t, &hgobj->joints[0], &scales[0], &unit, &local[0],
                                        nullptr);
        // A joint without a set keeps its rest matrix and passes its parent's scale on unchanged,
        // so joint 2 sees the root's scale as its parent's.
        scales[1] = scales[0];
        local[1] = hgobj->rest_mtx[1];
        KhAnimCurveSetApplyToJoint2(anim->chunks[0]->sets[2], &t, &hgobj->joints[2], &scales[2], &scales[1], &local[2],
                                    nullptr);
        expected[0] = local[0];
        KhMtxMulVU0(&expected[1], &local[1], &expected[0]);
        KhMtxMulVU0(&expected[2], &local[2], &expected[1]);
        for (int i = 0; i < 3; i++)
            EXPECT_EQ(memcmp(&joints[i], &expected[i], sizeof(KHMTX)), 0) << "joint " << i;
        KhAnimDataDestroy(anim);
    });
}

TEST(KhHGobjEvalAnimBlend, ReproducesEachAnimationAtItsEndAndRestsJointsOnlyOneAnimates)
{
    InFreshProcess([] {
        StartModels();
        KHHGOBJ *hgobj = Model();
        KHANIMDATA *a = TwoSetAnimation(0.5f, 2.0f), *b = TwoSetAnimation(-0.25f, 1.5f);
        KhAnimCurveSetDestroy(b->chunks[0]->sets[2], 1);
        b->chunks[0]->sets[2] = nullptr;
        KHMTX only_a[3], only_b[3], blended[3];
        KhHGobjEvalAnim(hgobj, a, 0, nullptr, only_a, 3.0f);
        KhHGobjEvalAnim(hgobj, b, 0, nullptr, only_b, 7.0f);
        for (float w : {0.0f, 1.0f}) {
            SCOPED_TRACE(w);
            KhHGobjEvalAnimBlend(hgobj, a, b, 0, nullptr, blended, 3.0f, 7.0f, w);
            ExpectNearMatrix(blended[0], w == 0 ? only_a[0] : only_b[0], 1e-4f);
            KHMTX rest_hand;
            // Joint 2 goes to its rest matrix on the blended arm at both ends, even at weight 0,
            // where evaluating a alone would turn and scale it.
            KhMtxMulVU0(&rest_hand, &hgobj->rest_mtx[2], &blended[1]);
            ExpectNearMatrix(blended[2], rest_hand); // only animation a moves the hand
        }
        KhAnimDataDestroy(a);
        KhAnimDataDestroy(b);
    });
}

// A weight animation of one chunk whose set at slot s has the constants.
static KHANIMDATA *WeightAnimation(int slot, const std::vector<float> &weights)
{
    KHANIMDATA *data = KhAnimDataCreate(1);
    data->end_time = 30;
    // The chunk has just enough slots to reach this one, and lower slots get no set: with slot 1,
    // layer 0 is left without weights.
    data->chunks[0] = KhAnimDataChunkCreate(slot + 1);
    KHANIMCURVESET *set = KhAnimCurveSetCreate((int)weights.size());
    for (size_t k = 0; k < weights.size(); k++)
        set->constants[k] = weights[k];
    data->chunks[0]->sets[slot] = set;
    return data;
}

static std::vector<float> PacketWeights(const unsigned int *packet)
{
    // Word 5 of the packet is the weight count and the floats start at word 6. The packet must not
    // be null, as the count is read from it; a count of 0 gives an empty vector.
    return std::vector<float>((const float *)(packet + 6), (const float *)(packet + 6) + packet[5]);
}

TEST(KhHGobjEvalDwa, MakesAPacketPerListPositionWithNegativeWeightsRaisedToZero)
{
    InFreshProcess([] {
        StartModels();
        KHANIMDATA *anim = WeightAnimation(1, {0.5f, -0.25f, 2.0f});
        EXPECT_EQ(KhHGobjEvalDwa(1, nullptr, nullptr, 1.0f), nullptr);
        EXPECT_EQ(KhHGobjEvalDwa(0, nullptr, anim, 1.0f), nullptr);
        const short list[3] = {-1, 1, 0};
        // The result is indexed by position in the list, not by layer: position 0 holds the entry
        // -1 and gets null, position 1 holds layer 1, and position 2 holds layer 0, whose set is
        // absent. Weights are raised to 0 from below but not capped above, so 2.0 stays.
        unsigned int **weights = KhHGobjEvalDwa(3, list, anim, 1.0f);
        ASSERT_NE(weights, nullptr);
        EXPECT_EQ(weights[0], nullptr) << "a negative entry";
        ASSERT_NE(weights[1], nullptr);
        EXPECT_EQ(PacketWeights(weights[1]), (std::vector<float>{0.5f, 0.0f, 2.0f}));
        ASSERT_NE(weights[2], nullptr);
        EXPECT_EQ(PacketWeights(weights[2]).size(), 0u) << "an absent set has no channels";
        unsigned int **single = KhHGobjEvalDwa(5, nullptr, anim, 1.0f);
        EXPECT_EQ(PacketWeights(single[0]).size(), 0u) << "without a list: layer 0 only";
        KhAnimDataDestroy(anim);
    });
}

TEST(KhHGobjEvalDwaBlend, BlendsChannelByChannelOverTheLargerCount)
{
    InFreshProcess([] {
        StartModels();
        KHANIMDATA *a = WeightAnimation(0, {1.0f, 0.5f}), *b = WeightAnimation(0, {0.0f, -1.5f, 0.8f});
        EXPECT_EQ(KhHGobjEvalDwaBlend(1, nullptr, nullptr, nullptr, 1, 1, 0.5f), nullptr);
        // Each channel is a * (1 - w) + b * w, here with w = 0.25: 1.0 * 0.75 + 0.0 * 0.25 = 0.75.
        // Animation a has no third channel, which counts as 0, so the last is 0.8 * 0.25 = 0.2.
        unsigned int **weights = KhHGobjEvalDwaBlend(1, nullptr, a, b, 1.0f, 1.0f, 0.25f);
        std::vector<float> blended = PacketWeights(weights[0]);
        ASSERT_EQ(blended.size(), 3u);
        EXPECT_FLOAT_EQ(blended[0], 0.75f);
        EXPECT_FLOAT_EQ(blended[1], 0.0f) << "0.375 - 0.375 and below raised to 0";
        EXPECT_FLOAT_EQ(blended[2], 0.2f);
        unsigned int **only_b = KhHGobjEvalDwaBlend(1, nullptr, nullptr, b, 1.0f, 1.0f, 1.0f);
        EXPECT_EQ(PacketWeights(only_b[0]).size(), 3u);
        KhAnimDataDestroy(a);
        KhAnimDataDestroy(b);
    });
}

// ---- drawing

static KHMTX Ahead(void) { return Translation(0, -1, 10); }

TEST(KhHGobjRndrMtxDwa, StoresAShadowEntryPerVolumeAtItsJointTimesTheWorld)
{
    InFreshProcess([] {
        StartModels();
        KHHGOBJ *hgobj = Model();
        KHMTX joints[3], world = Ahead();
        KhHGobjEval(hgobj, 0, nullptr, joints);
        shadstorecnt = 0;
        EXPECT_NE(KhHGobjRndrMtx(hgobj, &world, 0, nullptr, joints), 0);
        ASSERT_EQ(shadstorecnt, 2);
        KHMTX expected;
        KhMtxMulVU0(&expected, &joints[1], &world);
        ExpectNearMatrix(shadstore[0].mtx, expected);
        EXPECT_EQ(shadstore[0].ellipsoids, hgobj->shadows[0].ellipsoids);
        EXPECT_EQ(shadstore[0].cylinders, hgobj->shadows[0].cylinders);
        EXPECT_EQ(shadstore[0].mesh, hgobj->shadows[0].meshes) << "the first of the meshes";
        EXPECT_EQ(shadstore[1].mesh, nullptr) << "no meshes";
        EXPECT_EQ(shadstore[1].ellipsoid_count, 2);

        // With one slot left, the model's first volume fills it and the second is dropped; the
        // draw after that starts from a full store and adds nothing.
        shadstorecnt = KHSHADOW_STORE_MAX - 1;
        KhHGobjRndrMtx(hgobj, &world, 0, nullptr, joints);
        EXPECT_EQ(shadstorecnt, KHSHADOW_STORE_MAX) << "the 257th entry dropped";
        KhHGobjRndrMtx(hgobj, &world, 0, nullptr, joints);
        EXPECT_EQ(shadstorecnt, KHSHADOW_STORE_MAX);

        shadstorecnt = 0;
        hgobj->no_shadow = 1;
        KhHGobjRndrMtx(hgobj, &world, 0, nullptr, joints);
        EXPECT_EQ(shadstorecnt, 0);
    });
}

TEST(KhHGobjRndrMtxDwa, PublishesThePaletteOfInverseBindTimesJoint)
{
    InFreshProcess([] {
        StartModels();
        KHHGOBJ *hgobj = Model();
        KHMTX joints[3], world = Ahead();
        const float turn[9] = {0, 0, 0, 0.3f, 0, 0, 1, 1, 1};
        KHANIMDATA *anim = OneSetData(ConstantSet(KHANIMSET_ROTATE, turn), 30);
        KhHGobjEvalAnim(hgobj, anim, 0, nullptr, joints, 1.0f);
        skinjointmtx = nullptr;
        KhHGobjRndrMtx(hgobj, &world, 0, nullptr, joints);
        ASSERT_NE(skinjointmtx, nullptr);
        for (int i = 0; i < 3; i++) {
            KHMTX expected;
            // The inverse bind matrix takes a vertex from model space into its joint's space, and
            // the posed joint matrix brings it back out. The world matrix has no part in the
            // palette.
            KhMtxMulVU0(&expected, &hgobj->inv_bind_mtx[i], &joints[i]);
            EXPECT_EQ(memcmp(&skinjointmtx[i], &expected, sizeof expected), 0) << "joint " << i;
        }
        KhAnimDataDestroy(anim);
    });
}

TEST(KhHGobjRndrMtxDwa, DrawsTheListedLayersOnly)
{
    struct Case {
        const char *name;
        std::vector<short> list;
        bool drawn;
    };
    // The model has two layers, 0 and 1, so 2 is the first number past the end. Entries out of
    // range are skipped: the call returns 0 and leaves the palette pointer alone.
    const Case cases[] = {
        {"layer 1", {1}, true},
        {"a layer equal to the count", {2}, false},
        {"a negative entry", {-1}, false},
    };
    InFreshProcess([&] {
        StartModels();
        KHHGOBJ *hgobj = Model();
        KHMTX joints[3], world = Ahead();
        KhHGobjEval(hgobj, 0, nullptr, joints);
        hgobj->no_shadow = 1;
        for (const Case &c : cases) {
            skinjointmtx = nullptr;
            int result = KhHGobjRndrMtx(hgobj, &world, (int)c.list.size(), c.list.data(), joints);
            EXPECT_EQ(result != 0, c.drawn) << c.name;
            EXPECT_EQ(skinjointmtx != nullptr, c.drawn) << c.name;
        }
        KHHGOBJ bare = *hgobj;
        bare.joint_count = 0;
        bare.layer_count = 0;
        EXPECT_EQ(KhHGobjRndr(&bare, &world, 0, nullptr), 0) << "no joints, no layers: nothing drawn";
    });
}

TEST(KhHGobjRndrAnim, DrawsOneLayerWithoutShadows)
{
    InFreshProcess([] {
        StartModels();
        KHHGOBJ *hgobj = Model();
        KHMTX world = Ahead();
        KHANIMDATA *weights = WeightAnimation(1, {1.5f, -0.5f});
        // The model has two shadow volumes and no_shadow isn't set, so a count that stays 0 shows
        // that these calls leave the shadow step out.
        shadstorecnt = 0;
        EXPECT_NE(KhHGobjRndrAnim(hgobj, &world, 1, nullptr, weights, 1.0f, 1.0f), 0);
        EXPECT_EQ(shadstorecnt, 0);
        EXPECT_NE(KhHGobjRndrAnimBlend(hgobj, &world, 0, weights, weights, 1.0f, 1.0f, 0.5f), 0);
        EXPECT_EQ(shadstorecnt, 0);
        KhAnimDataDestroy(weights);
    });
}

// ---- queries

TEST(KhHGobjQueries, FindPointsAndJointsByIdWithAndWithoutChecks)
{
    InFreshProcess([] {
        StartModels();
        KHHGOBJ *hgobj = Model();
        KHMTX joints[3], world = Translation(5, 0, 0);
        KhHGobjEval(hgobj, 0, nullptr, joints);
        struct Case {
            int id;
            int point;
            int joint;
        };
        // Each row is an id, then the index of the point and of the joint that carry it, -1 for
        // none. Points and joints are numbered apart: id 0 is point 1 and also joint 2, while id 4
        // is neither.
        const Case cases[] = {{0, 1, 2}, {1, -1, 0}, {2, 0, -1}, {3, -1, 1}, {4, -1, -1}, {255, -1, -1}};
        for (const Case &c : cases) {
            SCOPED_TRACE(c.id);
            KHPOINTOFINTEREST *poi = KhHGobjGetPOI(hgobj, c.id);
            EXPECT_EQ(poi, c.point < 0 ? nullptr : &hgobj->pois[c.point]);
            // The zero matrix shows whether the call wrote: when the id isn't found, out must come
            // back untouched.
            KHMTX out = khmtx_zero, expected;
            EXPECT_EQ(KhHGobjPOIMtxWithCheck(hgobj, c.id, &world, joints, &out), c.point >= 0);
            if (c.point >= 0) {
                KhMtxMulVU0(&expected, &hgobj->pois[c.point].offset, &joints[hgobj->pois[c.point].joint]);
                KhMtxMulVU0(&expected, &expected, &world);
                ExpectNearMatrix(out, expected);
                KHMTX unchecked;
                KhHGobjPOIMtx(hgobj, c.id, &world, joints, &unchecked);
                ExpectNearMatrix(unchecked, expected);
            } else {
                ExpectNearMatrix(out, khmtx_zero);
            }
            out = khmtx_zero;
            EXPECT_EQ(KhHGobjJointMtxWithCheck(hgobj, c.id, &world, joints, &out), c.joint >= 0);
            if (c.joint >= 0) {
                KhMtxMulVU0(&expected, &joints[c.joint], &world);
                ExpectNearMatrix(out, expected);
            } else {
                ExpectNearMatrix(out, khmtx_zero);
            }
        }
        KHMTX tip;
        KhHGobjPOIMtx(hgobj, 2, &world, joints, &tip);
        EXPECT_FLOAT_EQ(tip.m[3][0], 5.0f);
        EXPECT_FLOAT_EQ(tip.m[3][1], 2.5f) << "half a unit above the hand";
    });
}
