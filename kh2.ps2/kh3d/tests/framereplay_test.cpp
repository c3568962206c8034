// The whole-frame scene's frames, recorded as bench_khrndr records them and
// replayed through the span rasteriser on 1, 2 and 8 threads, leave every
// word of video memory as the pixel-by-pixel rasteriser leaves it.
#include "kh3d/tests/framescene.h"

#include "host/hostdraw.h"
#include "host/hostgsframe.h"
#include "host/hostvram.h"
#include "host/testsupport/consoletest.h"

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

// Video memory after the frame's replay, by the reference with 0 threads.
static std::vector<unsigned char> Replayed(const HOSTGSFRAME &frame, int threads)
{
    HostDrawUseReference(threads == 0);
    HostDrawSetThreads(threads ? threads : 1);
    HostGsFrameRestore(&frame);
    HostGsFramePlay(&frame);
    std::vector<unsigned char> drawn(HostVram(), HostVram() + HOST_VRAM_SIZE);
    HostDrawUseReference(false);
    return drawn;
}

CONSOLE_TEST(FrameReplay, EveryRecordedFrameReplaysAsTheReferenceDrawsItOnAnyNumberOfThreads)
{
    std::filesystem::path file = std::filesystem::temp_directory_path() /
                                 ("framereplay-" + std::to_string(getpid()) + ".gsf");
    StartFrameScene();
    std::vector<FRAMECASE> frames = frame_cases;
    frames.push_back({"every_effect", frame_all});
    for (const auto &f : frames) {
        DrawWholeFrame(f.effects);
        ASSERT_TRUE(HostGsFrameRecordStart(file.c_str()));
        DrawWholeFrame(f.effects);
        ASSERT_TRUE(HostGsFrameRecordStop());
        HOSTGSFRAME frame;
        ASSERT_EQ(HostGsFrameRead(file.c_str(), &frame), "");
        std::vector<unsigned char> reference = Replayed(frame, 0);
        EXPECT_NE(reference, frame.vram) << f.name << " draws";
        for (int threads : {1, 2, 8})
            EXPECT_TRUE(Replayed(frame, threads) == reference) << f.name << " on " << threads << " threads";
    }
    std::filesystem::remove(file);
}
