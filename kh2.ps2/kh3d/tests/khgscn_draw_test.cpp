// A converted scene drawn through VU1 and the GS with KhGScnRndr3: the
// instance ahead covers its pixels and reports itself drawn, the one aside
// reports itself outside the view. The frame goes to a PNG for review.
// The other draw passes, the extension slots and the debug splines are each
// held against a frame drawn directly with what they should draw.
#include "kh3d/khgscn.h"
#include "kh3d/khrndr3d.h"
#include "kh3d/tests/animtest.h"
#include "kh3d/tests/drawframe.h"
#include "kh3d/tests/gobjtest.h"
#include "kh3d/tests/gscntest.h"
#include "khcore/khmem.h"
#include "khcore/tests/filetest.h"
#include "khcore/tests/firstreport.h"
#include "writers/scenewrite.h"

// A quad's mesh node, with its name index, under a transform to at.
static std::string Placed(const KHVEC &at, unsigned int id, int name = 0)
{
    std::string mesh = Node("NM00", Bytes().Int(0).data, id + 1, name);
    return Node("NT00", Block("NTD0", Matrix(at.x, at.y, at.z) + Bytes().Int(0).data), id, 0, {mesh});
}

static void Start(void)
{
    StartDrawing();
    KhGobjInit();
    KhFileInit(KHFILE_HOST);
    MakeTheFirstReport();
    const KHVEC white = {1, 1, 1};
    KhRndrSetAmbientLight(&white);
}

CONSOLE_TEST(GScnDrawn, AConvertedSceneDrawsAndMarksWhatTheViewHolds)
{
    InFreshProcess([] {
        Start();
        std::string root = Node("NN00", "", 0, 0, {Placed({0, 0, 8}, 1), Placed({1000, 0, 8}, 3)});
        PutHostFile("QUADS.SCN", SourceScene(MaterialSet(1) + GeomSet({GeomDef({QuadGeom()})}) + Block("NNR0", root)));
        ASSERT_EQ(KhGScnConvertScene("quads.gsc", "quads.scn"), 1);
        // DMA reaches console memory only, so the scene buffer comes from the heap.
        int size = 0x20000;
        void *buffer = KhMemAllocFn(size, "test", __LINE__);
        KHGSCENE *scene = KhGScnRead("quads.gsc", buffer, &size);
        ASSERT_EQ(scene->inst_count, 2);
        FRAME frame = DrawScene([&] { KhGScnRndr3(scene); });
        WritePng("kh3d-gscene-quads.png", frame);
        EXPECT_NE(frame[(H / 2) * W + W / 2], (unsigned int)BACKGROUND);
        EXPECT_EQ(frame[10 * W + 10], (unsigned int)BACKGROUND);
        EXPECT_NE(scene->insts[0].flags & KHINSTANCE_DRAWN, 0u);
        EXPECT_EQ(scene->insts[1].flags & KHINSTANCE_DRAWN, 0u);
    });
}

static const KHVEC in_view = {0, 0, 8}, out_of_view = {1000, 0, 8};

static KHMTX At(const KHVEC &p)
{
    KHMTX m;
    KhMtxSetIdentity(&m);
    m.m[3][0] = p.x, m.m[3][1] = p.y, m.m[3][2] = p.z;
    return m;
}

// The rail's points, an arch that a closing segment would underline.
static const KHVEC rail[3] = {{-2, -1, 8}, {0, 1, 8}, {2, -1, 8}};

// Out of view: a quad named "crate" (instance 0) and an unnamed one
// (instance 1); then a spline "rail" (instance 2, an empty slot).
static KHGSCENE *ReadScene(void)
{
    Start();
    Bytes splines;
    splines.Int(1).Int(3).Int(0).data.append(52, '\0');
    splines.Int(3);
    for (const KHVEC &p : rail)
        splines.Float(p.x).Float(p.y).Float(p.z);
    std::string spline = Node("NS00", Block("NSD0", Bytes().Int(1).Int(0).data), 20, 2);
    std::string root =
        Node("NN00", "", 0, 0, {Placed(out_of_view, 1, 1), Placed(out_of_view, 3), spline});
    PutHostFile("PARTS.SCN", SourceScene(MaterialSet(1) + NameSet({"crate", "rail"}) + Block("SST0", splines.data) +
                                         GeomSet({GeomDef({QuadGeom()})}) + Block("NNR0", root)));
    EXPECT_EQ(KhGScnConvertScene("parts.gsc", "parts.scn"), 1);
    // Points of 16 bytes, so that a walk by 12 would meet the wrong ones.
    static const KHSPLINECFG sizes[] = {{"rail", 16}, {nullptr, 0}};
    KhGScnSetCfg(sizes);
    int size = 0x20000;
    KHGSCENE *scene = KhGScnRead("parts.gsc", KhMemAllocFn(size, "test", __LINE__), &size);
    KhGScnSetCfg(nullptr);
    EXPECT_EQ(scene->inst_count, 3);
    return scene;
}

static int Differing(const FRAME &a, const FRAME &b)
{
    int count = 0;
    for (size_t i = 0; i < a.size(); i++)
        count += a[i] != b[i];
    return count;
}

// Frames alternate between the two fields' drawing offsets: an empty frame
// behind each keeps every frame compared here in the same field.
static FRAME DrawInOneField(const std::function<void()> &draw)
{
    FRAME frame = DrawScene(draw);
    DrawScene([] {});
    return frame;
}

static FRAME QuadAt(const KHGSCENE *scene, const KHVEC &p)
{
    KHMTX m = At(p);
    return DrawInOneField([&] { KhRndrGScnObj(scene->objs[0], &m); });
}

// An animated instance is drawn at its pose and keeps bit 1; one without a
// record gets bit 1 from the renderer. Without a library the record's
// matrix stands.
CONSOLE_TEST(GScnDrawn, Rndr2PosesAndDrawsInOnePass)
{
    InFreshProcess([] {
        KHGSCENE *scene = ReadScene();
        const float back_into_view[9] = {-1000, 0, 0, 0, 0, 0, 1, 1, 1};
        KHANIMDATA *lib[1] = {OneSetData(ConstantSet(0, back_into_view), 10)};
        KHINSTANIM record = {};
        record.speed = 1;
        record.time = 1;
        record.flags = KHINSTANIM_PLAYING;
        scene->insts[0].anim = &record;
        scene->insts[0].flags &= ~KHINSTANCE_DRAWN;
        scene->insts[1].flags |= KHINSTANCE_DRAWN;
        scene->anim_lib = lib;
        FRAME want = QuadAt(scene, in_view);

        EXPECT_EQ(Differing(DrawInOneField([&] { KhGScnRndr2(scene, 1.0f); }), want), 0);
        EXPECT_FLOAT_EQ(record.time, 2.0f);
        EXPECT_EQ(scene->insts[0].flags & KHINSTANCE_DRAWN, 0u) << "kept";
        EXPECT_EQ(scene->insts[1].flags & KHINSTANCE_DRAWN, 0u) << "outside the view";

        scene->anim_lib = nullptr;
        EXPECT_EQ(Differing(DrawInOneField([&] { KhGScnRndr2(scene, 1.0f); }), want), 0);
        EXPECT_FLOAT_EQ(record.time, 2.0f);
        KhAnimDataDestroy(lib[0]);
    });
}

// Three copies of "crate": one shown in view, one shown out of view, one in
// view but hidden. Only the first draws; bit 2 follows the renderer on the
// shown ones and stays as it was on the hidden one.
CONSOLE_TEST(GScnDrawn, ShownExtensionSlotsDrawAtTheirOwnMatrix)
{
    InFreshProcess([] {
        KHGSCENE *scene = ReadScene();
        KHSPECIAL slots[3];
        KhGScnAddExt(scene, 3, slots);
        KHSPECIALHANDLE crate, shown, aside, hidden;
        ASSERT_EQ(KhSpecialFind(scene, &crate, "crate"), 1);
        const KHVEC left = {-1.5f, 0, 8};
        ASSERT_EQ(KhExtSpecialDuplicate(&shown, &crate), 1);
        KhSpecialSetAttr(&shown, 6, &in_view, KHSPECIAL_ATTR_END);
        ASSERT_EQ(KhExtSpecialDuplicate(&aside, &crate), 1);
        aside.special->flags |= KHSPECIAL_DRAWN;
        ASSERT_EQ(KhExtSpecialDuplicate(&hidden, &crate), 1);
        KhSpecialSetAttr(&hidden, 6, &left, KHSPECIAL_ATTR_SHOW, 0, KHSPECIAL_ATTR_END);
        hidden.special->flags |= KHSPECIAL_DRAWN;
        FRAME want = QuadAt(scene, in_view);
        ASSERT_GT(Differing(QuadAt(scene, left), QuadAt(scene, out_of_view)), 0) << "the hidden slot lies in view";

        EXPECT_EQ(Differing(DrawInOneField([&] { KhGScnRndr(scene); }), want), 0);
        EXPECT_NE(shown.special->flags & KHSPECIAL_DRAWN, 0u);
        EXPECT_EQ(aside.special->flags & KHSPECIAL_DRAWN, 0u);
        EXPECT_NE(hidden.special->flags & KHSPECIAL_DRAWN, 0u);
    });
}

// The debug splines: white lines from each point to the next, stepping by
// the spline's point size, with no closing segment.
CONSOLE_TEST(GScnDrawn, DebugSplinesAreWhiteLinesThroughThePoints)
{
    InFreshProcess([] {
        KHGSCENE *scene = ReadScene();
        ASSERT_EQ(scene->spline_count, 1);
        EXPECT_EQ(scene->splines[0].point_size, 16);
        FRAME want = DrawInOneField([] {
            for (int k = 0; k < 2; k++) {
                KHVTX ends[2] = {};
                for (int e = 0; e < 2; e++) {
                    ends[e].x = rail[k + e].x, ends[e].y = rail[k + e].y, ends[e].z = rail[k + e].z;
                    memset(ends[e].rgba, 0xFF, 4);
                }
                KhRndrLine3d(ends, nullptr, nullptr);
            }
        });
        ASSERT_GT(Differing(want, DrawInOneField([] {})), 0) << "the lines lie in view";
        gscn_showsplines = 1;
        EXPECT_EQ(Differing(DrawInOneField([&] { KhGScnRndr(scene); }), want), 0);
        gscn_showsplines = 0;
    });
}
