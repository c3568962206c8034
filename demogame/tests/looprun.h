// The level loop run over a disc folder of its own (the demo disc's modules
// and sounds, a case's files for its levels) on the stepped clock, acted on
// and watched from the V-blank hook: the harness of the level-loop tests.
// The including program defines DEMO_DISC and LOOP_DISCS.
#pragma once

#include "demogame/game.h"
#include "demogame/level.h"
#include "demogame/mainloop.h"
#include "demogame/startup.h"
#include "host/hostclock.h"
#include "host/hostdraw.h"
#include "host/hostfile.h"
#include "host/hostiop.h"
#include "host/hostpad.h"
#include "host/hostvideo.h"
#include "kh3d/tests/gscntest.h"
#include "khps2/ps2ctl.h"
#include "khps2/ps2video.h"
#include "writers/bmpwrite.h"
#include "writers/terwrite.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

// A BMP of the given bits a pixel, every pixel index or grey 1 in columns
// of three with gaps of two (glyphs for a font picture).
inline std::string Bmp(int bits, int width, int height)
{
    int row_bytes = (width * bits / 8 + 3) & ~3;
    std::string palette(bits == 8 ? 1024 : 0, '\0'), rows((size_t)row_bytes * height, '\0');
    for (size_t i = 1; i < palette.size() / 4; i++)
        BmpPut32(palette, 4 * i, 0x00FFFFFF);
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++)
            if (x % 5 < 3)
                for (int b = 0; b < bits / 8; b++)
                    rows[y * row_bytes + x * bits / 8 + b] = bits == 8 ? 1 : (char)0x80;
    return BmpFile(bits, width, height, palette, rows);
}

inline std::string PadRecord(unsigned int buttons)
{
    std::string record(KHPAD_FRAME_SIZE, 0);
    record[2] = (char)~(buttons >> 8);
    record[3] = (char)~buttons;
    record[4] = record[5] = record[6] = record[7] = (char)0x80;
    return record;
}

// A .pad file of the given frames.
inline std::string DemoFile(int frames)
{
    KHPADREC header = {frames, PAD_RECORD, frames, PAD_RECORD_FRAMES - 2};
    std::string bytes((const char *)&header, sizeof header);
    for (int i = 0; i < frames + 2; i++)
        bytes += PadRecord(0);
    return bytes;
}

// The files every case's disc holds beside the demo disc's.
inline std::map<std::string, std::string> FixtureFiles(void)
{
    std::string scene = GameScene("");
    std::string terrain = TerFileBytes({TerPiece({TerFloorQuad(-10, -10, 10, 10, 0)})});
    return {
        {"gfx/logo_l.bmp", Bmp(24, 16, 16)},
        {"gfx/logo_r.bmp", Bmp(24, 16, 16)},
        {"stuff/testfont.bmp", Bmp(8, 256, 32)},
        {"levels/b/titles/titles.gsc", scene},
        {"levels/b/titles/titles.ter", terrain}, // not read: the titles have no terrain flag
        {"levels/b/test/test.gsc", scene},
        {"levels/b/test/test.ter", terrain},
        {"levels/a/lev01/lev01.pad", DemoFile(40)},
    };
}

inline std::string MakeDisc(const std::string &name, const std::map<std::string, std::string> &files)
{
    std::filesystem::path root = std::filesystem::path(LOOP_DISCS) / name;
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root);
    // The demo disc's modules and sounds; the case's files stand in for its
    // levels and pictures.
    for (const char *folder : {"SYS", "SFX"})
        std::filesystem::copy(std::filesystem::path(DEMO_DISC) / folder, root / folder, std::filesystem::copy_options::recursive);
    for (const auto &[path, bytes] : files) {
        std::filesystem::create_directories((root / path).parent_path());
        std::ofstream(root / path, std::ios::binary) << bytes;
    }
    return root.string();
}

// What a case watches, once a swap was shown.
// The hook sees a swap at the first blank after it, so two quick swaps
// may show as one: checks go by the swap count.
typedef struct Shown {
    int swap, level, fadeval, game_frames, paused;
    bool playing; // update blocks ran since the previous swap
} Shown;

inline std::vector<Shown> shown;
inline std::function<void(const Shown &)> act; // runs at each swap shown
inline int last_swap, last_game_frames;

inline void AtBlank(unsigned long long)
{
    if (frame == last_swap)
        return;
    last_swap = frame;
    int total = GlobalTimer.frames;
    Shown now = {frame, Level, fadeval, GameTimer.frames, Paused, total != last_game_frames};
    last_game_frames = total;
    shown.push_back(now);
    if (act)
        act(now);
}

struct Finished {};

// Boots over a disc with these files and runs the level loop from level
// (the titles unless given) until act throws Finished.
inline void RunLoop(const std::string &name, const std::function<void(const Shown &)> &on_swap, int level = -1,
                    std::map<std::string, std::string> extra = {})
{
    std::map<std::string, std::string> files = FixtureFiles();
    for (const auto &[path, bytes] : extra)
        files[path] = bytes; // a case's own files replace the fixture's
    std::string disc = MakeDisc(name, files);
    HostClockUse(HOST_CLOCK_STEPPED);
    HostDrawSkipPixels(true); // the cases watch the game, not its pictures
    ASSERT_EQ(HostFileSetDiscRoot(disc.c_str()), 1);
    HostFileSetLog((disc + ".log").c_str());
    HostSifLogCalls(1);
    StartUp();
    if (level >= 0)
        Level = level;
    shown.clear();
    act = on_swap;
    last_swap = frame;
    last_game_frames = GlobalTimer.frames;
    HostVideoSetBlankHook(AtBlank);
    HostVideoSetBlankLimit(HostVideoBlanks() + 2500); // a case that never finishes fails
    EXPECT_THROW(LevelLoop(), Finished);
    HostVideoSetBlankHook(nullptr);
    act = nullptr;
}

// The level files opened, each line's name lower-cased.
inline std::vector<std::string> FilesOpened(const std::string &name)
{
    std::ifstream log(std::filesystem::path(LOOP_DISCS) / (name + ".log"));
    std::vector<std::string> names;
    std::string blank, device, file;
    while (log >> blank >> device >> file) {
        std::transform(file.begin(), file.end(), file.begin(), [](unsigned char c) { return (char)tolower(c); });
        names.push_back(file);
    }
    return names;
}

inline std::vector<std::string> Matching(const std::vector<std::string> &names, const std::string &part)
{
    std::vector<std::string> found;
    for (const std::string &name : names)
        if (name.find(part) != std::string::npos)
            found.push_back(name);
    return found;
}

// A file of the demo disc under its name as the game asks for it.
inline std::string DemoDiscFile(const std::string &upper_path)
{
    std::ifstream file(std::filesystem::path(DEMO_DISC) / upper_path, std::ios::binary);
    std::ostringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
}
