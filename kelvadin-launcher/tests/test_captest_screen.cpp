// A capture test run with the real ffmpeg on a private X display.
#include "captest.h"
#include "support/scoped.h"
#include "xdisplay.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

TEST(CapTestScreen, TheSoftwareEncoderRecordsTheDisplay) {
    XDisplay display{XDisplay::WindowManager::none, 1280, 720};
    ASSERT_TRUE(display.ready()) << display.failure();
    ScopedEnv input("KD_CAPTURE_INPUT", display.name());
    TempFolder folder;
    for (const CapVariant &variant : capVariants(folder.path)) {
        if (variant.name != "E_x264_nv12") continue;
        // The launcher's own limit is tested with a stand-in tool; a loaded
        // machine can take longer than it to encode for real.
        CapResult result = runCapVariant(variant, std::chrono::seconds(60));
        EXPECT_GT(result.bytes, 0) << result.err << "\n" << result.tail;
        EXPECT_EQ(result.err, "");
        EXPECT_FALSE(std::filesystem::exists(variant.args.back()));
    }
}
