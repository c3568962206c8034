// A converted scene drawn through VU1 and the GS with KhGScnRndr3: the
// instance ahead covers its pixels and reports itself drawn, the one aside
// reports itself outside the view. The frame goes to a PNG for review.
#include "kh3d/khgscn.h"
#include "kh3d/tests/drawframe.h"
#include "kh3d/tests/gobjtest.h"
#include "kh3d/tests/scenefiletest.h"
#include "khcore/tests/filetest.h"
#include "khcore/tests/firstreport.h"
#include "khcore/khmem.h"

// A white quad of side 2 about the origin.
static std::string QuadGeom(void)
{
    Bytes b;
    b.Int(0).Int(4);
    const float corners[4][2] = {{-1, 1}, {1, 1}, {-1, -1}, {1, -1}};
    for (const auto &c : corners)
        b.Float(c[0]).Float(c[1]).Float(0).Float(0).Float(0).Float(-1).Byte(0xFF).Byte(0xFF).Byte(0xFF).Byte(0x80)
            .Float(0).Float(0);
    b.Int(0).Int(1).Int(5).Int(6);
    for (int index : {0, 1, 2, 2, 1, 3})
        b.Byte(index).Byte(0);
    b.Int(0).Int(0);
    return b.data;
}

static std::string Placed(float x, float z, unsigned int id)
{
    std::string mesh = Node("NM00", Bytes().Int(0).data, id + 1, 0);
    return Node("NT00", Block("NTD0", Matrix(x, 0, z) + Bytes().Int(0).data), id, 0, {mesh});
}

CONSOLE_TEST(GScnDrawn, AConvertedSceneDrawsAndMarksWhatTheViewHolds)
{
    InFreshProcess([] {
        StartDrawing();
        KhGobjInit();
        KhFileInit(KHFILE_HOST);
        MakeTheFirstReport();
        const KHVEC white = {1, 1, 1};
        KhRndrSetAmbientLight(&white);
        std::string root = Node("NN00", "", 0, 0, {Placed(0, 8, 1), Placed(1000, 8, 3)});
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
