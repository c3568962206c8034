// A skinned model from a model file, posed from an animation and drawn
// through VU1 and the GS: a band of six rows on a chain of six joints,
// bent at every joint, beside the same band at rest. The frame goes to a
// PNG file for a person to look at.
#include "kh3d/khanim.h"
#include "kh3d/tests/drawframe.h"
#include "kh3d/tests/hgobjtest.h"

enum { ROWS = 6 };

static KHHGOBJ *ChainModel(void)
{
    HgoBody body;
    for (int j = 0; j < ROWS; j++)
        body.joints.push_back({{0, j ? 1.0f : 0.0f, 0}, {0, -(float)j, 0}, j ? j - 1 : 255, 0, 0});
    body.joint_map = {0, 1, 2, 3, 4, 5};
    body.layers = {{0, {}, BandObject(0, {0, 1, 2, 3, 4, 5}, 0.4f), {}, ""}};
    return LoadModel(ModelFile(TextureSet(1) + MaterialSet(1, 0) + HgoBlock(body)));
}

// Every joint but the root turned 18 degrees about z.
static KHANIMDATA *Bend(void)
{
    KHANIMDATA *data = KhAnimDataCreate(1);
    data->end_time = 30;
    data->chunks[0] = KhAnimDataChunkCreate(ROWS);
    for (int j = 0; j < ROWS; j++) {
        const float pose[9] = {0, j ? 1.0f : 0.0f, 0, 0, 0, j ? 0.314159f : 0.0f, 1, 1, 1};
        data->chunks[0]->sets[j] = ConstantSet(KHANIMSET_ROTATE, pose);
    }
    return data;
}

static void SetFlatLights(void)
{
    const KHVEC none = {0, 1, 0}, black = {0, 0, 0}, white = {1, 1, 1};
    KhRndrSetDirectionalLights(&none, &black, &none, &black, &none, &black);
    KhRndrSetAmbientLight(&white);
}

// Where the camera's screen matrix puts a point, in pixels.
static unsigned int PixelAt(const FRAME &frame, KHVEC p)
{
    KHVEC screen;
    KhCameraTransformScreen(&screen, &p, 1, nullptr);
    int x = (int)(screen.x / 16.0f - (2048 - W / 2)), y = (int)(screen.y / 16.0f - (2048 - H / 2));
    return frame[y * W + x];
}

CONSOLE_TEST(KhHGobjDrawn, APosedSkinnedModelBendsWithItsJoints)
{
    InFreshProcess([] {
        StartModels();
        KHHGOBJ *model = ChainModel();
        ASSERT_NE(model, nullptr);
        KHANIMDATA *bend = Bend();
        KhRndrSwapStreamBuffers(); // as the game does after loading its characters
        SetFlatLights();
        KHMTX rest_joints[ROWS], bent_joints[ROWS];
        KhHGobjEval(model, 0, nullptr, rest_joints);
        KhHGobjEvalAnim(model, bend, 0, nullptr, bent_joints, 1.0f);
        KHMTX left = khmtx_identity, right = khmtx_identity;
        left.m[3][0] = -5, left.m[3][1] = -2.5f, left.m[3][2] = 14;
        right.m[3][0] = 3, right.m[3][1] = -2.5f, right.m[3][2] = 14;
        FRAME frame = DrawScene([&] {
            EXPECT_NE(KhHGobjRndrMtx(model, &left, 0, nullptr, rest_joints), 0);
            EXPECT_NE(KhHGobjRndrMtx(model, &right, 0, nullptr, bent_joints), 0);
        });
        WritePng("kh3d-hgobj-posed.png", frame);
        EXPECT_NE(PixelAt(frame, {-5, -2.5f + 4.5f, 14}), (unsigned int)BACKGROUND) << "the band at rest, upright";
        EXPECT_NE(PixelAt(frame, {3, -2.5f + 0.5f, 14}), (unsigned int)BACKGROUND) << "the bent band's foot";
        EXPECT_EQ(PixelAt(frame, {3, -2.5f + 4.5f, 14}), (unsigned int)BACKGROUND) << "its top bent away";
        KHVEC tip;
        KhMtxGetTranslation(&bent_joints[ROWS - 1], &tip);
        EXPECT_LT(tip.x, -1.0f) << "turning about z bends the chain to the left";
        KhAnimDataDestroy(bend);
    });
}
