// The scene node graph, and animations posing its joint hierarchies.
#include "kh3d/khnode.h"

#include "host/testsupport/consoletest.h"
#include "kh3d/khanim.h"
#include "kh3d/tests/animtest.h"
#include "khcore/tests/firstreport.h"
#include "khmath/khfloat.h"
#include "khmath/khtrig.h"
#include "khmath/tests/mathtest.h"

#include <vector>

// Builds small node trees by hand and checks how they are linked, searched, initialised, animated
// and freed. KhNodeGraphInit has to run after a tree is complete, since it works out world
// matrices, hangs referenced subtrees in place and ties skins to their joints by id. The animation
// tests pair a joint skeleton with generated curve data and look at the local matrices that
// result. A tree is freed from its root, so a node taken out of it must be freed separately, and
// several tests compare the count of live heap blocks before and after. Whether nodes keep their
// names is a global setting that the trees named with literals rely on.
static KHMTX Translation(float x, float y, float z)
{
    KHMTX m = khmtx_identity;
    // Row 3 holds the translation, as in a row-vector matrix.
    m.m[3][0] = x;
    m.m[3][1] = y;
    m.m[3][2] = z;
    return m;
}

static KHNODE *Named(KHNODE *node, const char *name)
{
    // The name is a string literal, so it must never be released as a heap text. These nodes may
    // be destroyed only while name keeping is on.
    node->name = (char *)name; // names kept: g_khnode_keep_names
    return node;
}

static std::vector<KHNODE *> Children(const KHNODE *node)
{
    // The children form a chain from the first child through sibling pointers, and null ends it.
    std::vector<KHNODE *> children;
    for (KHNODE *child = node->child; child; child = child->sibling)
        children.push_back(child);
    return children;
}

TEST(KhNodeGraphInit, AChildsWorldMatrixIsItsLocalOneTimesItsParents)
{
    KHMTX parent_local = Translation(0, 2, 0), child_local = Translation(1, 0, 0);
    KHNODE *parent = KhTransformNodeCreate(&parent_local), *child = KhTransformNodeCreate(&child_local);
    KhNodeAddChild(parent, child);
    KhNodeGraphInit(parent);
    const KHMTX &world = ((KHTRANSFORMNODE *)child)->world;
    // The parent's (0, 2, 0) and the child's (1, 0, 0) add up to (1, 2, 0). Such small whole
    // numbers are exact in floats, so the tolerance can be zero.
    ExpectVecNear({world.m[3][0], world.m[3][1], world.m[3][2]}, {1, 2, 0}, 0);
    KhNodeDestroyHierarchy(parent);
}

TEST(KhNodeAddChild, KeepsCallOrderAndPreAddPutsFirst)
{
    KHNODE *parent = KhNodeCreate(), *a = KhNodeCreate(), *b = KhNodeCreate(), *c = KhNodeCreate(),
           *d = KhNodeCreate();
    EXPECT_EQ(b->id, a->id + 1) << "ids count up";
    KhNodeAddChild(parent, a);
    KhNodeAddChild(parent, b);
    KhNodeAddChild(parent, c);
    KhNodePreAddChild(parent, d);
    EXPECT_EQ(Children(parent), (std::vector<KHNODE *>{d, a, b, c}));
    EXPECT_EQ(KhNodeNumChildren(parent), 4);
    EXPECT_EQ(a->parent, parent);
    KhNodeRemoveChild(parent, b);
    EXPECT_EQ(Children(parent), (std::vector<KHNODE *>{d, a, c}));
    EXPECT_EQ(KhNodeNumChildren(parent), 3);
    EXPECT_EQ(b->parent, nullptr);
    // The second removal looks for a child that is no longer there and must leave the count alone.
    // A null on either side of KhNodeAddChild is ignored in the same way.
    KhNodeRemoveChild(parent, b);
    EXPECT_EQ(KhNodeNumChildren(parent), 3) << "a child not found changes nothing";
    KhNodeAddChild(parent, nullptr);
    KhNodeAddChild(nullptr, b);
    EXPECT_EQ(KhNodeNumChildren(parent), 3);
    // Once removed, b is out of reach of the parent's tree and has to be freed by itself.
    KhNodeDestroy(b);
    KhNodeDestroyHierarchy(parent);
}

TEST(KhNodeFind, SearchesInPreOrderByExactNameOrId)
{
    KHNODE *root = Named(KhNodeCreate(), "root"), *arm = Named(KhJointNodeCreate(nullptr), "Arm"),
           *hand = Named(KhJointNodeCreate(nullptr), "hand"), *leg = Named(KhMeshNodeCreate(nullptr), "hand");
    KhNodeAddChild(root, arm);
    KhNodeAddChild(arm, hand);
    KhNodeAddChild(root, leg);
    EXPECT_EQ(KhNodeFindByName(root, "hand"), hand) << "the first in pre-order";
    EXPECT_EQ(KhNodeFindByName(root, "arm"), nullptr) << "letter case counts";
    EXPECT_EQ(KhNodeFindByID(root, leg->id), leg);
    // The search covers only the given node and what lies below it, so a sibling's subtree is not
    // found.
    EXPECT_EQ(KhNodeFindByID(arm, leg->id), nullptr);
    // The count includes the node it starts from: root, arm, hand and leg.
    EXPECT_EQ(KhNodeNumSubNodes(root), 4);
    EXPECT_EQ(KhNodeNumBranchNodesOfType(root, KHNODE_JOINT), 2);
    std::vector<KHNODE *> visited;
    // The callback is a plain function pointer, so the lambda captures nothing and receives its
    // vector through the data argument.
    auto record = [](KHNODE *node, void *data) { ((std::vector<KHNODE *> *)data)->push_back(node); };
    KhNodeIterator(root, 0, KHNODE_JOINT, record, &visited);
    EXPECT_EQ(visited, (std::vector<KHNODE *>{arm, hand}));
    visited.clear();
    KhNodeIterator(root, 0, KHNODE_NULL, record, &visited);
    EXPECT_EQ(visited, (std::vector<KHNODE *>{root, arm, hand, leg})) << "type 0: every node";
    KhNodeDestroyHierarchy(root);
}

TEST(KhNodeNumSubNodes, CountsARootWithTwoLeaves)
{
    KHNODE *root = KhNodeCreate();
    KhNodeAddChild(root, KhMeshNodeCreate(nullptr));
    KhNodeAddChild(root, KhMeshNodeCreate(nullptr));
    EXPECT_EQ(KhNodeNumSubNodes(root), 3);
    EXPECT_EQ(KhNodeNumBranchNodesOfType(root, KHNODE_MESH), 2);
    KhNodeDestroyHierarchy(root);
}

// A root with a reference transform instancing the subtree after it.
struct ReferenceTree {
    KHNODE *root, *shared, *leaf, *reference;
    ReferenceTree()
    {
        KHMTX moved = Translation(5, 0, 0);
        root = KhNodeCreate();
        shared = KhTransformNodeCreate(nullptr);
        leaf = KhJointNodeCreate(nullptr);
        reference = KhTransformNodeCreate(&moved);
        ((KHTRANSFORMNODE *)reference)->flags = KHTRANSFORM_REFERENCE;
        // Before KhNodeGraphInit a reference names its target by id, held in the data field.
        reference->data = shared->id;
        KhNodeAddChild(shared, leaf);
        // The reference is added ahead of its target, so resolving it means finding a node that
        // comes later in the tree.
        KhNodeAddChild(root, reference);
        KhNodeAddChild(root, shared);
    }
};

TEST(KhNodeGraphInit, AReferenceInstancesItsSubtreeWhichIsDestroyedOnce)
{
    int before = LiveBlocks();
    ReferenceTree tree;
    KhNodeGraphInit(tree.root);
    // The target is now the child of the reference as well as of the root. Two paths lead to the
    // same nodes, and a plain recursive walk would free them twice.
    EXPECT_EQ(tree.reference->child, tree.shared);
    std::vector<unsigned int> data;
    // This callback takes no user pointer and the lambda cannot capture, so the vector is reached
    // through a static pointer that is set again on each run.
    static std::vector<unsigned int> *seen;
    seen = &data;
    tree.shared->data = 7;
    KhNodeDestroyHierarchyData(tree.root, [](unsigned int value) { seen->push_back(value); });
    // The reference comes first and passes the target's id, which is still in its data field, then
    // the shared transform passes 7. A second 7 would mean that the subtree was visited through
    // both paths.
    EXPECT_EQ(data, (std::vector<unsigned int>{tree.shared->id, 7})) << "the instanced subtree visited once";
    KhNodeDestroyHierarchy(tree.root);
    EXPECT_EQ(LiveBlocks(), before);
}

TEST(KhNodeDestroyChildren, DestroysEveryChildSubtree)
{
    int before = LiveBlocks();
    KHNODE *root = KhNodeCreate();
    KhNodeAddChild(root, KhJointNodeCreate(nullptr));
    KhNodeAddChild(root, KhSkinNodeCreate(2));
    // The spline hangs one level down, so it is freed only if whole subtrees are destroyed and not
    // just the direct children.
    KhNodeAddChild(root->child, KhSplineNodeCreate(3));
    KhNodeDestroyChildren(root);
    EXPECT_EQ(root->child, nullptr);
    EXPECT_EQ(KhNodeNumChildren(root), 0);
    KhNodeDestroy(root);
    EXPECT_EQ(LiveBlocks(), before);
}

TEST(KhNodeGraphInit, BindsSkinJointsWithTheirInverseBindMatrices)
{
    KhTrigInit();
    KHMTX hip_local = Translation(0, 3, 0), knee_local = Translation(0, -1, 2);
    KhMtxRotateY(&knee_local, 4000);
    KHNODE *root = KhNodeCreate(), *hip = KhJointNodeCreate(&hip_local), *knee = KhJointNodeCreate(&knee_local);
    KHNODE *skin = KhSkinNodeCreate(2), *empty = KhSkinNodeCreate(0);
    KhNodeAddChild(root, hip);
    KhNodeAddChild(hip, knee);
    KhNodeAddChild(root, skin);
    KhNodeAddChild(root, empty);
    KHSKINNODE *s = (KHSKINNODE *)skin;
    // The skin lists the knee before the hip, opposite to their order in the tree, so the binding
    // has to go by id and not by position.
    s->joints[0].id = knee->id;
    s->joints[1].id = hip->id;
    KhNodeGraphInit(root);
    // The skin keeps a pointer to the joint's own world matrix rather than a copy, so the joints
    // must live as long as the skin is used.
    EXPECT_EQ(s->joints[0].world, &((KHJOINTNODE *)knee)->world);
    EXPECT_EQ(s->joints[1].world, &((KHJOINTNODE *)hip)->world);
    for (int j = 0; j < 2; j++) {
        KHMTX product;
        // An inverse bind matrix undoes the joint's world matrix at the moment of KhNodeGraphInit,
        // so their product is the identity, apart from rounding in the rotated knee.
        KhMtxMulH(&product, &s->inv_bind[j], s->joints[j].world);
        ExpectMtxNear(product, khmtx_identity, 1e-5f);
    }
    EXPECT_EQ(((KHSKINNODE *)empty)->joints, nullptr) << "no joint tables";
    KhNodeDestroyHierarchy(root);
}

TEST(KhNodeGraph, FatalErrors)
{
    InFreshProcess([] {
        MakeTheFirstReport();
        KHNODE *mesh = KhMeshNodeCreate(nullptr), *child = KhNodeCreate(), *odd = KhNodeCreate();
        odd->type = 9;
        const std::string parent_error = "KhNodeAddChild: Only works on transform, joint or null nodes.";
        struct Case {
            std::vector<std::string> messages;
            std::function<void()> call;
        } cases[] = {
            {{parent_error}, [&] { KhNodeAddChild(mesh, child); }},
            {{parent_error}, [&] { KhNodePreAddChild(mesh, child); }},
            {{"KhNodeDestroy: Unknown node type.", ""}, [&] { KhNodeDestroy(odd); }},
        };
        for (const Case &c : cases) {
            ConsoleCapture console;
            EXPECT_THROW(c.call(), HostHalted);
            EXPECT_EQ(EngineMessages(console), c.messages);
        }
        // The parent's type is checked before any link is made, so the child is unchanged after
        // the stop.
        EXPECT_EQ(child->parent, nullptr) << "not attached";
    });
}

TEST(KhNodeStr, CopiesUppersAndJoinsHeapTexts)
{
    int before = LiveBlocks();
    // A null source gives an empty heap text, which can be extended and freed like any other.
    char *text = KhNodeStrCpy(nullptr);
    EXPECT_STREQ(text, "");
    // The text is passed by address because joining may replace the block; callers must go on with
    // the updated pointer.
    EXPECT_STREQ(KhNodeStrCat(&text, "left_"), "left_");
    EXPECT_STREQ(KhNodeStrCat(&text, "Arm9"), "left_Arm9");
    KhNodeStrToUpper(text);
    EXPECT_STREQ(text, "LEFT_ARM9");
    KhMemFreeFn(text, "test", 0);
    KHNODE *node = KhNodeCreate();
    // With name keeping off the node owns its names: setting the second has to free the first, and
    // destroying the node frees the last. The block count at the end would show a leak of either.
    KhNodeKeepNames(0);
    KhNodeSetName(node, "a");
    KhNodeSetName(node, "b");
    EXPECT_STREQ(node->name, "b");
    KhNodeDestroy(node);
    // Turned on again for the other tests, whose nodes are named with string literals.
    KhNodeKeepNames(1);
    EXPECT_EQ(LiveBlocks(), before);
}

TEST(KhMtxEqual, ComparesWithinAThousandthAndLeavesThatTolerance)
{
    KHMTX a = khmtx_identity, b = khmtx_identity;
    // 0.0009 is within the tolerance of 0.001, while the 0.002 difference set next is outside it.
    b.m[3][1] = 0.0009f;
    EXPECT_EQ(KhMtxEqual(&a, &b), 1);
    b.m[2][2] = 1.002f;
    EXPECT_EQ(KhMtxEqual(&a, &b), 0);
    EXPECT_EQ(fetol, 0.001f);
    // KhMtxEqual leaves its own tolerance in the global, so another value is set here, or later
    // comparisons in the same process would run with 0.001.
    KhEquivTollerance(0.01f);
}

// Node-graph animation instances.

// pelvis (spine (neck), thigh): one set each for pelvis and spine.
struct Skeleton {
    KHNODE *pelvis, *spine, *neck, *thigh;
    Skeleton()
    {
        // The rest position of 9 is a marker: a joint that still has it was not touched by the
        // animation.
        KHMTX rest = Translation(9, 9, 9);
        pelvis = Named(KhJointNodeCreate(&rest), "pelvis");
        spine = Named(KhJointNodeCreate(&rest), "spine");
        neck = Named(KhJointNodeCreate(&rest), "neck");
        thigh = Named(KhJointNodeCreate(&rest), "thigh");
        KhNodeAddChild(pelvis, spine);
        KhNodeAddChild(spine, neck);
        KhNodeAddChild(pelvis, thigh);
    }
    ~Skeleton() { KhNodeDestroyHierarchy(pelvis); }
    const KHMTX &Local(KHNODE *node) const { return ((KHJOINTNODE *)node)->local; }
};

// One chunk of set_count sets, set i translating by (i + 1, 0, 0).
static KHANIMDATA *Translations(int set_count, unsigned int extra_flags = 0)
{
    KHANIMDATA *data = KhAnimDataCreate(1);
    data->end_time = 10;
    data->chunks[0] = KhAnimDataChunkCreate(set_count);
    for (int i = 0; i < set_count; i++) {
        // The nine constants are translation, rotation and scale, three each. The scale of 2 lets
        // the tests with the scale flags see whether it is applied and undone.
        const float constants[9] = {(float)(i + 1), 0, 0, 0, 0, 0, 2, 2, 2};
        data->chunks[0]->sets[i] = ConstantSet(extra_flags, constants);
    }
    data->node_name = KhNodeStrCpy("pelvis");
    return data;
}

TEST(KhAnimApply, GivesASetToEachJointWithChildrenInPreOrder)
{
    KhTrigInit();
    Skeleton skeleton;
    KHANIMDATA *data = Translations(3);
    KHNODE *scene = KhNodeCreate();
    KhNodeAddChild(scene, skeleton.pelvis);
    KHANIM *anim = KhAnimCreateNode(data, scene);
    ASSERT_NE(anim, nullptr);
    EXPECT_EQ(anim->node, skeleton.pelvis) << "found below by the data's root name";
    // The skeleton frees its own joints in its destructor, so the pelvis has to leave the scene
    // before the scene node goes.
    KhNodeRemoveChild(scene, skeleton.pelvis);
    KhNodeDestroy(scene);
    // The second argument is the first set to use and the result is the next unused one. Starting
    // at 1, the pelvis takes set 1 and moves to 2, the spine takes set 2 and moves to 3, and 3 is
    // returned.
    EXPECT_EQ(KhAnimApply(anim, 1, 4), 3);
    EXPECT_EQ(skeleton.Local(skeleton.pelvis).m[3][0], 2.0f);
    EXPECT_EQ(skeleton.Local(skeleton.spine).m[3][0], 3.0f);
    EXPECT_EQ(skeleton.Local(skeleton.neck).m[3][0], 9.0f) << "leaves take no set";
    EXPECT_EQ(skeleton.Local(skeleton.thigh).m[3][0], 9.0f);
    KhAnimDestroy(anim);
    KhAnimDataDestroy(data);
}

TEST(KhAnimApply, KeepsEachJointsScaleAndCompensatesItsParents)
{
    KhTrigInit();
    Skeleton skeleton;
    KHANIMDATA *data = Translations(2, KHANIMSET_SCALE | KHANIMSET_COMPENSATE);
    KHANIM *anim = KhAnimCreateNode(data, skeleton.pelvis);
    KhAnimApply(anim, 0, 1);
    // The joint remembers its full scale of 2 even though its matrix shows 1, because its own
    // children need that value for their compensation.
    ExpectVecNear(((KHJOINTNODE *)skeleton.spine)->scale, {2, 2, 2}, 0);
    EXPECT_EQ(skeleton.Local(skeleton.pelvis).m[0][0], 2.0f) << "the root has no joint above it";
    EXPECT_EQ(skeleton.Local(skeleton.spine).m[0][0], 1.0f) << "2 undone by the pelvis's 2";
    KhAnimDestroy(anim);
    KhAnimDataDestroy(data);
}

TEST(KhAnimCreateNode, NeedsAJointOfTheDatasRootName)
{
    Skeleton skeleton;
    KHANIMDATA *data = Translations(1);
    KHNODE *null_root = Named(KhNodeCreate(), "pelvis");
    // The name matches, but the node is not a joint, so the type must be checked too.
    EXPECT_EQ(KhAnimCreateNode(data, null_root), nullptr) << "not a joint";
    EXPECT_EQ(KhAnimCreateNode(nullptr, skeleton.pelvis), nullptr);
    EXPECT_EQ(KhAnimCreateNode(data, skeleton.neck), nullptr) << "no pelvis below the neck";
    KhAnimDataDestroy(data);
    KhNodeDestroy(null_root);
}

TEST(KhAnimApplyBlend, MixesTwoInstancesOnOneNode)
{
    KhTrigInit();
    Skeleton skeleton;
    KHANIMDATA *a_data = Translations(2), *b_data = Translations(2);
    b_data->chunks[0]->sets[1]->constants[0] = 10;
    KHANIM *a = KhAnimCreateNode(a_data, skeleton.pelvis), *b = KhAnimCreateNode(b_data, skeleton.pelvis);
    EXPECT_EQ(KhAnimApplyBlend(a, b, 0, 1, 1, 0.25f), 2);
    // The last argument is the share of the second instance: 2 times 0.75 plus 10 times 0.25 is 4.
    EXPECT_FLOAT_EQ(skeleton.Local(skeleton.spine).m[3][0], 2 * 0.75f + 10 * 0.25f);
    KhAnimDestroy(a);
    KhAnimDestroy(b);
    KhAnimDataDestroy(a_data);
    KhAnimDataDestroy(b_data);
}

TEST(KhAnimApplyBlend, WarnsOfInstancesOnDifferentNodes)
{
    Skeleton skeleton;
    KHANIMDATA *data = Translations(2);
    KHANIM *a = KhAnimCreateNode(data, skeleton.pelvis), *b = KhAnimCreate(data);
    // KhAnimCreate does no search by name, so the node is set by hand and can differ from that of
    // the other instance.
    b->node = skeleton.spine;
    MakeTheFirstReport();
    ConsoleCapture console;
    EXPECT_EQ(KhAnimApplyBlend(a, b, 0, 1, 1, 0.5f), 0);
    EXPECT_EQ(EngineMessages(console),
              std::vector<std::string>{"Trying to blend animations that are acting on different nodes!!"});
    KhAnimDestroy(a);
    KhAnimDestroy(b);
    KhAnimDataDestroy(data);
}

TEST(KhAnimApply, FatalErrors)
{
    InFreshProcess([] {
        MakeTheFirstReport();
        KhTrigInit();
        struct Case {
            const char *message;
            std::function<void(Skeleton &, KHANIMDATA *)> call;
        } cases[] = {
            {"Non-joint node in joint hierarchy.",
             [](Skeleton &s, KHANIMDATA *data) {
                 KHNODE *group = KhNodeCreate();
                 KhNodeAddChild(s.neck, group);
                 // The group gets a child of its own because nodes without children take no set.
                 // The neck now has a child as well and uses the third set, so the sets last until
                 // the group is reached.
                 KhNodeAddChild(group, KhNodeCreate());
                 KhAnimApply(KhAnimCreateNode(data, s.pelvis), 0, 1);
             }},
            {"Invalid KHANIM Index.",
             [](Skeleton &s, KHANIMDATA *data) { KhAnimApply(KhAnimCreateNode(data, s.pelvis), 2, 1); }},
            {"Invalid KHANIMCURVESET.",
             [](Skeleton &s, KHANIMDATA *data) {
                 KhAnimCurveSetDestroy(data->chunks[0]->sets[1], 1);
                 // The destroyed set is cleared to null, so the spine finds an empty entry and not
                 // a dangling pointer.
                 data->chunks[0]->sets[1] = nullptr;
                 KhAnimApply(KhAnimCreateNode(data, s.pelvis), 0, 1);
             }},
            {"Invalid KHANIMCURVESET",
             [](Skeleton &s, KHANIMDATA *data) {
                 KHANIM *a = KhAnimCreateNode(data, s.pelvis);
                 KhAnimApplyBlend(a, a, 2, 1, 1, 0.5f);
             }},
        };
        for (Case &c : cases) {
            // The cases change the tree and the data, so each one gets its own.
            Skeleton skeleton;
            KHANIMDATA *data = Translations(3);
            ConsoleCapture console;
            EXPECT_THROW(c.call(skeleton, data), HostHalted);
            EXPECT_EQ(EngineMessages(console), std::vector<std::string>{c.message});
        }
    });
}

TEST(KhAnimApply, DataWithoutChunksPosesTheIdentity)
{
    Skeleton skeleton;
    KHANIMDATA *data = KhAnimDataCreate(0);
    data->end_time = 5;
    KHANIM *anim = KhAnimCreate(data);
    anim->node = skeleton.pelvis;
    // With no sets to read, the two joints that have children are still counted, and their rest
    // position of 9 is overwritten with the identity.
    EXPECT_EQ(KhAnimApply(anim, 0, 2), 2);
    ExpectMtxEq(skeleton.Local(skeleton.spine), khmtx_identity);
    KhAnimDestroy(anim);
    KhAnimDataDestroy(data);
}
