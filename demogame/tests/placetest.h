// What the fruit and light editor tests share: the renderer, pad 0 and the
// host files started, a collision world of ground with a bridge over it and
// a hole beyond, one camera rail running along +x, the 3D debug lines
// recorded, and the level's names set.
#pragma once

#include "demogame/camera.h"
#include "demogame/level.h"
#include "demogame/mainloop.h"
#include "demogame/tests/infotext.h"
#include "demogame/tests/worldscene.h"
#include "edtools/edmain/edmain.h"
#include "edtools/tests/edtest.h"
#include "gamelib/terrain/tests/terrtest.h"
#include "kh3d/khrndr3d.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

// Ground at y 0 over x -8 to 8, z -4 to 4, with a bridge at y 8 over x 2 to
// 4; nothing beyond x 8.
inline std::string BridgeOverGround(void)
{
    return TerFileBytes({TerPiece({TerFloorQuad(-8, -4, 8, 4, 0)}), TerPiece({TerFloorQuad(2, -4, 4, 4, 8)})});
}

// StraightRail turned a quarter turn: it runs along +x from x -6 to 6.
inline WorldScene RailAlongX(void)
{
    WorldScene scene;
    std::vector<SceneSpline> rail = StraightRail("00", 7, 0.0f, 0.0f, {0, 0, 0}, 2.0f, 2.0f);
    for (SceneSpline &spline : rail)
        for (KHVEC &p : spline.points)
            p = {p.z - 6.0f, p.y, -p.x};
    AddSplines(&scene, rail);
    return scene;
}

struct DebugLine {
    unsigned int colour;
    KHVEC a, b;
};
inline std::vector<DebugLine> debug_lines;
inline void RecordDebugLine(unsigned int colour, float x1, float y1, float z1, float x2, float y2, float z2)
{
    debug_lines.push_back({colour, {x1, y1, z1}, {x2, y2, z2}});
}
inline std::vector<DebugLine> LinesOf(unsigned int colour)
{
    std::vector<DebugLine> kept;
    for (const DebugLine &line : debug_lines)
        if (line.colour == colour)
            kept.push_back(line);
    return kept;
}

inline LevelData placement_level = {};

// The world, the level "b\placed" with its files as "placed.*" on the host.
inline KHPAD *StartPlacementWorld(void)
{
    StartDrawing();
    KhFileInitEx(KHFILE_HOST, 0);
    LoadWorldScene(RailAlongX());
    InitRails();
    LoadTestLevel("PLACED", BridgeOverGround());
    placement_level = {};
    placement_level.path = "b\\placed";
    placement_level.draw_distance = 100;
    LDATA = &placement_level;
    snprintf(LevelFileName, sizeof LevelFileName, "placed");
    khrndr_line3d_dbg_hook = RecordDebugLine;
    debug_lines.clear();
    printed_lines.clear();
    return OpenPad();
}

// An editor on the placement world driven a frame at a time: its step with
// the pad's buttons held, its drawing, then the frame's end. The debug lines
// hold the last frame's only.
struct PlacementEditorFrames {
    KHPAD *pad;
    int (*proc)(KHPAD *pad, float frame_time);
    void (*render)(void);
    PlacementEditorFrames(int (*proc)(KHPAD *, float), void (*render)(void))
        : pad(StartPlacementWorld()), proc(proc), render(render)
    {
    }
    int Frame(unsigned int buttons)
    {
        debug_lines.clear();
        int result = proc(Read(pad, Record(buttons)), FRAME_TIME);
        render();
        NextFrame();
        return result;
    }
    // Newly pressed, then let go.
    int Press(unsigned int buttons)
    {
        int result = Frame(buttons);
        Frame(0);
        return result;
    }
};

// A frame of the editor shell with the buttons newly pressed, then a step
// with them let go.
inline void ShellFrame(KHPAD *pad, unsigned int buttons)
{
    edmainProcess(Read(pad, Record(buttons)), FRAME_TIME);
    edmainRender();
    NextFrame();
    edmainProcess(Read(pad, Record(0)), FRAME_TIME);
}

inline int IntAt(const std::string &bytes, size_t at)
{
    int value = 0;
    if (at + 4 <= bytes.size())
        memcpy(&value, bytes.data() + at, 4);
    return value;
}

inline void ExpectAt(const KHVEC &got, KHVEC want, const char *what)
{
    EXPECT_NEAR(got.x, want.x, 1e-4f) << what;
    EXPECT_NEAR(got.y, want.y, 1e-4f) << what;
    EXPECT_NEAR(got.z, want.z, 1e-4f) << what;
}

// The deepest menu of a chain.
inline EDUIMENU *Deepest(EDUIMENU *menu)
{
    while (menu && menu->child)
        menu = menu->child;
    return menu;
}
