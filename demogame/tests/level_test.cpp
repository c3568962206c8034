// The level table: spot rows field by field, the model lists' ends, and the
// current level's start values.
#include "demogame/level.h"
#include "host/testsupport/consoletest.h"

#include <cstring>
#include <string>

// The length is given because a colour may hold a zero byte. Read as a C string,
// "\x60\x20\x00\x27" would stop after two bytes and its last byte would go unchecked.
static std::string Bytes(const unsigned char *four) { return std::string((const char *)four, 4); }

TEST(LData, SpotRowsHoldTheirValues)
{
    // The rows are filled by position, so a new field must be added to every row in the same
    // place. The last three positions may be left off and are then expected to be zero: level 13
    // gives only the clock, so its crate gem and crystal must both be zero.
    struct Row {
        int id;
        const char *path;
        unsigned short flags;
        int character, vehicle, draw_distance;
        float relic[3];
        int fog_near, fog_far;
        const char *fog, *haze;
        KHVEC ambient, light;
        unsigned int grad_top, grad_bottom;
        KHVEC clock{}, crategem{}, crystal{}; // zero: none
    } rows[] = {
        {0, "a\\lev00\\lev00", 0x1BDD, 0, 85, 0, {90, 77, 60}, 10, 14, "\x40\x39\x7F\x40", "\x7F\x7F\x7F\x00",
         {0.7f, 0.7f, 0.7f}, {0.7f, 0.7f, 0.7f}, 0x4040, 0x400040, {-35.17f, 7.3f, -138.23f}, {-60.97f, 2.3f, -93.33f},
         {-49.97f, 2.3f, -93.33f}},
        {1, "a\\lev01\\lev01", 0x01DD, 0, -1, 200, {150, 126, 110}, 4, 14, "\x60\x20\x00\x27", "\x80\x80\x80\x30",
         {0.7f, 0.7f, 0.7f}, {0.7f, 0.7f, 0.7f}, 0x4040, 0x400040, {-37.49f, 2.82f, -80.98f},
         {-32.49f, 2.2f, -80.98f}, {-32.49f, 2.82f, -86.98f}},
        {12, "a\\lev12\\lev12", 0x01DD, 1, -1, 60, {115, 85, 77}, 9, 16, "\x12\x12\x3C\x2E", "\x7F\x7F\x7F\x00",
         {0.7f, 0.7f, 0.7f}, {0.7f, 0.7f, 0.7f}, 0x4040, 0x400040, {5.22f, 1.75f, 50.12f}, {9.22f, 1.75f, 50.12f},
         {9.22f, 1.75f, 40.12f}},
        {13, "a\\lev13\\lev13", 0x15DD, 0, 54, 1000, {180, 150, 120}, 62, 109, "\x0F\x00\x4A\x30",
         "\x7F\x7F\x7F\x00", {0.7f, 0.7f, 0.7f}, {0.7f, 0.7f, 0.7f}, 0x4040, 0x400040, {0.0f, 30.0f, 30.0f}},
        {19, "b\\titles\\titles", 0x0014, -1, -1, 0, {0, 0, 0}, 10, 10, "\x7F\x7F\x7F\x3F", "\x7F\x7F\x7F\x00",
         {0, 0, 0}, {1, 1, 1}, 0, 0x400040},
        {22, "b\\test\\test", 0x01DD, 1, -1, 0, {0, 0, 0}, 10, 10, "\x7F\x7F\x7F\x3F", "\x7F\x7F\x7F\x00",
         {0.7f, 0.7f, 0.7f}, {0.7f, 0.7f, 0.7f}, 0x4040, 0x400040},
    };
    for (const Row &row : rows) {
        const LevelData &level = LData[row.id];
        // The checks below do not stop at a failure, and the trace tells which level each message
        // belongs to.
        SCOPED_TRACE("level " + std::to_string(row.id));
        EXPECT_STREQ(level.path, row.path);
        EXPECT_EQ(level.critters, nullptr);
        EXPECT_EQ(level.chase, nullptr);
        EXPECT_EQ(level.hub, -1) << "filled by the game reset";
        EXPECT_EQ(level.flags, row.flags);
        EXPECT_EQ(level.character, row.character);
        EXPECT_EQ(level.vehicle, row.vehicle);
        EXPECT_EQ(level.draw_distance, row.draw_distance) << "0 stays 0 in the table";
        for (int i = 0; i < 3; i++)
            EXPECT_EQ(level.relic_time[i], row.relic[i]);
        EXPECT_EQ(level.fog_near, row.fog_near);
        EXPECT_EQ(level.fog_far, row.fog_far);
        EXPECT_EQ(Bytes(level.fog_col), std::string(row.fog, 4));
        EXPECT_EQ(Bytes(level.haze_col), std::string(row.haze, 4));
        // Compared bit by bit, so the table must hold the very float the literal gives, and -0.0f
        // would not pass for 0.0f.
        EXPECT_EQ(0, memcmp(&level.ambient, &row.ambient, sizeof(KHVEC)));
        EXPECT_EQ(0, memcmp(&level.light_col, &row.light, sizeof(KHVEC)));
        EXPECT_EQ(level.grad_top, row.grad_top);
        EXPECT_EQ(level.grad_bottom, row.grad_bottom);
        EXPECT_EQ(0, memcmp(&level.clock_pos, &row.clock, sizeof(KHVEC)));
        EXPECT_EQ(0, memcmp(&level.crategem_pos, &row.crategem, sizeof(KHVEC)));
        EXPECT_EQ(0, memcmp(&level.crystal_pos, &row.crystal, sizeof(KHVEC)));
        // No row has a column for this one: it must be zero in each level listed. Compared by
        // value, so either sign of zero passes.
        EXPECT_TRUE(level.bonus_pos.x == 0 && level.bonus_pos.y == 0 && level.bonus_pos.z == 0);
    }
}

// Walks each list to its -1 and checks the first model and the length, the end mark not counted:
// {21, 2, 1} stands for a list of 2, -1.
TEST(LData, EveryRowListsItsModelsEndedByMinusOne)
{
    struct Case {
        int id, first, count;
    } cases[] = {{0, 0, 13}, {8, 0, 24}, {12, 1, 16}, {19, 97, 1}, {20, 0, 9}, {21, 2, 1}, {22, 0, 1}};
    for (const Case &test : cases) {
        const signed char *models = LData[test.id].models;
        // Fatal, unlike the checks after it, since the walk reads through this pointer.
        ASSERT_NE(models, nullptr) << test.id;
        int count = 0;
        // The -1 is the walk's only bound, so a row added here needs a list that ends with it.
        while (models[count] != -1)
            count++;
        EXPECT_EQ(models[0], test.first) << test.id;
        EXPECT_EQ(count, test.count) << test.id;
    }
}

TEST(LData, TheCurrentLevelStartsOnTheTitlesRecordWithNoRequests)
{
    // The values at boot, which other cases change.
    InFreshProcess([] {
        // The same address, not just equal values: LDATA points into the table itself. Level is
        // still -1 at this point, so it cannot serve as an index to the record LDATA shows.
        EXPECT_EQ(LDATA, &LData[LEVEL_TITLES]);
        EXPECT_EQ(Level, -1);
        EXPECT_EQ(new_level, -1);
        EXPECT_EQ(new_mode, -1);
        EXPECT_EQ(Hub, -1);
    });
}
