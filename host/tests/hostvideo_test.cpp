// The video output: the picture the read circuit shows, its PNG files, and
// the program's end after a number of blanks.
#include "host/hostbus.h"
#include "host/hostclock.h"
#include "host/hostdraw.h"
#include "host/hostfile.h"
#include "host/hostgif.h"
#include "host/hostgs.h"
#include "host/hostgsframe.h"
#include "host/hostvideo.h"
#include "host/hostvram.h"
#include "host/testsupport/consoletest.h"

#include <algorithm>
#include <filesystem>
#include <vector>

#include <png.h>

enum { W = 8, H = 4 };

// A W x H buffer at block 0 shown through circuit 1 (or 2), each row twice.
static void Show(unsigned int psm, int circuit = 1)
{
    uint64_t dispfb = 1 << 9 | (uint64_t)psm << 15; // FBW 1
    uint64_t display = (uint64_t)3 << 23 | (uint64_t)1 << 27 | (uint64_t)(4 * W - 1) << 32 | (uint64_t)(2 * H - 1) << 44;
    HostBusWrite64(GS_PMODE, circuit == 1 ? 1 : 2);
    HostBusWrite64(circuit == 1 ? GS_DISPFB1 : GS_DISPFB2, dispfb);
    HostBusWrite64(circuit == 1 ? GS_DISPLAY1 : GS_DISPLAY2, display);
    HostBusWrite64(circuit == 1 ? GS_DISPFB2 : GS_DISPFB1, 0);
    HostBusWrite64(circuit == 1 ? GS_DISPLAY2 : GS_DISPLAY1, 0);
    for (unsigned int y = 0; y < H; y++)
        for (unsigned int x = 0; x < W; x++)
            HostVramWrite(0, 1, psm, x, y, psm == PSMCT32 ? x * 16 | y * 32 << 8 | 0xAA0000 : 31 << 10 | y);
}

TEST(HostVideo, ThePictureIsTheShownBufferAsTheDisplayScansItOut)
{
    for (int circuit : {1, 2}) {
        Show(PSMCT32, circuit);
        HOSTPICTURE picture = HostVideoPicture();
        ASSERT_EQ(picture.width, (unsigned)W);
        ASSERT_EQ(picture.height, 2u * H);
        for (unsigned int line = 0; line < 2 * H; line++)
            for (unsigned int x : {0u, 7u}) {
                const unsigned char *rgb = &picture.rgb[3 * (line * W + x)];
                EXPECT_EQ(rgb[0], x * 16);
                EXPECT_EQ(rgb[1], line / 2 * 32) << "row " << line / 2 << " shown twice";
                EXPECT_EQ(rgb[2], 0xAA);
            }
    }
    Show(PSMCT16);
    HOSTPICTURE picture = HostVideoPicture();
    EXPECT_EQ(picture.rgb[3 * (2 * 3 * W)], 3 << 3) << "red from its five bits";
    EXPECT_EQ(picture.rgb[2], 31 << 3);
    HostBusWrite64(GS_PMODE, 0);
    EXPECT_EQ(HostVideoPicture().width, 0u) << "both circuits off";
}

// The RGB rows of a PNG file, as any viewer decodes them.
static std::string PngRows(const std::filesystem::path &path, unsigned int *width, unsigned int *height)
{
    png_image image = {};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str()))
        return "";
    image.format = PNG_FORMAT_RGB;
    std::string rows(PNG_IMAGE_SIZE(image), '\0');
    if (!png_image_finish_read(&image, nullptr, rows.data(), 0, nullptr))
        return "";
    *width = image.width;
    *height = image.height;
    return rows;
}

TEST(HostVideo, EachNewPictureGoesToAPngFileNumberedByBlank)
{
    InFreshProcess([] {
        std::filesystem::path folder = std::filesystem::path(HostFileHostRoot()) / "frames";
        std::filesystem::create_directories(folder);
        HostVideoSetPngFolder(folder.c_str());
        HostClockUse(HOST_CLOCK_STEPPED);
        Show(PSMCT32);
        HostClockSetVideoStandard(HOST_VIDEO_NTSC);
        HostClockWaitVBlank();
        HostClockWaitVBlank(); // the first blank ends: a new picture
        HostClockWaitVBlank(); // nothing changed
        std::vector<std::string> names;
        for (const auto &entry : std::filesystem::directory_iterator(folder))
            names.push_back(entry.path().filename());
        ASSERT_EQ(names, std::vector<std::string>{"v000001.png"});
        unsigned int width = 0, height = 0;
        std::string rows = PngRows(folder / names[0], &width, &height);
        EXPECT_EQ(width, (unsigned)W);
        EXPECT_EQ(height, 2u * H);
        HOSTPICTURE picture = HostVideoPicture();
        EXPECT_EQ(rows, std::string((const char *)picture.rgb.data(), picture.rgb.size()));
        HostGsWrite(HOST_GIF_PATH3, GS_TRXDIR, 0); // a transfer into video memory
        HostClockWaitVBlank();
        EXPECT_TRUE(std::filesystem::exists(folder / "v000003.png"));
        HostVideoSetPngFolder(nullptr);
    });
}

// A game's double buffer, 8 by 8 at page 0 and page 1: frame f is drawn into
// page f % 2 in a colour of its own, a band of rows a blank over
// `blanks_per_frame` blanks, then the display flips to it.
enum { DOUBLE_ROWS = 8 };

static uint32_t FrameColour(unsigned int frame) { return 0xFF000000 | ((frame + 1) * 0x0A1B2C & 0xFFFFFF); }

static void DrawFrameBand(unsigned int page, uint32_t colour, unsigned int top, unsigned int bottom)
{
    auto reg = [](unsigned int reg, uint64_t value) { HostGsWrite(HOST_GIF_PATH2, reg, value); };
    reg(GS_FRAME_1, page | 1 << 16); // FBW 1
    reg(GS_SCISSOR_1, (uint64_t)(W - 1) << 16 | (uint64_t)(DOUBLE_ROWS - 1) << 48);
    reg(GS_XYOFFSET_1, 0);
    reg(GS_TEST_1, 0);
    reg(GS_PRMODECONT, 1);
    reg(GS_PRIM, 6); // sprite
    reg(GS_RGBAQ, colour);
    reg(GS_XYZ2, (uint64_t)top * 16 << 16);
    reg(GS_XYZ2, (uint64_t)W * 16 | (uint64_t)bottom * 16 << 16);
}

static void ShowPage(unsigned int page)
{
    HostBusWrite64(GS_PMODE, 1);
    HostBusWrite64(GS_DISPFB1, page | 1 << 9);
    HostBusWrite64(GS_DISPLAY1, (uint64_t)3 << 23 | (uint64_t)(4 * W - 1) << 32 | (uint64_t)(DOUBLE_ROWS - 1) << 44);
}

static void PlayDoubleBuffered(unsigned int blanks_per_frame, unsigned int frames)
{
    unsigned int rows = DOUBLE_ROWS / blanks_per_frame;
    ShowPage(1);
    for (unsigned int frame = 0; frame < frames; frame++) {
        for (unsigned int band = 0; band < blanks_per_frame; band++) {
            DrawFrameBand(frame % 2, FrameColour(frame), band * rows, (band + 1) * rows);
            HostClockWaitVBlank();
        }
        ShowPage(frame % 2);
    }
}

// Level runs that draw no pixels keep a few pictures for a person: each
// must show a frame drawn whole, however many blanks a frame takes, and
// the pixels go off again between them.
TEST(HostVideo, OnlyTheKeptBlanksPicturesGoToPngFilesEachAFrameDrawnWhole)
{
    // Blanks counted from the case's start.
    const struct {
        unsigned int blanks_per_frame;
        bool pixels_for_them_only;
        std::vector<unsigned long long> pictures;
    } cases[] = {
        {1, true, {20, 21, 40}},
        // A frame drawn partly before the pixels came on is shown first;
        // the next frame, whole, answers blanks 20 and 21 at once.
        {8, true, {25, 41}},
        {8, false, {20, 21, 40}},
    };
    InFreshProcess([&] {
        HostClockUse(HOST_CLOCK_STEPPED);
        HostClockSetVideoStandard(HOST_VIDEO_NTSC);
        int number = 0;
        for (const auto &c : cases) {
            std::filesystem::path folder = std::filesystem::path(HostFileHostRoot()) / ("kept" + std::to_string(number++));
            std::filesystem::remove_all(folder);
            std::filesystem::create_directories(folder);
            HostDrawSkipPixels(false);
            for (unsigned int page : {0u, 1u})
                DrawFrameBand(page, 0, 0, DOUBLE_ROWS);
            HostDrawSkipPixels(c.pixels_for_them_only);
            HostVideoSetPngFolder(folder.c_str());
            unsigned long long start = HostVideoBlanks();
            HostVideoKeepPngBlanks({start + 40, start + 21, start + 20}, c.pixels_for_them_only);
            PlayDoubleBuffered(c.blanks_per_frame, 48 / c.blanks_per_frame);
            std::vector<std::string> names, expected;
            for (const auto &entry : std::filesystem::directory_iterator(folder))
                names.push_back(entry.path().filename());
            std::sort(names.begin(), names.end());
            for (unsigned long long blank : c.pictures) {
                char name[32];
                snprintf(name, sizeof name, "v%06llu.png", start + blank);
                expected.push_back(name);
            }
            EXPECT_EQ(names, expected) << c.blanks_per_frame << " blanks a frame";
            for (const std::string &name : names) {
                unsigned int width = 0, height = 0;
                std::string rows = PngRows(folder / name, &width, &height);
                ASSERT_EQ(rows.size(), (size_t)W * DOUBLE_ROWS * 3) << name;
                EXPECT_NE(rows.substr(0, 3), std::string(3, '\0')) << name << " was drawn";
                for (size_t at = 3; at < rows.size(); at += 3)
                    ASSERT_EQ(rows.substr(at, 3), rows.substr(0, 3)) << name << " holds one frame, whole";
            }
            DrawFrameBand(0, FrameColour(99), 0, DOUBLE_ROWS);
            EXPECT_EQ(HostVramRead(0, 1, PSMCT32, 0, 0) == FrameColour(99), !c.pixels_for_them_only)
                << "pixels go off again after the last kept picture";
            HostVideoSetPngFolder(nullptr);
        }
        HostDrawSkipPixels(false);
    });
}

// A still picture sent into video memory never flips: it is kept a second
// after its blank rather than waited for to the end.
TEST(HostVideo, AKeptPictureOfADisplayThatNeverFlipsIsTakenASecondLate)
{
    InFreshProcess([] {
        std::filesystem::path folder = std::filesystem::path(HostFileHostRoot()) / "still";
        std::filesystem::create_directories(folder);
        HostVideoSetPngFolder(folder.c_str());
        HostDrawSkipPixels(true);
        HostVideoKeepPngBlanks({20}, true);
        HostClockUse(HOST_CLOCK_STEPPED);
        HostClockSetVideoStandard(HOST_VIDEO_NTSC);
        ShowPage(0);
        for (int wait = 0; wait < 100; wait++)
            HostClockWaitVBlank();
        std::vector<std::string> names;
        for (const auto &entry : std::filesystem::directory_iterator(folder))
            names.push_back(entry.path().filename());
        EXPECT_EQ(names, std::vector<std::string>{"v000080.png"});
        HostVideoSetPngFolder(nullptr);
    });
}

TEST(HostVideo, TheProgramEndsAtTheBlankLimit)
{
    InFreshProcess([] {
        HostClockUse(HOST_CLOCK_STEPPED);
        HostClockSetVideoStandard(HOST_VIDEO_NTSC);
        HostVideoSetBlankLimit(3);
        int waits = 0;
        try {
            for (; waits < 10; waits++)
                HostClockWaitVBlank();
        } catch (const HostExited &exited) {
            EXPECT_EQ(exited.status, 0);
        }
        EXPECT_EQ(waits, 3) << "the third blank ends on the way to the fourth";
    });
}

// A PACKED GIF packet of register writes in A+D form, sent on path 2.
static void SendWrites(const std::vector<std::pair<unsigned int, uint64_t>> &writes)
{
    std::vector<uint32_t> packet = {(uint32_t)writes.size() | 1u << 15, 1u << 28, 0xE, 0};
    for (const auto &w : writes)
        packet.insert(packet.end(), {(uint32_t)w.second, (uint32_t)(w.second >> 32), w.first, 0});
    HostGifSend(HOST_GIF_PATH2, packet.data(), (unsigned int)packet.size() / 4);
}

static void SendSprite(unsigned int x0, unsigned int y0, unsigned int x1, unsigned int y1, uint32_t rgba)
{
    SendWrites({{GS_PRIM, 6}, {GS_RGBAQ, rgba}, {GS_XYZ2, x0 * 16 | y0 * 16 << 16}, {GS_XYZ2, x1 * 16 | y1 * 16 << 16}});
}

// Three frames, the middle one covering the most pixels, each ended by a
// blank: the middle one is kept, and played from its registers and video
// memory it draws the picture its blank's PNG holds, not the last frame's.
TEST(HostVideo, TheRunsHeaviestFrameIsKeptAndReplaysToThePictureOfItsBlank)
{
    InFreshProcess([] {
        std::filesystem::path folder = std::filesystem::path(HostFileHostRoot()) / "frames";
        std::filesystem::path file = std::filesystem::path(HostFileHostRoot()) / "heaviest.gsf";
        std::filesystem::create_directories(folder);
        HostVideoSetPngFolder(folder.c_str());
        HostClockUse(HOST_CLOCK_STEPPED);
        HostClockSetVideoStandard(HOST_VIDEO_NTSC);
        Show(PSMCT32);
        ASSERT_TRUE(HostGsFrameKeepHeaviest(file.c_str()));
        HostClockWaitVBlank();
        SendWrites({{GS_FRAME_1, 1 << 16 | PSMCT32 << 24}, {GS_ZBUF_1, 8 | 1ull << 32},
                    {GS_SCISSOR_1, (W - 1) << 16 | (uint64_t)(H - 1) << 48}, {GS_XYOFFSET_1, 0},
                    {GS_TEST_1, 1 << 16 | 1 << 17}, {GS_PRMODECONT, 1}});
        SendSprite(0, 0, 2, 2, 0x8000FF00);
        HostClockWaitVBlank();
        SendSprite(2, 0, 8, 4, 0x80FF0000); // the heaviest, beside the first
        HostClockWaitVBlank();
        unsigned long long heaviest_blank = HostVideoBlanks();
        SendSprite(0, 3, 1, 4, 0x800000FF);
        HostClockWaitVBlank();
        ASSERT_TRUE(HostGsFrameWriteHeaviest());
        HOSTGSFRAME frame;
        ASSERT_EQ(HostGsFrameRead(file.c_str(), &frame), "");
        char name[32];
        snprintf(name, sizeof name, "v%06llu.png", heaviest_blank);
        unsigned int width = 0, height = 0;
        std::string rows = PngRows(folder / name, &width, &height);
        ASSERT_FALSE(rows.empty()) << name;
        memset(HostVram(), 0x33, HOST_VRAM_SIZE);
        HostGsFrameRestore(&frame);
        HostGsFramePlay(&frame);
        HOSTPICTURE picture = HostVideoPicture();
        EXPECT_EQ(rows, std::string((const char *)picture.rgb.data(), picture.rgb.size()));
        EXPECT_EQ(picture.rgb[3 * (2 * 3 * W)], 0) << "the last frame's red is not in it";
        EXPECT_EQ(picture.rgb[1], 0xFF) << "the frame before's green is";
        EXPECT_EQ(picture.rgb[3 * 2 + 2], 0xFF) << "its own blue is";
        HostVideoSetPngFolder(nullptr);
    });
}
