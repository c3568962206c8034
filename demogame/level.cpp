// The level table and the current level.
#include "demogame/level.h"

#include "demogame/chase.h"
#include "demogame/critter.h"

// Each level's character models, for the character loader.
static const signed char models00[] = {0, 85, 55, 14, 12, 75, 71, 72, 73, 74, 76, 77, 78, -1};
// The ids are signed chars so that -1 can end the list; an id must therefore stay at 127 or below.
// Lists differ in length and carry no count, so a list without its -1 would be read past its end.
static const signed char models01[] = {0, 8, 9, 7, 10, 3, 11, 69, 17, 18, 15, 16, 24, 22, 98, 61, 75, 71, 72, 73, 74, 76, 77, 78, -1};
static const signed char models02[] = {0, 8, 9, 7, 10, 3, 11, 69, 31, 15, 23, 75, 71, 72, 73, 74, 76, 77, 78, -1};
static const signed char models03[] = {0, 8, 9, 7, 10, 3, 11, 69, 29, 26, 35, 33, 75, 71, 72, 73, 74, 76, 77, 78, -1};
static const signed char models04[] = {0, 8, 9, 7, 10, 3, 11, 69, 36, 35, 68, 23, 75, 71, 72, 73, 74, 76, 77, 78, -1};
static const signed char models05[] = {0, 8, 9, 7, 10, 3, 11, 79, 14, 12, 13, 75, 71, 72, 73, 74, 76, 77, 78, -1};
// Id 32 is also the vehicle in level 6's row, so a change of vehicle there concerns this list as
// well.
static const signed char models06[] = {0, 8, 9, 7, 10, 3, 11, 32, 27, 25, 30, 34, 75, 71, 72, 73, 74, 76, 77, 78, -1};
static const signed char models07[] = {0, 8, 9, 7, 10, 3, 11, 12, 55, 56, 70, 75, 71, 72, 73, 74, 76, 77, 78, 79, -1};
static const signed char models08[] = {0, 8, 9, 7, 10, 3, 11, 69, 44, 43, 53, 75, 71, 72, 73, 74, 76, 77, 78, 50, 28, 48, 49, 51, -1};
static const signed char models09[] = {0, 8, 9, 7, 10, 3, 11, 15, 36, 75, 71, 72, 73, 74, 76, 77, 78, -1};
static const signed char models10[] = {0, 8, 9, 7, 10, 3, 11, 69, 57, 58, 62, 75, 71, 72, 73, 74, 76, 77, 78, -1};
// Id 85 is the vehicle in level 11's row, as it is for levels 0 and 16, whose lists name it too.
static const signed char models11[] = {0, 8, 9, 7, 10, 3, 11, 69, 85, 75, 71, 72, 73, 74, 76, 77, 78, -1};
// Starts with 1 where most lists start with 0, matching character 1 in level 12's row; level 14
// does the same.
static const signed char models12[] = {1, 3, 11, 60, 61, 63, 64, 98, 75, 71, 72, 73, 74, 76, 77, 78, -1};
// Id 54 is the vehicle of this level's row and of level 18's, and both lists hold it.
static const signed char models13[] = {0, 3, 11, 54, 67, 82, 93, 94, 95, 96, 99, 75, 71, 72, 73, 74, 76, 77, 78, -1};
static const signed char models14[] = {1, 7, 3, 11, 75, 71, 72, 73, 74, 76, 77, 78, -1};
// Id 59 is the vehicle in level 15's row.
static const signed char models15[] = {0, 8, 9, 7, 10, 86, 3, 11, 59, 75, 71, 72, 73, 74, 76, 77, 78, -1};
static const signed char models16[] = {0, 8, 9, 7, 10, 3, 11, 85, 75, 71, 72, 73, 74, 76, 77, 78, -1};
static const signed char models17[] = {0, 8, 9, 7, 10, 3, 11, 69, 66, 57, 58, 62, 75, 71, 72, 73, 74, 76, 77, 78, -1};
static const signed char models18[] = {0, 3, 11, 54, 67, 83, 65, 75, 71, 72, 73, 74, 76, 77, 78, -1};
// The titles row has character -1, so no player model is listed here.
static const signed char models19[] = {97, -1};
static const signed char models20[] = {0, 8, 69, 3, 87, 88, 89, 90, 2, -1};
static const signed char models21[] = {2, -1};
static const signed char models22[] = {0, -1};

// The values most rows share; the rows below name their differences.
static constexpr LevelData Row(const char *path, const signed char *models, unsigned short flags, int character,
                               int vehicle, int draw_distance, int fog_near, int fog_far)
{
    // The values are matched to LevelData by position, so a field added or moved there must be
    // added or moved here. The two nulls are critters and chase, the -1 is the hub, and the four
    // empty braces are the item positions, zero for none. The casts are required because braces
    // refuse to narrow an int parameter.
    return {path, nullptr, models, nullptr, -1, flags, {180, 150, 120}, (signed char)character,
            (signed char)vehicle, (unsigned short)draw_distance, {}, {}, {}, {}, {0.7f, 0.7f, 0.7f},
            {0.7f, 0.7f, 0.7f}, 0x4040, 0x400040, (unsigned short)fog_near, (unsigned short)fog_far,
            {0x7F, 0x7F, 0x7F, 0x3F}, {0x7F, 0x7F, 0x7F, 0x00}};
}

// Like the helpers after it, takes a row by value, changes its copy and returns it, so calls can
// be nested around Row in any order as long as they set different fields. The times run from the
// longest to the shortest, as in level 0's 90, 77 and 60 seconds.
static constexpr LevelData Relic(LevelData level, float lowest, float middle, float best)
{
    // Replaces the 180, 150 and 120 that Row gives. The titles, hub, game over and test rows pass
    // zeros to clear them.
    level.relic_time[0] = lowest;
    level.relic_time[1] = middle;
    level.relic_time[2] = best;
    return level;
}

// Sets colour and opacity alone; the fog distances are arguments of Row. Level 0 thus has near 10
// and far 14 from Row and opacity 0x40 from here.
static constexpr LevelData Fog(LevelData level, unsigned char r, unsigned char g, unsigned char b, unsigned char a)
{
    level.fog_col[0] = r;
    level.fog_col[1] = g;
    level.fog_col[2] = b;
    level.fog_col[3] = a;
    return level;
}

// The fourth value is the wobble and not an opacity as in Fog. Rows without this call keep a
// wobble of 0.
static constexpr LevelData Haze(LevelData level, unsigned char r, unsigned char g, unsigned char b,
                                unsigned char wobble)
{
    level.haze_col[0] = r;
    level.haze_col[1] = g;
    level.haze_col[2] = b;
    level.haze_col[3] = wobble;
    return level;
}

// Replaces the grey 0.7 that Row gives to both the ambient and the main light colour.
static constexpr LevelData Lit(LevelData level, KHVEC ambient, KHVEC light_col)
{
    level.ambient = ambient;
    level.light_col = light_col;
    return level;
}

// Both ends are set together. Level 2 passes the same value twice, so its ends do not differ.
static constexpr LevelData Gradient(LevelData level, unsigned int top, unsigned int bottom)
{
    level.grad_top = top;
    level.grad_bottom = bottom;
    return level;
}

// Both this field and chase are void pointers, so the typed parameters here and in Chases are what
// stops the compiler from accepting the wrong table. Just the address is stored, so the table has
// to stay in place while the row is in use.
static constexpr LevelData Critters(LevelData level, CritterPlacement *critters)
{
    level.critters = critters;
    return level;
}

static constexpr LevelData Chases(LevelData level, ChaseDef *chases)
{
    level.chase = chases;
    return level;
}

// All three positions have the same type, so a swapped order compiles without complaint: clock,
// crate gem, crystal. An empty brace leaves an item out, as level 13 does for its crate gem and
// crystal. The bonus position keeps Row's zero.
static constexpr LevelData Items(LevelData level, KHVEC clock, KHVEC crategem, KHVEC crystal)
{
    level.clock_pos = clock;
    level.crategem_pos = crategem;
    level.crystal_pos = crystal;
    return level;
}

// Shared by levels 10 and 17, so a change here alters the main light of both.
static constexpr KHVEC night_light = {0.57f, 0.73f, 0.88f};

// A draw distance of 0 is made 1000 by the game reset.
LevelData LData[LEVELS] = {
    // Level 0's clock on the start pad, its crate gem and crystal along the
    // second leg's run line.
    Items(Fog(Relic(Row("a\\lev00\\lev00", models00, 0x1BDD, 0, 85, 0, 10, 14), 90, 77, 60), 0x40, 0x39, 0x7F, 0x40),
          {-35.17f, 7.3f, -138.23f}, {-60.97f, 2.3f, -93.33f}, {-49.97f, 2.3f, -93.33f}),
    // Level 1's items stand beside the corridor's run line, clear of its fruit;
    // its crate gem on the floor, where the end crate shown there before it
    // is revealed stays under the camera's view of a hero passing along the
    // right-hand wall.
    Items(Haze(Fog(Relic(Row("a\\lev01\\lev01", models01, 0x01DD, 0, -1, 200, 4, 14), 150, 126, 110), 0x60, 0x20,
                   0x00, 0x27),
               0x80, 0x80, 0x80, 0x30),
          {-37.49f, 2.82f, -80.98f}, {-32.49f, 2.2f, -80.98f}, {-32.49f, 2.82f, -86.98f}),
    Gradient(Row("a\\lev02\\lev02", models02, 0x01DD, 0, -1, 0, 10, 10), 0x200000, 0x200000),
    Row("a\\lev03\\lev03", models03, 0x01DD, 0, 0, 0, 10, 10),
    Row("a\\lev04\\lev04", models04, 0x01DD, 0, 0, 0, 10, 10),
    Row("a\\lev05\\lev05", models05, 0x03DD, 0, 1, 0, 10, 10),
    Row("a\\lev06\\lev06", models06, 0x01DD, 0, 32, 0, 10, 10),
    Fog(Row("a\\lev07\\lev07", models07, 0x03DD, 0, -1, 50, 9, 23), 0x8B, 0x71, 0xB6, 0x67),
    Chases(Critters(Row("a\\lev08\\lev08", models08, 0x01DD, 0, 0, 100, 10, 10), Level08Critters), Level08Chases),
    Row("a\\lev09\\lev09", models09, 0x01DD, 0, 0, 0, 10, 10),
    Gradient(Lit(Row("a\\lev10\\lev10", models10, 0x01DD, 0, -1, 50, 10, 10), {0.3f, 0.42f, 0.64f}, night_light), 0, 0),
    Row("a\\lev11\\lev11", models11, 0x01DD, 0, 85, 0, 10, 10),
    // Level 12's items stand beside its run, clear of its fruit.
    Items(Fog(Relic(Row("a\\lev12\\lev12", models12, 0x01DD, 1, -1, 60, 9, 16), 115, 85, 77), 0x12, 0x12, 0x3C, 0x2E),
          {5.22f, 1.75f, 50.12f}, {9.22f, 1.75f, 50.12f}, {9.22f, 1.75f, 40.12f}),
    // The farm level's clock floats over the middle of the arena.
    Items(Fog(Row("a\\lev13\\lev13", models13, 0x15DD, 0, 54, 1000, 62, 109), 0x0F, 0x00, 0x4A, 0x30),
          {0.0f, 30.0f, 30.0f}, {}, {}),
    Row("a\\lev14\\lev14", models14, 0x01DD, 1, -1, 0, 10, 10),
    Row("a\\lev15\\lev15", models15, 0x01DD, 0, 59, 0, 10, 10),
    Row("a\\lev16\\lev16", models16, 0x19DD, 0, 85, 0, 10, 10),
    // Level 17's items stand beside its run, clear of the chasers' line.
    Items(Chases(Gradient(Lit(Fog(Relic(Row("a\\lev17\\lev17", models17, 0x01DD, 0, -1, 50, 5, 12), 100, 64, 41),
                                  0x10, 0x10, 0x10, 0x40),
                              {0.5f, 0.62f, 0.84f}, night_light),
                          0, 0),
                 Level17Chases),
          {-3.0f, 3.0f, 2.0f}, {2.0f, 3.0f, 54.0f}, {-2.5f, 3.0f, 35.0f}),
    Fog(Row("a\\lev18\\lev18", models18, 0x15DD, 0, 54, 1000, 49, 163), 0x36, 0x00, 0x46, 0x42),
    Gradient(Lit(Relic(Row("b\\titles\\titles", models19, 0x0014, -1, -1, 0, 10, 10), 0, 0, 0), {0, 0, 0}, {1, 1, 1}),
             0, 0x400040),
    Relic(Row("b\\hub\\hub", models20, 0x011D, -1, -1, 0, 10, 10), 0, 0, 0),
    Relic(Row("b\\gameover\\gameover", models21, 0x0014, -1, -1, 0, 10, 10), 0, 0, 0),
    Relic(Row("b\\test\\test", models22, 0x01DD, 1, -1, 0, 10, 10), 0, 0, 0),
};

// Points at a real row from the start, so it can be read before a level is loaded. Level is still
// -1 then, so LDATA cannot be taken to equal &LData[Level]. SetLevelLights, for one, tests Level
// and would use its ordinary rig with the titles' colours.
LevelData *LDATA = &LData[LEVEL_TITLES];
// No level, mode or hub is chosen yet; 0 would not do as the mark, being a valid level.
int Level = -1, last_level = -1, new_level = -1, new_mode = -1, Hub = -1;
