// Placed-emitter and effect-table upkeep.
#include "gamelib/debris/tests/debristest.h"
#include "gamelib/edptl/edptl.h"

#include "edtools/edmain/edmain.h"

#include <climits>
#include <cmath>
#include <vector>

// A used slot at x whose instance runs type `type`.
static void PlaceRunning(int slot, int type, float x)
{
    PlacedEmitter &e = edpp_ptls[slot];
    // The key starts at -1, the mark of a free slot, and AddDebrisEffect gets its address. The
    // tests then use the key as an index into debkeydata to look at the running instance.
    e = {};
    e.position = {x, 0, 0};
    e.key = -1;
    e.type = type;
    snprintf(e.effect_name, DEB_NAME_BYTES, "%s", effecttypes[type].name);
    AddDebrisEffect(&e.key, type, x, 0, 0);
}

CONSOLE_TEST(EffectUpkeep, ResetForgetsTheSlotsWhileDestroyStopsTheirInstances)
{
    InFreshProcess([] {
        StartEffects();
        ParticleReset();
        int type = DefineType(2, [](EffectType &) {});
        PlaceRunning(0, type, 1);
        PlaceRunning(4, type, 2);
        // Kept in a local because the reset sets the slot's key back to -1; after that nothing in
        // the slot leads to this instance.
        int first = edpp_ptls[0].key;
        // Set off zero by hand, so that the check for 0 after the reset can fail.
        edpp_nextalloc = 5;
        ParticleReset();
        EXPECT_EQ(edpp_ptls[0].key, -1);
        EXPECT_EQ(edpp_nextalloc, 0);
        EXPECT_EQ(debkeydata[first].type, type) << "still running";

        // Slot 0 now runs a third instance. The two started before the reset still run, but no
        // slot holds their keys.
        PlaceRunning(0, type, 1);
        Steps(1);
        int sets = freedebchkptr;
        edpp_nextalloc = 5;
        edppDestroyAllParticles();
        EXPECT_EQ(edpp_ptls[0].key, -1);
        EXPECT_EQ(debkeydata[first].type, type) << "forgotten by the reset, so not stopped";
        // Three instances were started and only the one still held by a slot was stopped, so two
        // keys stay taken.
        EXPECT_EQ(freedebkeyptr, 2);
        // Unlike ParticleReset, which puts the next slot back to 0, destroying the particles
        // leaves it where it was.
        EXPECT_EQ(edpp_nextalloc, 5);
        EXPECT_EQ(freedebchkptr, sets - 4) << "the stopped instance's sets back at once";
    });
}

CONSOLE_TEST(EffectUpkeep, DestroyingTheEffectsEmptiesOnlyTheTable)
{
    InFreshProcess([] {
        StartEffects();
        DefineType(2, [](EffectType &t) { strcpy(t.name, "kept"); });
        edppDestroyAllEffects();
        // Entry 0, the template, survives and is the one type still counted.
        EXPECT_EQ(effect_types_used, 1);
        EXPECT_EQ(debtab[0], &effecttypes[0]);
        EXPECT_EQ(debtab[1], nullptr);
        EXPECT_EQ(debtab[2], nullptr);
        // The type's storage is not wiped, only its table entry. The failed lookup below shows
        // that names are found through debtab, not by scanning effecttypes.
        EXPECT_STREQ(effecttypes[2].name, "kept");
        EXPECT_EQ(LookupDebrisEffect("kept"), -1);
    });
}

CONSOLE_TEST(EffectUpkeep, TheNearestEmitterIsStrictlyWithinTheLimitLowestSlotFirst)
{
    InFreshProcess([] {
        StartEffects();
        ParticleReset();
        // A limit of -1 means none. In the last two columns, -1 stands for no emitter: the first
        // is the highlight before the search, the second the one expected after it.
        const struct {
            const char *what;
            float limit;
            std::vector<float> xs; // used slots from 0; NaN: a free slot
            int highlighted, nearest;
        } cases[] = {
            {"exactly at the limit", 1.0f, {1.0f}, -1, -1},
            {"inside it", 1.0f, {0.5f}, -1, 0},
            {"no limit", -1.0f, {50.0f, 30.0f}, -1, 1},
            {"equal distances", -1.0f, {2.0f, -2.0f}, -1, 0},
            {"free slots passed over", -1.0f, {NAN, 3.0f}, -1, 1},
            {"a highlight on the cursor stays", -1.0f, {1.0f, 0.0f, 0.0f}, 2, 2},
            {"a highlight elsewhere is searched again", -1.0f, {1.0f, 0.0f, 0.5f}, 2, 1},
            {"a highlight on a free slot counts as none", -1.0f, {NAN, 4.0f}, 0, 1},
        };
        for (const auto &c : cases) {
            ParticleReset();
            for (size_t i = 0; i < c.xs.size(); i++)
                if (!std::isnan(c.xs[i])) {
                    // No instance runs behind these keys. Any value other than -1 makes the slot
                    // count as used, which is enough for the search.
                    edpp_ptls[i].key = (int)i;
                    edpp_ptls[i].position = {c.xs[i], 0, 0};
                } else {
                    // A free slot is put right on the cursor, at distance 0, so it would win at
                    // once if the search did not pass it over.
                    edpp_ptls[i].position = {0, 0, 0};
                }
            edpp_cam_pos = {0, 0, 0};
            // The old highlight is an input as well as the result. With slots 1 and 2 both on the
            // cursor, a highlight on 2 stays there although 1 is lower; with slot 2 moved to 0.5,
            // slot 1 wins.
            edpp_nearest = c.highlighted;
            edppDetermineNearest(c.limit);
            EXPECT_EQ(edpp_nearest, c.nearest) << c.what;
        }
    });
}

CONSOLE_TEST(EffectUpkeep, BudgetsCountTheParticlesOfOneLife)
{
    InFreshProcess([] {
        StartEffects();
        // A life of 1 is 60 frames. On 10, off 5 makes four cycles of 15 frames, and a rate of -3
        // emits on frames 0, 3, 6 and 9 of each window: 16. With random on time, 30 frames hold
        // five cycles of (2 + 1) + 3 frames, 3 particles each: 15. In the last case 6e8 frames /
        // 32768 is 18310.5, so the started cycle counts too: 18311. The result stays between 1 and
        // SHRT_MAX.
        const struct {
            const char *what;
            float life;
            short gen_rate, on_time, rand_on_time, off_time;
            short budget;
        } cases[] = {
            {"one in three, on 10 off 5", 1.0f, -3, 10, 0, 5, 16},
            {"two a frame, always on", 1.0f, 2, 1, 0, 0, 120},
            {"no rate", 1.0f, 0, 1, 0, 0, 1},
            {"no life", 0.0f, 5, 1, 0, 0, 1},
            {"random on time counts in full", 0.5f, 1, 2, 1, 3, 15},
            {"a window below zero never closes", 1.0f, 1, -2, 0, 5, 60},
            {"an off time below zero never reopens the window", 10.0f, 1, 5, 0, -1, 5},
            {"no window", 1.0f, 1, 0, 0, 5, 1},
            {"a life below zero", -1.0f, 5, 1, 0, 0, 1},
            {"more than a budget holds", 1000.0f, 1, 1, 0, 0, SHRT_MAX},
            {"a life of years at full rate", 1e9f, SHRT_MAX, 1, 0, 0, SHRT_MAX},
            {"a life of years, one frame in 32768 emitting", 1e7f, -1, 1, 0, 32767, 18311},
        };
        for (const auto &c : cases) {
            // A copy of the template, so fields the case does not set keep usable values and the
            // table itself stays unchanged for the next case.
            EffectType t = effecttypes[0];
            t.life = c.life, t.gen_rate = c.gen_rate, t.on_time = c.on_time;
            t.rand_on_time = c.rand_on_time, t.off_time = c.off_time;
            UpdateTotalPtls(&t);
            EXPECT_EQ(t.max_particles, c.budget) << c.what;
        }
    });
}

CONSOLE_TEST(EffectUpkeep, ABudgetResizesThePlacedInstancesOfItsType)
{
    InFreshProcess([] {
        StartEffects();
        ParticleReset();
        // The budgets are chosen around the chunk size: 32 particles fit one chunk, while 120 need
        // four, since three would hold only 96.
        int type = DefineType(2, [](EffectType &t) { t.max_particles = 32; });
        PlaceRunning(0, type, 0);
        Steps(1);
        DebrisKey *key = &debkeydata[edpp_ptls[0].key];
        ASSERT_EQ(key->chunk_count, 1);
        effecttypes[type].gen_rate = 2;
        // No step runs between this call and the checks, so the placed instance is resized within
        // the call, through the same key.
        UpdateTotalPtls(&effecttypes[type]);
        EXPECT_EQ(effecttypes[type].max_particles, 120);
        EXPECT_EQ(key->chunk_count, 4);
    });
}

CONSOLE_TEST(EffectUpkeep, TidyingMovesTypesDownAndTheirEmittersFollow)
{
    InFreshProcess([] {
        StartEffects();
        ParticleReset();
        DefineType(1, [](EffectType &t) { strcpy(t.name, "one"); });
        int three = DefineType(3, [](EffectType &t) { strcpy(t.name, "three"); });
        // Types 0, 1 and 3 are in use, which leaves a hole at 2 for the tidying to close.
        effect_types_used = 3;
        PlaceRunning(0, three, 0);
        Steps(1);
        int other = -1;
        AddDebrisEffect(&other, three, 0, 0, 0); // no placed emitter of its own
        TidyAllEffects();
        EXPECT_EQ(debtab[2], &effecttypes[2]);
        EXPECT_EQ(debtab[3], nullptr);
        EXPECT_STREQ(effecttypes[2].name, "three");
        EXPECT_STREQ(effecttypes[3].name, "null") << "the template copied over";
        EXPECT_EQ(edpp_ptls[0].type, 2);
        EXPECT_EQ(debkeydata[edpp_ptls[0].key].type, 2);
        EXPECT_EQ(debkeydata[other].type, 3) << "instances of no placed emitter keep their index";
        // Live particle entries point at their type instead of holding an index, so they have to
        // be redirected as well when the type moves.
        EXPECT_EQ(EntryStartingWith(debkeydata[edpp_ptls[0].key].chunks[0])->type, &effecttypes[2]);
        EXPECT_EQ(LookupDebrisEffect("three"), 2);
    });
}

TEST(EffectUpkeep, ThePlayerPositionGoesToTheEditorShell)
{
    KHVEC player = {1, 2, 3};
    // Needs a process in which no position has been registered yet.
    EXPECT_EQ(edmainQueryLocVec(), nullptr);
    edppRegisterPointerToGameCharLocation(&player);
    // The shell hands back the very address it was given, not a copy, so it sees later moves of
    // the player.
    EXPECT_EQ(edmainQueryLocVec(), &player);
}
