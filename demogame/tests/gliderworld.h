// The glider tests' world: a collision world with a raised field for
// impacts, pad 0 scripted, the player riding the glider over the fire-fly
// arena, and the sound rows each step queued.
#pragma once

#include "demogame/crate.h"
#include "demogame/game.h"
#include "demogame/game_obj.h"
#include "demogame/level.h"
#include "demogame/mainloop.h"
#include "demogame/panel.h"
#include "demogame/roster.h"
#include "demogame/sfx.h"
#include "demogame/tests/soundbatch.h"
#include "demogame/vehicle.h"
#include "demogame/vehicle_farm.h"
#include "demogame/vehicle_glider.h"
#include "gamelib/sound/sound.h"
#include "gamelib/terrain/tests/terrtest.h"
#include "host/hostpad.h"
#include "kh3d/khcamera.h"
#include "khps2/tests/readypad.h"

#include <string>
#include <vector>

// The field: terrain above the 6.0 ground line, for impacts on terrain.
static const float FIELD_Y = 10.0f, FIELD_HALF = 20.0f;
static const KHVEC FIELD_CENTRE = {100.0f, FIELD_Y, 100.0f};
static const KHVEC FIREFLY_START = {40.32f, 18.65f, 52.09f};
enum { GLIDER_LEVEL = 18, STICK_CENTRED = 127 };

inline std::string GliderFixtureWorld(void)
{
    return TerFileBytes({TerPiece({TerFloorQuad(FIELD_CENTRE.x - FIELD_HALF, FIELD_CENTRE.z - FIELD_HALF,
                                                 FIELD_CENTRE.x + FIELD_HALF, FIELD_CENTRE.z + FIELD_HALF, FIELD_Y)})});
}

struct GliderWorld : ::testing::Test {
    static inline KHPAD *pad;

    static void SetUpTestSuite()
    {
        if (pad)
            return; // the engine starts once a process
        StartTerrainTests();
        LoadTestLevel("glider", GliderFixtureWorld());
        pad = OpenPad();
    }

    void SetUp() override
    {
        ASSERT_TRUE(pad);
        Level = GLIDER_LEVEL;
        LDATA = &LData[Level];
        new_level = new_mode = -1;
        GameTimer.frames = 61;
        TimeTrial = 0;
        Adventure = 1;
        InvincibilityCHEAT = VehicleDebugDraw = 0;
        plr_lives.count = 3;
        Game.lives = 3;
        Game.level[Level].progress = 0;
        clock_ok = 0;
        pos_CLOCK = nullptr;
        CRATEGROUPCOUNT = 0;
        FarmResetTimer = 0;
        ClearGameObjects();
        memset(CRemap, -1, sizeof CRemap);
        EmptySoundBatch();
        ResetGameSfx();
        PlaceGlider(FIREFLY_START, 0.0f);
    }

    // The fire-fly arena, and the player on the glider flying level at pos.
    Glider *PlaceGlider(KHVEC pos, float yaw)
    {
        Level_GliderCentreX = 40.32f;
        Level_GliderCentreZ = 52.09f;
        Level_GliderRadius = 65.0f;
        Level_GliderFloor = 15.0f;
        Level_GliderCeiling = Level_GliderCurrentCeiling = 25.0f;
        Level_GliderSpeed = 8.0f;
        Level_DeadTime = 8.0f;
        Creature *c = &Character[0];
        memset(c, 0, sizeof *c);
        player = c;
        PLAYERCOUNT = 1;
        c->used = c->on = 1;
        c->ai_slot = -1;
        GameObject *o = &c->obj;
        AddGameObject(o, c);
        o->owner = c;
        o->character = VROMP;
        o->flags = OBJ_PLAYER;
        o->vehicle = GLIDER;
        o->pos = o->oldpos = pos;
        InitGlider(&PlayerGlider, &pos, yaw);
        PlayerGlider.carried = 0;
        c->vehicle_data = &PlayerGlider;
        KhMtxSetTranslation(&global_camera.mtx, &pos); // within earshot of placed sounds
        return &PlayerGlider;
    }

    static void EmptySoundBatch(void) { ClearSoundBatch(); }

    // The pad read with the left stick at x, y (127, 127 centred).
    void ReadPad(int stick_x, int stick_y, unsigned int buttons = 0)
    {
        ReadPadWith(pad, buttons, stick_x, stick_y);
    }

    // One update step of the player's vehicle; the step's sounds stay in
    // the batch until the next step.
    void Step(int stick_x = STICK_CENTRED, int stick_y = STICK_CENTRED, unsigned int buttons = 0)
    {
        EmptySoundBatch();
        UpdateGameSfx();
        ReadPad(stick_x, stick_y, buttons);
        MoveVehicle(player, pad);
        GameTimer.frames++;
    }
};
