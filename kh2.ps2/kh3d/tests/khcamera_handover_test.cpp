// A camera set hands its screen matrix to the render streams as their view.
#include "host/testsupport/consoletest.h"
#include "kh3d/khcamera.h"
#include "kh3d/khstream.h"
#include "kh3d/tests/camtest.h"
#include "khmath/tests/mathtest.h"

// Sets one camera twice and checks after each set that the streams' view id has changed and that
// their view matrix equals the camera's view-to-screen matrix.
TEST(KhCameraSet, HandsItsScreenMatrixToTheStreams)
{
    InFreshProcess([] {
        StartViewports();
        KHCAMERA *camera = KhCameraCreate();
        KHVEC position = {1, 2, -30};
        KhMtxSetTranslation(&camera->mtx, &position);
        for (int set = 1; set <= 2; set++) {
            int id_before = rndrstream_view_mtx_id;
            KhCameraSet(camera);
            EXPECT_NE(rndrstream_view_mtx_id, id_before) << "a new view for the streams to send";
            ExpectMtxEq(rndrstream_view_nozfix_mtx, *KhCameraGetVPCSMtx());
            // The wider lens gives the second pass a different matrix, so one left from the first
            // would not match.
            camera->fov = 1.0f;
        }
        KhCameraDestroy(camera);
    });
}
