// The effect runtime: emitters on the instance wheel, bursts into shared
// instances, sets recycled through their chunk controls, and the limits.
#include "gamelib/debris/tests/debristest.h"

#include <climits>

// Drives the effect runtime through whole updates and reads the outcome straight from its global
// pools. Each test starts the effects, defines types from slot 2 up as edited copies of the
// template, starts emitters or bursts, and advances time with Steps. It then compares counters,
// wheel links, chunk controls and render entries. Tests with a table of cases call SetupDebris for
// each row, which empties the pools while the defined types stay usable. The helper here passes in
// a handle of -1, so a new instance is taken; a live handle would restart the one it names.
static int Emitter(int type, float x = 0)
{
    int handle = -1;
    AddDebrisEffect(&handle, type, x, 0, 0);
    return handle;
}

CONSOLE_TEST(DebrisRuntime, AFiniteEmitterEmitsForItsOnTimeFreesItselfAndItsParticlesLiveOut)
{
    InFreshProcess([] {
        StartEffects();
        // The rest comes from the template: one particle per update, room for 100, no off time.
        // One shot is therefore five updates.
        int type = DefineType(2, [](EffectType &t) { t.on_time = 5; });
        int handle = -1;
        AddFiniteShotDebrisEffect(&handle, type, &khvec_zero, 1);
        DebrisKey *key = &debkeydata[handle];
        for (int update = 1; update <= 5; update++) {
            Steps(1);
            // The fifth update emits and also frees the instance, so the count is readable only
            // after the first four.
            if (update < 5) {
                ASSERT_EQ(key->next_particle, update) << "update " << update;
            }
        }
        EXPECT_EQ(key->type, 0) << "freed after its last shot";
        EXPECT_EQ(WheelLinks(key), 0);
        EXPECT_EQ(freedebkeyptr, 0);
        ASSERT_EQ(freedebchkptr, 4) << "100 particles: 4 sets, still drawing";
        ASSERT_EQ(EntriesInUse(), 1);
        EXPECT_EQ(ParticleChunkRenderStack[0].owner, nullptr) << "drawn with the copies";
        // The last particle is written in update 5 and lives 60 frames, so the entry is still
        // there after update 64 and gone after 65.
        Steps(59);
        EXPECT_EQ(EntriesInUse(), 1) << "life x 60 frames after the last write";
        Steps(1);
        EXPECT_EQ(EntriesInUse(), 0);
        // Once undrawn, the sets stay out of the pool for updates 66 to 68 and return in update
        // 69.
        Steps(3);
        EXPECT_EQ(freedebchkptr, 4) << "still read by the frame on screen";
        Steps(1);
        EXPECT_EQ(freedebchkptr, 0);
        EXPECT_EQ(freechunkcontrolsptr, 0);
    });
}

CONSOLE_TEST(DebrisRuntime, FixedPeriodEmittersStartAtTheirPhase)
{
    InFreshProcess([] {
        StartEffects();
        // The period is 10 + 20 = 30 updates. At frame 7 the next start is 30 - 7 = 23 updates
        // away; with phase 5 at frame 37 it is 30 - (37 - 5) % 30 = 28.
        int type = DefineType(2, [](EffectType &t) { t.on_time = 10, t.off_time = 20; });
        const struct {
            const char *what;
            int frames, phase; // phase -1: as started
            int sleep, first_emission;
        } cases[] = {
            {"started at 7", 7, -1, 23, 24},
            {"started at 0", 30, -1, 0, 1},
            {"phase 5 at 7", 37, 5, 28, 29},
            {"phase 5 at 5", 35, 5, 0, 1},
            {"a phase beyond the period counts as 0", 7, -40, 0, 1},
            {"the lowest phase counts as 0", 7, INT_MIN, 0, 1},
        };
        for (const auto &c : cases) {
            SetupDebris();
            // Has to precede the start, because the first sleep is worked out from the frame count
            // when the emitter is added.
            globalframes = c.frames;
            int handle = Emitter(type);
            // Rows with -1 check the sleep AddDebrisEffect itself set, without a later
            // DebrisStartOffset replacing it.
            if (c.phase != -1)
                DebrisStartOffset(handle, c.phase);
            EXPECT_EQ(debkeydata[handle].sleep, c.sleep) << c.what;
            // Runs just the sleeping updates, so the single step that follows must be the one that
            // emits.
            Steps(c.first_emission - 1);
            EXPECT_EQ(debkeydata[handle].next_particle, 0) << c.what;
            Steps(1);
            EXPECT_EQ(debkeydata[handle].next_particle, 1) << c.what;
        }
        SetupDebris();
        effecttypes[type].time_offset = -40;
        globalframes = 7;
        EXPECT_EQ(debkeydata[Emitter(type)].sleep, 0) << "a negative time offset beyond the period";
        SetupDebris();
        int handle = Emitter(type);
        DebrisStartOffset(handle, INT_MAX);
        EXPECT_EQ(debkeydata[handle].sleep, SHRT_MAX) << "the highest phase sleeps as long as a sleep can";
    });
}

CONSOLE_TEST(DebrisRuntime, LeavingTheCutRadiusReleasesTheSetsAndComingBackTakesFreshOnes)
{
    InFreshProcess([] {
        StartEffects();
        // 64 particles fill exactly two sets of 32.
        int type = DefineType(2, [](EffectType &t) { t.max_particles = 64; });
        KHVEC camera = {0, 0, 0};
        // The runtime holds on to the address, so the later writes to camera.x move the camera
        // without registering it again.
        DebrisRegisterCutoffCameraVec(&camera);
        int handle = Emitter(type, 10);
        DebrisKey *key = &debkeydata[handle];
        Steps(1);
        ASSERT_EQ(key->chunk_count, 2);
        // Kept aside because the instance gives up its sets on leaving, and the released chain can
        // then be found only by its first set.
        KHDMAPTLSET *first = key->chunks[0];
        // The emitter at x = 10 is now 90 away, beyond the template's cut radius of 25.
        camera.x = 100;
        Steps(1);
        EXPECT_EQ(key->chunk_count, 0);
        RenderEntry *released = EntryStartingWith(first);
        ASSERT_NE(released, nullptr);
        EXPECT_EQ(released->owner, nullptr);
        EXPECT_EQ(released->position.x, 10.0f) << "drawn where the emitter was";
        EXPECT_EQ(ControlOf(first)->state, 0);
        camera.x = 0;
        Steps(1);
        EXPECT_EQ(key->chunk_count, 2);
        // Two old sets and two new ones are out at the same time.
        EXPECT_EQ(freedebchkptr, 4) << "the released sets are still living out";
        EXPECT_EQ(EntryStartingWith(key->chunks[0])->owner, key);
        // Looks in the second set because emission at one particle an update has not got past the
        // first, so the value can only come from taking the set.
        EXPECT_EQ(key->chunks[1]->slot[5].data[7], 32768.0f) << "new sets start dead";
    });
}

CONSOLE_TEST(DebrisRuntime, BurstsGrowTheSharedInstanceBySets)
{
    InFreshProcess([] {
        StartEffects();
        int type = DefineType(2, [](EffectType &) {});
        KHVEC at = {1, 2, 3};
        // A count of 0 must not even create the shared instance, so shared_key keeps its -1.
        AddVariableShotDebrisEffect(type, &at, 0, 0, 0);
        EXPECT_EQ(effecttypes[type].shared_key, -1) << "a burst of no particle does nothing";
        AddVariableShotDebrisEffect(type, &at, 40, 0, 0);
        int shared = effecttypes[type].shared_key;
        ASSERT_NE(shared, -1);
        DebrisKey *key = &debkeydata[shared];
        EXPECT_EQ(key->chunk_count, 2);
        // 40 particles need two sets and 70 need three, so the second burst adds one. The capacity
        // counts the 70 particles asked for, not the 96 that fit.
        AddVariableShotDebrisEffect(type, &at, 30, 0, 0);
        EXPECT_EQ(key->chunk_count, 3);
        EXPECT_EQ(key->capacity, 70);
        EXPECT_EQ(key->next_particle, 70);
        EXPECT_EQ(key->type, 0) << "never found by type";
        EXPECT_EQ(key->chunks[0]->slot[0].data[0], 1.0f) << "relative to the burst position";
        // All three sets hang in one chain, so the growing instance still takes a single render
        // entry.
        EXPECT_EQ(EntriesInUse(), 1);
        for (int i = 0; i < 3; i++)
            EXPECT_EQ(ControlOf(key->chunks[i])->state, 1) << i;
        // Bursts write their particles at once, so the shared instance needs no visits from the
        // wheel.
        EXPECT_EQ(WheelLinks(key), 0);
    });
}

// A burst set: its control through states 1, 2, 3 and back to the pool.
CONSOLE_TEST(DebrisRuntime, BurstSetsExpireDetachAndReturnToThePool)
{
    InFreshProcess([] {
        StartEffects();
        int type = DefineType(2, [](EffectType &t) { t.life = 0.1f; }); // 6 frames
        AddVariableShotDebrisEffect(type, &khvec_zero, 10, 0, 0);
        DebrisKey *key = &debkeydata[effecttypes[type].shared_key];
        // Saved now, since the instance drops the set in update 7 while the control lives on until
        // update 15.
        KHDMAPTLSET *set = key->chunks[0];
        // State 1 lasts through the 6 frames of life. Update 7 detaches the set and gives up its
        // entry, state 3 follows four updates later, and the pool gets the set back after another
        // four.
        const struct {
            int after;
            int state; // -1: returned
            int sets_owned, sets_out, entries;
        } steps[] = {
            {6, 1, 1, 1, 1}, {7, 2, 0, 1, 0}, {10, 2, 0, 1, 0}, {11, 3, 0, 1, 0}, {14, 3, 0, 1, 0}, {15, -1, 0, 0, 0},
        };
        int done = 0;
        for (const auto &s : steps) {
            // The table counts updates from the burst, so only the difference to the previous row
            // is run.
            Steps(s.after - done);
            done = s.after;
            ChunkControl *control = ControlOf(set);
            EXPECT_EQ(control ? control->state : -1, s.state) << "after " << s.after;
            EXPECT_EQ(key->chunk_count, s.sets_owned) << "after " << s.after;
            EXPECT_EQ(freedebchkptr, s.sets_out) << "after " << s.after;
            EXPECT_EQ(EntriesInUse(), s.entries) << "after " << s.after;
        }
        // Bits 28 to 30 of a DMA tag hold its ID.
        EXPECT_EQ(set->tag[0] >> 28 & 7, 6u) << "its chain ends after it (RET)";
        EXPECT_EQ(freechunkcontrolsptr, 0);
    });
}

CONSOLE_TEST(DebrisRuntime, EmittersFollowTheirObjectSwitch)
{
    InFreshProcess([] {
        StartEffects();
        int type = DefineType(2, [](EffectType &) {});
        const struct {
            const char *what;
            int id;
            unsigned char value;
            bool emits;
        } cases[] = {
            {"switch 5 off", 5, 0, false},
            {"switch 5 on", 5, 1, true},
            {"an id past the switches counts as none", 200, 0, true},
            {"a negative id counts as none", -7, 0, true},
        };
        for (const auto &c : cases) {
            SetupDebris();
            memset(object_switches, 0, sizeof object_switches);
            int handle = Emitter(type);
            DebrisSetTrigger(handle, 1, c.id, 0.5f);
            // The table holds ids outside the switch array on purpose, and writing through those
            // would go out of bounds.
            if (c.id >= 0 && c.id < DEB_SWITCHES)
                object_switches[c.id] = c.value;
            Steps(1);
            // An emitter takes its sets when it first runs, so owning one shows that the switch
            // let it through.
            EXPECT_EQ(debkeydata[handle].chunk_count > 0, c.emits) << c.what;
            EXPECT_EQ(debkeydata[handle].switch_id, c.id >= 0 && c.id < DEB_SWITCHES ? c.id : -1) << c.what;
        }
    });
}

CONSOLE_TEST(DebrisRuntime, CollisionSpheresAgeToTheirLifeWithinTheStepTolerance)
{
    InFreshProcess([] {
        StartEffects();
        int type = DefineType(2, [](EffectType &t) {
            t.num_spheres = 1;
            t.life = 0.5f;
            t.emit_velocity = 3.0f;
        });
        int handle = Emitter(type);
        DebrisKey *key = &debkeydata[handle];
        Steps(1);
        ASSERT_EQ(key->spheres[0].age, 0.0f) << "launched";
        EXPECT_EQ(key->spheres[0].velocity.y, 3.0f);
        // Stops the launches but leaves the instance on the wheel, so the sphere goes on ageing.
        DebrisOff(&handle); // no more launches
        // 30 x 1/60 adds up to the life of 0.5, which still counts as alive. Step 31 passes it by
        // 1/60, well over the tolerance.
        Steps(30);
        EXPECT_NE(key->spheres[0].age, -1.0f) << "30 steps of 1/60 reach the life of 0.5";
        Steps(1);
        EXPECT_EQ(key->spheres[0].age, -1.0f) << "past it: idle";
    });
}

CONSOLE_TEST(DebrisRuntime, AFiniteEmitterWithSpheresIsNeverVisitedAfterItsLastShot)
{
    InFreshProcess([] {
        StartEffects();
        int type = DefineType(2, [](EffectType &t) { t.num_spheres = 2; });
        int handle = -1;
        AddFiniteShotDebrisEffect(&handle, type, &khvec_zero, 1);
        DebrisKey *key = &debkeydata[handle];
        Steps(1);
        EXPECT_EQ(key->type, 0);
        EXPECT_EQ(WheelLinks(key), 0);
        // Unlike an emitter stopped with DebrisOff, this one has left the wheel, so ten more
        // updates leave the age at 0.
        Steps(10);
        EXPECT_EQ(key->spheres[0].age, 0.0f) << "nothing aged it since";
    });
}

CONSOLE_TEST(DebrisRuntime, EmittersHoldAtMost192SetsAndBurstsStayBelow128)
{
    InFreshProcess([] {
        StartEffects();
        // 4096 particles are 128 sets, as many as one instance may hold.
        int big = DefineType(2, [](EffectType &t) { t.max_particles = 4096; });
        int burst = DefineType(3, [](EffectType &) {});
        // Whichever is visited first gets its 128 sets; the other would bring the total to 256.
        int first = Emitter(big), second = Emitter(big);
        Steps(1);
        EXPECT_EQ(debkeydata[first].chunk_count, 128);
        EXPECT_EQ(debkeydata[second].chunk_count, 0) << "128 more would pass 192";
        // 128 + 64 reaches 192 and is granted, while 65 sets would make 193 and get -1. The result
        // is the number of particles granted.
        EXPECT_EQ(DebReAlloc(&debkeydata[second], 64 * 32), 64 * 32) << "exactly 192";
        EXPECT_EQ(DebReAlloc(&debkeydata[second], 65 * 32), -1);
        EXPECT_EQ(DebReAlloc(&debkeydata[second], 0), 0);
        // 5000 particles would need 157 sets, so the request is cut to 128 x 32 = 4096 instead of
        // refused.
        EXPECT_EQ(DebReAlloc(&debkeydata[first], 5000), 4096) << "an instance holds at most 128 sets";

        SetupDebris();
        AddVariableShotDebrisEffect(burst, &khvec_zero, 125 * 32, 0, 0);
        EXPECT_EQ(freedebchkptr, 125);
        int other = DefineType(4, [](EffectType &) {});
        // 100 particles need 4 sets and 125 + 4 = 129. The burst is dropped whole, not shortened
        // to what would fit.
        AddVariableShotDebrisEffect(other, &khvec_zero, 100, 0, 0);
        EXPECT_EQ(freedebchkptr, 125) << "129 sets would be in use: dropped";
        // Two sets bring the count to 127, the most bursts can reach; even one particle more would
        // need the 128th.
        AddVariableShotDebrisEffect(other, &khvec_zero, 64, 0, 0);
        EXPECT_EQ(freedebchkptr, 127);
        AddVariableShotDebrisEffect(other, &khvec_zero, 1, 0, 0);
        EXPECT_EQ(freedebchkptr, 127) << "a 128th set is never handed to a burst";
    });
}

CONSOLE_TEST(DebrisRuntime, AChainWithoutAFreeRenderEntryLivesUndrawn)
{
    InFreshProcess([] {
        StartEffects();
        int type = DefineType(2, [](EffectType &) {});
        // A non-null first set marks an entry as taken, so none is left. The pool's last set is
        // used because it must differ from the emitter's own first set, or the search below would
        // find it.
        for (RenderEntry &entry : ParticleChunkRenderStack)
            entry.first = freedebchunks[DEB_CHUNKS - 1];
        int handle = Emitter(type);
        Steps(3);
        EXPECT_EQ(debkeydata[handle].next_particle, 3);
        EXPECT_EQ(EntryStartingWith(debkeydata[handle].chunks[0]), nullptr);
        DebrisDraw(); // entries without a type are passed over
    });
}

CONSOLE_TEST(DebrisRuntime, AHandleStartedTwiceIsLinkedOnceAndFreedOnce)
{
    InFreshProcess([] {
        StartEffects();
        int type = DefineType(2, [](EffectType &t) { t.on_time = 3, t.off_time = 40; });
        int handle = Emitter(type);
        Steps(5);
        // The handle is still live, so the same instance is restarted. A second link would have it
        // visited twice in one turn of the wheel.
        AddDebrisEffect(&handle, type, 1, 2, 3);
        EXPECT_EQ(WheelLinks(&debkeydata[handle]), 1);
        EXPECT_EQ(debkeydata[handle].position.z, 3.0f);
        // DebFree resets only the handle it is given, so this copy goes on naming the freed
        // instance.
        int copy = handle;
        DebFree(&handle);
        EXPECT_EQ(handle, -1);
        EXPECT_EQ(freedebkeyptr, 0);
        DebFree(&copy);
        EXPECT_EQ(freedebkeyptr, 0) << "a stale handle frees nothing";
        // Had the stale handle put its index back a second time, these two emitters would share
        // one instance.
        int next = Emitter(type), after = Emitter(type);
        EXPECT_NE(next, after);
    });
}

CONSOLE_TEST(DebrisRuntime, ARecycledInstanceForgetsItsLastShotsAndSwitch)
{
    InFreshProcess([] {
        StartEffects();
        int type = DefineType(2, [](EffectType &) {});
        int handle = -1;
        AddFiniteShotDebrisEffect(&handle, type, &khvec_zero, 3);
        DebrisSetTrigger(handle, 1, 5, 0.0f);
        int index = handle;
        DebFree(&handle);
        handle = Emitter(type);
        // The checks below mean something only if the pool hands out the instance freed last, with
        // its old three shots and switch 5.
        ASSERT_EQ(handle, index);
        EXPECT_EQ(debkeydata[handle].shots_left, 0);
        EXPECT_EQ(debkeydata[handle].switch_id, -1);
    });
}
