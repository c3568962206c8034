// The start-up over the demo disc, each case in a fresh process: the fixed
// buffers, the sound module's set-up and resident uploads, the main light,
// the pads' settling and the first level.
#include "demogame/level.h"
#include "demogame/startup.h"
#include "gamelib/adpcmfiles.h"
#include "host/hostclock.h"
#include "host/hostfile.h"
#include "host/hostiop.h"
#include "host/testsupport/consoletest.h"
#include "kh3d/khcamera.h"
#include "kh3d/khfont.h"
#include "kh3d/khlight.h"
#include "khcore/khmem.h"
#include "khps2/ps2video.h"

#include <cstring>
#include <set>

static void StartOverTheDisc(void)
{
    // The clock and the disc must be in place before StartUp, which already waits for V-blanks and
    // reads files.
    HostClockUse(HOST_CLOCK_STEPPED);
    ASSERT_EQ(HostFileSetDiscRoot(DEMO_DISC), 1);
    StartUp();
}

// Steps over the header, the block's own bytes and 12 more to reach the name of the source that
// allocated it.
static const char *Source(const KHMEMBLKHDR *block) { return (const char *)(block + 1) + block->size + 12; }

// A batch's commands in order: code, then the first argument.
static std::vector<std::pair<int, int>> Batch(const std::string &request)
{
    std::vector<std::pair<int, int>> commands;
    const unsigned char *words = (const unsigned char *)request.data();
    // Reads the 16-bit word of index i, low byte first. Past the end it gives 0, so a request cut
    // short is read as zeros.
    auto word = [&](size_t i) { return i * 2 + 1 < request.size() ? words[2 * i] | words[2 * i + 1] << 8 : 0; };
    int count = word(0);
    // A command is its code, its number of arguments, then the arguments: one at word 1 with three
    // arguments puts the next at word 6. Without arguments, the second value of the pair is not
    // the command's own.
    for (size_t at = 1; count-- > 0; at += 2 + word(at + 1))
        commands.push_back({word(at), word(at + 2)});
    return commands;
}

static std::vector<int> Commands(const std::string &request)
{
    std::vector<int> codes;
    for (const auto &command : Batch(request))
        codes.push_back(command.first);
    return codes;
}

CONSOLE_TEST(StartUp, AllocatesTheFiveBuffersInOrderFromMain)
{
    InFreshProcess([] {
        StartOverTheDisc();
        std::vector<int> sizes;
        // The list runs from the newest block to the oldest, hence the insertion at the front.
        // Blocks from other sources are passed over.
        for (KHMEMBLKHDR *block = alloc_list; block; block = block->next)
            if (strcmp(Source(block), "main") == 0)
                sizes.insert(sizes.begin(), block->size); // oldest first
        EXPECT_EQ(sizes, (std::vector<int>{0x880000, 0x140000, 409600, 0x78000, 0x60000}));
        EXPECT_NE(scene_buffer, nullptr);
        EXPECT_EQ(terrain_buffer_ptr, terrain_buffer);
        EXPECT_LT(scene_buffer, terrain_buffer);
    });
}

CONSOLE_TEST(StartUp, AnExhaustedHeapHaltsAtTheSceneBuffer)
{
    InFreshProcess([] {
        HostClockUse(HOST_CLOCK_STEPPED);
        // Takes blocks of 4 MB until none is left, then of 1 MB and 64 KB, so that the gaps too
        // small for the larger sizes are used up as well.
        for (int chunk : {1 << 22, 1 << 20, 1 << 16})
            while (KhMemAllocFn(chunk, "test", 1))
                ;
        ConsoleCapture console;
        EXPECT_THROW(StartUp(), HostHalted);
        // The text between the brackets is not compared, so the message is searched for in two
        // pieces.
        EXPECT_NE(console.Text().find("KhError - main("), std::string::npos);
        EXPECT_NE(console.Text().find(") : unable to allocate scene buffer"), std::string::npos);
    });
}

CONSOLE_TEST(StartUp, SetsUpTheSoundModuleAndUploadsTheResidentEffects)
{
    InFreshProcess([] {
        HostClockUse(HOST_CLOCK_STEPPED);
        ASSERT_EQ(HostFileSetDiscRoot(DEMO_DISC), 1);
        // Logging starts before StartUp, so that calls[0] is the very first call made.
        HostSifLogCalls(1);
        StartUp();
        std::vector<HOSTSIFCALL> calls = HostSifCallLog();
        ASSERT_FALSE(calls.empty());
        EXPECT_EQ(calls[0].mode, HOST_SIF_WAIT);
        EXPECT_EQ(Commands(calls[0].request), (std::vector<int>{7, 12, 13, 13, 13, 13, 14, 16})) << "the set-up batch";
        // Collects the first argument of each command 6 over all calls, since the uploads may be
        // spread over several batches in whatever order.
        std::set<int> uploaded;
        for (const HOSTSIFCALL &call : calls) {
            EXPECT_EQ(call.mode, HOST_SIF_WAIT);
            for (const auto &command : Batch(call.request))
                if (command.first == 6)
                    uploaded.insert(command.second);
        }
        // The resident effects have consecutive identifiers, and each one has to turn up among the
        // uploads.
        for (int row = 0; row < ADPCM_RESIDENT_ROWS; row++)
            EXPECT_TRUE(uploaded.count(ADPCM_FIRST_RESIDENT_ID + row)) << "resident " << row;
    });
}

CONSOLE_TEST(StartUp, LightsCameraPadsAndTheTitlesLevel)
{
    InFreshProcess([] {
        StartOverTheDisc();
        ASSERT_NE(main_light, nullptr);
        EXPECT_EQ(main_light->game_words[0], 0);
        EXPECT_EQ(main_light->game_words[1], 1);
        for (float value : main_light->game_colour)
            EXPECT_EQ(value, 0.0f);
        EXPECT_EQ(main_light->colour[0], 0.0f);
        EXPECT_EQ(main_light->colour[1], 0.0f);
        EXPECT_EQ(main_light->colour[2], 1.0f);
        KHMTX turned;
        // 0xC000 is three quarters of a turn about x. The matrix is compared byte for byte, so the
        // expected one is built by the library's own rotation.
        KhMtxSetRotationX(&turned, 0xC000);
        EXPECT_EQ(0, memcmp(&main_light->mtx, &turned, sizeof turned));
        EXPECT_NE(pNuCam, nullptr);
        EXPECT_NE(app_tbset, nullptr);
        EXPECT_NE(Pad[0], nullptr);
        EXPECT_NE(Pad[1], nullptr);
        EXPECT_EQ(system_font, nullptr) << "closed until a level's font set-up";
        EXPECT_EQ(SWIDTH, 640);
        EXPECT_EQ(SHEIGHT, 448);
        EXPECT_EQ(Level, LEVEL_TITLES);
        EXPECT_EQ(Hub, -1);
        EXPECT_EQ(LDATA, &LData[LEVEL_TITLES]);
        // At least 60 V-blanks must have gone by, and the upper bound leaves two more for the rest
        // of the start-up.
        EXPECT_GE(khvideo_global_vbcnt, 60) << "the pads' settling";
        EXPECT_LE(khvideo_global_vbcnt, 62);
    });
}
