// Sound-effect triggers: the table, the hold-off, rows out of range, and the
// screen particles' pool.
#include "demogame/creature.h"
#include "demogame/particle.h"
#include "demogame/sfx.h"
#include "gamelib/sound/sound.h"
#include "host/testsupport/consoletest.h"
#include "kh3d/tests/gobjtest.h"
#include "khps2/asmdma.h"

// Checks which sound triggers reach the command batch for the sound processor and how the small
// particle pool moves, frees and draws its entries. GameSfx looks up a row, adds a command unless
// something holds it back and starts the row's hold-off, which UpdateGameSfx counts down. The
// first word of senddata counts the commands, so the tests read it to see whether a sound was
// sent. The particle tests open and close the pool themselves.
class Sfx : public testing::Test {
protected:
    void SetUp() override
    {
        // Empties the batch; otherwise commands from an earlier test would be counted in the next
        // one.
        senddata[0] = 0;
        IOP_Cnt = 0;
        ResetGameSfx();
        PLAYERCOUNT = 0;
    }
};

// Row numbers and the numbers in the labels are not the same thing: row 39 is sfx049. Callers use
// the row.
TEST_F(Sfx, TheTableRowsAndTheirLabels)
{
    struct Row {
        int row;
        const char *name;
        int pitch, volume, buzz, rumble, hold;
    } rows[] = {
        {0, "sfx000", 941, 16383, 0, 127, 0},     {1, "sfx001", 941, 16383, 6, 0, 20},
        {15, "sfx015", 941, 16383, 12, 255, 0},   {39, "sfx049", 941, 16383, 0, 255, 0},
        {54, "sfx054", 941, 16383, 6, 127, 30},   {68, "sfx068", 941, 16383, 0, 63, 0},
        {69, "sfx069", 941, 16383, 0, 0, 0},      {70, "music000", 3763, 8191, 0, 0, 0},
        {76, "music006", 3763, 8191, 0, 0, 0},    {79, "voice002", 3763, 8191, 0, 0, 0},
    };
    for (const Row &row : rows) {
        const SFXTAB &sfx = SfxTab[row.row];
        EXPECT_STREQ(sfx.name, row.name);
        EXPECT_EQ(sfx.pitch, row.pitch) << row.row;
        EXPECT_EQ(sfx.volume, row.volume) << row.row;
        EXPECT_EQ(sfx.buzz, row.buzz) << row.row;
        EXPECT_EQ(sfx.rumble, row.rumble) << row.row;
        EXPECT_EQ(sfx.hold, row.hold) << row.row;
        EXPECT_EQ(sfx.wait, 0) << row.row;
    }
    // Fixes the layout of a row at 24 bytes, with pitch and volume as neighbouring 16-bit fields.
    // Adding or reordering members would break this.
    EXPECT_EQ((const char *)SfxTab + 24 * 54 + 16, (const char *)&SfxTab[54].pitch) << "pitch at byte 16";
    EXPECT_EQ((const char *)SfxTab + 24 * 54 + 18, (const char *)&SfxTab[54].volume) << "volume at byte 18";
}

// Row 1 has a hold-off of 20. After 19 updates 1 is left and the trigger is still swallowed; the
// 20th update frees the row. The batch is not emptied in between, so the count rises from 1 to 2
// to 3.
TEST_F(Sfx, ARowPlaysOnceWhileItsHoldOffRuns)
{
    GameSfx(1, nullptr);
    GameSfx(1, nullptr);
    ASSERT_EQ(senddata[0], 1) << "one command in the batch";
    EXPECT_EQ(senddata[1], 0) << "a resident effect";
    EXPECT_EQ(senddata[3], ADPCM_FileNames[1].ID);
    EXPECT_EQ(senddata[5], 16383) << "left";
    EXPECT_EQ(senddata[6], 16383) << "right";
    EXPECT_EQ(senddata[7], 941) << "pitch";
    for (int update = 0; update < 19; update++)
        UpdateGameSfx();
    GameSfx(1, nullptr);
    EXPECT_EQ(senddata[0], 1) << "one update of the hold-off left";
    UpdateGameSfx();
    GameSfx(1, nullptr);
    EXPECT_EQ(senddata[0], 2) << "20 updates later";
    ResetGameSfx();
    GameSfx(1, nullptr);
    EXPECT_EQ(senddata[0], 3) << "after a reset";
}

TEST_F(Sfx, RowsWithoutHoldOffPlayEveryTime)
{
    PLAYERCOUNT = 1; // the pad's rumble goes to the player; the sound plays the same
    GameSfx(0, nullptr);
    GameSfx(0, nullptr);
    EXPECT_EQ(senddata[0], 2);
    EXPECT_EQ(SfxTab[0].wait, 0);
}

TEST_F(Sfx, RowsPastTheTablePlayNothing)
{
    // The table ends at row 79, so 80 is the first number past it.
    for (int row : {-1, 80, 1000}) {
        GameSfx(row, nullptr);
        EXPECT_EQ(senddata[0], 0) << row;
    }
}

TEST_F(Sfx, APlacedSoundFadesWithDistanceFromTheCamera)
{
    KHVEC near = {0, 0, 1}, far = {0, 0, 100000};
    GameSfx(2, &far);
    EXPECT_EQ(senddata[0], 0) << "beyond the end-fade distance";
    // A trigger too far away to be heard must not start the hold-off, or it could silence a near
    // one that follows.
    EXPECT_EQ(SfxTab[2].wait, 0);
    GameSfx(2, &near);
    EXPECT_EQ(senddata[0], 1);
}

static const ParticleType spark = {3, 0.5f, 0.25f, {0, 0, 1, 1}, 0, nullptr};

// Each call has to cope with a null pool, including closing it twice.
TEST(Particles, WithoutAPoolNothingIsAddedOrClosed)
{
    CloseParticles();
    KHVEC zero = {};
    EXPECT_EQ(AddParticle(&zero, &zero, &zero, 0, 0, 1, &spark), nullptr);
    CloseParticles();
    EXPECT_EQ(particle_pool, nullptr);
    EXPECT_EQ(DestroyParticlesByHandle(1), 0);
    ProcessParticles();
    DrawParticles();
}

TEST(Particles, MoveSpinAndLiveTheirTypesLife)
{
    InitParticles(2);
    ASSERT_NE(particle_pool, nullptr);
    KHVEC pos = {1, 2, 3}, vel = {1, 0, 0}, acc = {0, -1, 0};
    // The angle is chosen to overflow: 0xFFF0 + 0x20 wraps to 0x10 in 16 bits.
    Particle *p = AddParticle(&pos, &vel, &acc, 0xFFF0, 0x20, 7, &spark);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->life, 3);
    EXPECT_EQ(p->handle, 7);
    ASSERT_NE(AddParticle(&pos, &vel, &acc, 0, 0, 8, &spark), nullptr);
    EXPECT_EQ(AddParticle(&pos, &vel, &acc, 0, 0, 9, &spark), nullptr) << "the pool is full";
    ProcessParticles();
    // Velocity changes before position: y speed goes from 0 to -1 first, and then y goes from 2 to
    // 1. Moving first would leave y at 2.
    EXPECT_EQ(p->vel.y, -1.0f);
    EXPECT_EQ(p->pos.x, 2.0f);
    EXPECT_EQ(p->pos.y, 1.0f);
    EXPECT_EQ(p->angle, 0x10);
    EXPECT_EQ(p->life, 2);
    EXPECT_EQ(DestroyParticlesByHandle(8), 1);
    // The life of 3 is down to 2, so these two updates end it. After them p must not be read, as
    // its entry is back in the pool.
    ProcessParticles();
    ProcessParticles();
    EXPECT_EQ(KhLstGetNext(particle_pool, nullptr), nullptr) << "freed at the end of its life";
    CloseParticles();
    EXPECT_EQ(particle_pool, nullptr);
}

CONSOLE_TEST(Particles, DrawAsFaceOnSpritesInTheirTypesMaterialWithScratchGivenBack)
{
    InFreshProcess([] {
        StartDrawing();
        KHMTL *mtl = KhMtlCreate(1);
        KhMtlUpdate(mtl);
        const ParticleType puff = {10, 0.5f, 0.5f, {0, 0, 1, 1}, 0, mtl};
        InitParticles(4);
        KHVEC ahead = {0, 0, 10}, zero = {};
        AddParticle(&ahead, &zero, &zero, 0x4000, 0, 1, &puff);
        // Taken just before drawing, so any scratch memory that DrawParticles keeps shows as a
        // difference.
        unsigned int scratch = ps2_scratch_free;
        DrawParticles();
        EXPECT_EQ(ps2_scratch_free, scratch);
        EXPECT_FALSE(StreamTags(&mtl->rstream).empty()) << "a sprite in the type's material";
        CloseParticles();
    });
}
