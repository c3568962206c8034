// A HUD frame drawn through VU1 and the host GS and read back: counters, a
// screen message and the pause word, over a scene whose fruit, head and
// letters are white quads. The frame is kept as a PNG for review.
// The frame loop's FRAME counter and the drawn frame's type share a name.
#define FRAME DrawnFrame
#include "kh3d/tests/drawframe.h"
#undef FRAME

#include "demogame/camera.h"
#include "demogame/creature.h"
#include "demogame/font3d.h"
#include "demogame/game.h"
#include "demogame/level.h"
#include "demogame/mainloop.h"
#include "demogame/objtab.h"
#include "demogame/panel.h"
#include "demogame/startup.h"
#include "kh3d/khcamera.h"
#include "kh3d/khfont.h"
#include "kh3d/khrndr3d.h"
#include "kh3d/tests/gobjtest.h"
#include "kh3d/tests/gscntest.h"
#include "khcore/khmem.h"
#include "khcore/tests/filetest.h"
#include "khcore/tests/firstreport.h"
#include "writers/scenewrite.h"

#include <string>
#include <vector>

// One quad per name, each a special of the converted scene; a letter drawn
// at its scale leaves a gap to the next.
static KHGSCENE *QuadScene(const std::vector<std::string> &names)
{
    std::vector<std::string> placed;
    for (size_t k = 0; k < names.size(); k++) {
        std::string mesh = Node("NM00", Bytes().Int(0).data, 100 + (unsigned)k, (int)k + 1); // 0: no name
        placed.push_back(Node("NT00", Block("NTD0", Matrix(0, 0, 0) + Bytes().Int(0).data), 200 + (unsigned)k, 0,
                              {mesh}));
    }
    std::string root = Node("NN00", "", 0, 0, placed);
    PutHostFile("HUD.SCN", SourceScene(MaterialSet(1) + NameSet(names) + GeomSet({GeomDef({QuadGeom(0.3f)})}) +
                                       Block("NNR0", root)));
    if (KhGScnConvertScene("hud.gsc", "hud.scn") != 1)
        return nullptr;
    // DMA reaches console memory only, so the scene buffer comes from the heap.
    int size = 0x40000;
    return KhGScnRead("hud.gsc", KhMemAllocFn(size, "test", __LINE__), &size);
}

static int Lit(const DrawnFrame &frame, int x0, int y0, int x1, int y1)
{
    int lit = 0;
    for (int y = y0; y < y1; y++)
        for (int x = x0; x < x1; x++)
            lit += frame[y * W + x] != (unsigned int)BACKGROUND;
    return lit;
}

CONSOLE_TEST(HudFrame, CountersAMessageAndThePauseWordReachTheScreen)
{
    InFreshProcess([] {
        StartDrawing();
        KhGobjInit();
        KhFileInit(KHFILE_HOST);
        MakeTheFirstReport();
        KhFntInit();
        const KHVEC white = {1, 1, 1};
        KhRndrSetAmbientLight(&white);
        KHGSCENE *scene = QuadScene({"berrix", "vromp_head", "no3", "no5", "h", "i", "p", "a", "u", "s", "e", "d"});
        ASSERT_NE(scene, nullptr);
        berrix_scene = font3d_scene = scene;
        world_scene = crate_scene = nullptr;
        Level = 0;
        InitObjectTable();
        InitFont3DTable(scene);

        static LevelData level = {};
        level.flags = LEVEL_PLAYER;
        LDATA = &level;
        PLAYERCOUNT = 1;
        player->used = 1;
        pNuCam = KhCameraCreate();
        KhMtxSetIdentity(&GameCam.mtx);
        plr_berrixs = {5, 5, 30, 0, 0};
        plr_lives = {3, 3, 30, 0, 0};
        ScreenMessage("hi", 1.0f);
        DrawnFrame frame = DrawScene([] {
            Paused = 0;
            DrawPanel();
            Paused = 30;
            PauseTimer.frames = 0;
            DrawPanel();
            Paused = 0;
        });
        WritePng("demogame-hud.png", frame);

        EXPECT_GT(Lit(frame, 0, 0, W / 3, H / 3), 0) << "the fruit counter, top left";
        EXPECT_GT(Lit(frame, 2 * W / 3, 0, W, H / 3), 0) << "the lives counter, top right";
        EXPECT_NE(frame[(H / 2) * W + W / 2 - 4], (unsigned int)BACKGROUND) << "the message at the centre";
        EXPECT_GT(Lit(frame, W / 3, 3 * H / 4, 2 * W / 3, H), 0) << "the pause word, low in the middle";
        EXPECT_EQ(frame[H / 2 * W + 2], (unsigned int)BACKGROUND) << "nothing at the left edge's middle";
        EXPECT_EQ(Lit(frame, W / 3, H / 3, 2 * W / 3, H / 2 - 20), 0) << "nothing between the counters and the message";
    });
}
