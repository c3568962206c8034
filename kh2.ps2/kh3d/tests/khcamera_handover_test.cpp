// A camera set hands its screen and clip matrices to the render streams and
// has the specular block recomputed for it. The streams' setters are stood
// in for here, recording what they are given.
#include "host/testsupport/consoletest.h"
#include "kh3d/khcamera.h"
#include "kh3d/tests/camtest.h"
#include "khmath/tests/mathtest.h"

static KHMTX handed_view, handed_clip_viewport, handed_clip_scissor;
static int view_handovers, specular_defaults;

int KhRndrSetViewMtx(const KHMTX *view, const KHMTX *clip_viewport, const KHMTX *clip_scissor)
{
    handed_view = *view;
    handed_clip_viewport = *clip_viewport;
    handed_clip_scissor = *clip_scissor;
    view_handovers++;
    return 1;
}

int KhRndrSetSpecularLight(const KHVEC *dir, const KHVEC4 *intensity)
{
    if (!dir && !intensity)
        specular_defaults++;
    return 1;
}

TEST(KhCameraSet, HandsItsScreenAndClipMatricesToTheStreams)
{
    InFreshProcess([] {
        StartViewports();
        KHCAMERA *camera = KhCameraCreate();
        KHVEC position = {1, 2, -30};
        KhMtxSetTranslation(&camera->mtx, &position);
        for (int set = 1; set <= 2; set++) {
            KhCameraSet(camera);
            EXPECT_EQ(view_handovers, set);
            EXPECT_EQ(specular_defaults, set) << "the specular block follows the camera";
            KHMTX clip_vport, clip_scissor;
            KhCameraGetClipMtx(&clip_vport, &clip_scissor);
            ExpectMtxEq(handed_view, *KhCameraGetVPCSMtx());
            ExpectMtxEq(handed_clip_viewport, clip_vport);
            ExpectMtxEq(handed_clip_scissor, clip_scissor);
            camera->fov = 1.0f;
        }
        KhCameraDestroy(camera);
    });
}
