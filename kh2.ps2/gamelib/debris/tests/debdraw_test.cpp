// Placed emitters run for a few updates and drawn through the particle
// program and the GS; the frame is kept as a PNG for a person to look at.
#include "gamelib/debris/tests/debristest.h"

#include "kh3d/khcamera.h"
#include "kh3d/tests/drawframe.h"
#include "khcore/tests/filetest.h"

static void SetCamera(void)
{
    KHCAMERA *made = KhCameraCreate();
    KHCAMERA camera = *made;
    KhCameraDestroy(made);
    KhCameraSet(&camera);
}

// Counts over the full height in columns x0 up to but not including x1, so the two halves share no
// pixel. The mask leaves the top byte out of the comparison.
static int LitPixels(const FRAME &frame, int x0, int x1)
{
    int lit = 0;
    for (int y = 0; y < (int)H; y++)
        for (int x = x0; x < x1; x++)
            lit += (frame[y * W + x] & 0xFFFFFF) != (BACKGROUND & 0xFFFFFF);
    return lit;
}

CONSOLE_TEST(DebrisDraw, PlacedEmittersDrawTheirParticlesWithinTheDrawCutOff)
{
    InFreshProcess([] {
        StartRenderer();
        KhFileInit(KHFILE_HOST);
        // The page must exist before SetupDebris, which loads it for the materials. Its bytes are
        // all 0xFF, so the picture's colours come from the gradients below.
        PutHostFile("GFX/PARTICLE.RAW", std::string(256 * 256 * 4, (char)0xFF));
        srand(0);
        SetupDebris();
        int type = DefineType(2, [](EffectType &t) {
            t.gen_rate = 2;
            t.emit_velocity = 1.5f;
            t.rand_emit = {0.8f, 0.3f, 0.8f};
            // Each scale is twice its rand_emit over 2^31: 1.6 = 2 x 0.8 and 0.6 = 2 x 0.3.
            t.rand_emit_scale = {1.6f / 2147483648.0f, 0.6f / 2147483648.0f, 1.6f / 2147483648.0f};
            t.width_grad[0] = {0, 1500}, t.width_grad[1] = {1, 4000};
            t.height_grad[0] = {0, 1500}, t.height_grad[1] = {1, 4000};
            t.rotation_grad[1] = {1, 16384};
            t.colour_grad[0] = {0, 255, 160, 40}, t.colour_grad[1] = {1, 120, 40, 10};
            t.alpha_grad[0] = {0, 128}, t.alpha_grad[1] = {1, 64};
        });
        int left = -1, right = -1;
        AddDebrisEffect(&left, type, -3, 0, 10);
        AddDebrisEffect(&right, type, 3, 0, 10);
        Steps(40);
        // SetupDebris cleared this pointer, so a value here shows that the updates gave the type
        // its particle table.
        ASSERT_NE(effecttypes[type].dma_type, nullptr);

        FRAME drawn = DrawScene([] {
            SetCamera();
            DebrisDraw();
        });
        WritePng("debris-draw.png", drawn);
        EXPECT_GT(LitPixels(drawn, 0, W / 2), 100) << "the left emitter";
        EXPECT_GT(LitPixels(drawn, W / 2, W), 100) << "the right emitter";

        KHVEC camera = {0, 0, 0};
        DebrisRegisterCutoffCameraVec(&camera);
        // Each emitter stands at (3 or -3, 0, 10), sqrt(109) or about 10.4 from the registered
        // point, so a radius of 5 leaves both out.
        effecttypes[type].draw_cut_off_radius = 5.0f;
        FRAME cut = DrawScene([] {
            SetCamera();
            DebrisDraw();
        });
        EXPECT_EQ(LitPixels(cut, 0, W), 0) << "both emitters beyond the draw cut-off";
    });
}
