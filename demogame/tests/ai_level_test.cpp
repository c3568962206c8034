// A level's .ai file end to end: read at the level's start with the level's
// types listed, its crab spawned by the creature pool and run by its script
// on a floor.
#include "demogame/ai.h"
#include "demogame/ai_place.h"
#include "demogame/camera.h"
#include "demogame/creatures.h"
#include "demogame/game.h"
#include "demogame/mainloop.h"
#include "demogame/tests/chartest.h"
#include "gamelib/terrain/tests/terrtest.h"
#include "host/testsupport/consoletest.h"
#include "kh3d/khstream.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

const signed char level_models[] = {CRAB, -1};
enum { LEVEL_CRAB_ROW = 1 };

std::string LevelWord(int value) { return std::string(reinterpret_cast<const char *>(&value), 4); }

// One crab placement whose line runs from (2, 0, 4) to (4, 0, 4).
std::string OneCrabFile(void)
{
    std::string bytes = LevelWord(1) + std::string("crab") + std::string(12, '\0') + LevelWord(2);
    for (KHVEC p : {KHVEC{2, 0, 4}, KHVEC{4, 0, 4}})
        bytes += std::string(reinterpret_cast<const char *>(&p), sizeof p);
    return bytes;
}

TEST(AILevel, TheLevelsFileSpawnsACrabThatRunsItsScript)
{
    InFreshProcess([] {
        StartCharacters(2, level_models);
        PutCharacters({{ModelMember(CRAB), ModelBytes()}});
        LoadCharacterModels();
        LoadTestLevel("lvl", TerFileBytes({TerPiece({TerFloorQuad(-50.0f, -50.0f, 50.0f, 50.0f, 0.0f)})}));
        if (!khrndr_maxstreamsize)
            KhRndrStreamInit(0x10000);
        LData[2].draw_distance = 1000;
        LData[2].flags = LEVEL_PLAYER;
        memset(Character, 0, sizeof Character);
        PLAYERCOUNT = 1;
        player->used = player->on = 1;
        player->obj.pos = {0, 0, 0};
        pCam = &GameCam;
        new_level = new_mode = -1;
        snprintf(LevelFileName, sizeof LevelFileName, "lvl");
        PutHostFile("LVL.AI", OneCrabFile());

        InitAI();
        ASSERT_EQ(LEVELAITYPES, 1);
        EXPECT_EQ(LevelAIType[0], LEVEL_CRAB_ROW);
        ASSERT_EQ(LEVELAICOUNT, 1);
        EXPECT_EQ(AITab[0].active, 1);

        ManageCreatures();
        Creature *crab = &Character[1];
        ASSERT_TRUE(crab->used);
        EXPECT_EQ(crab->script, AIType[LEVEL_CRAB_ROW].script);
        for (int step = 0; step < 3; step++)
            MoveCreature(crab);
        EXPECT_NEAR(crab->obj.pos.x, 3.0f, 1e-5f) << "halfway along its line";
        EXPECT_NEAR(crab->obj.pos.z, 4.0f, 1e-5f);
        EXPECT_EQ(crab->obj.shadow_y, 0.0f) << "on the floor";
        EXPECT_EQ(crab->obj.yaw, 0x8000) << "sideways to the line";
        EXPECT_EQ(crab->obj.dead, 0);
        EXPECT_NE(crab->pc, crab->script);
    });
}

} // namespace
