// Effect files of every version, merges, saves, damaged files and the
// memory-card record reader.
#include "gamelib/debris/tests/debristest.h"
#include "gamelib/edptl/tests/effectwriter.h"

#include "host/hostmc.h"
#include "khcore/tests/filetest.h"
#include "khps2/ps2mc.h"

#include <cfloat>
#include <climits>
#include <filesystem>
#include <fstream>

// Builds effect files byte by byte for versions 1 to 10, loads, merges and saves them, and checks
// the type table and the placed emitters afterwards. Samples and Placed make the input, and
// EffectFileBytes and EmitterSection turn it into file bytes. AsLoaded works out what a record of
// a given version should become, and ExpectSameRecord compares the two. Slot 0 of the table is the
// template, so loaded types start at slot 1 and effect_types_used is one more than their number.
// The tables are globals, so each test calls StartFiles in InFreshProcess.
static std::vector<EffectType> Samples(int n, int first_seed = 1)
{
    std::vector<EffectType> types;
    // Name and seed count up together: Samples(3, 10) gives fx10, fx11 and fx12, so a name tells
    // which record landed in a slot.
    for (int i = 0; i < n; i++) {
        std::string name = "fx" + std::to_string(first_seed + i);
        types.push_back(SampleType(name.c_str(), first_seed + i));
    }
    return types;
}

// What a record of `version` loads as over a slot that held `before`.
static EffectType AsLoaded(EffectType t, int version, const EffectType &before)
{
    // The radii are in the file from version 6 on: a version 5 record gets 0 and 25, a version 6
    // record keeps its own.
    if (version < 6)
        t.cut_on_radius = 0.0f, t.cut_off_radius = 25.0f;
    if (version < 10)
        t.draw_cut_off_radius = 0.0f;
    if (version < 3) {
        t.num_spheres = 0;
        // Before version 3 the collision envelope is not read, so the slot keeps what it held.
        // That is why the caller has to pass the slot's earlier content.
        memcpy(t.coll_grad, before.coll_grad, sizeof t.coll_grad);
    }
    // Loading recomputes the particle budget instead of keeping the stored one, so the expected
    // record must do the same.
    UpdateTotalPtls(&t);
    return t;
}

static void ExpectSameRecord(const EffectType &got, const EffectType &want, const std::string &what)
{
    // Both sides are written out as version 10 records and compared as bytes. What such a record
    // does not carry, like shared_key, needs a check of its own.
    EXPECT_EQ(EffectRecord(got, 10), EffectRecord(want, 10)) << what;
}

static PlacedEmitter Placed(const char *name, int type, float x)
{
    PlacedEmitter e = {};
    e.position = {x, 2, 3};
    e.type = type;
    // Any key but -1 marks the slot as used. The 7 must not survive a file: loaded emitters get
    // their slot number until they are started.
    e.key = 7;
    // Each rotation has a different value, so swapped fields would be noticed.
    e.grav_rot[0] = 100, e.grav_rot[1] = 200, e.emit_rot[0] = 300, e.emit_rot[1] = 400;
    e.start_phase = 3;
    // The copy stops one byte short of the field, and the cleared struct supplies the terminator.
    strncpy(e.effect_name, name, DEB_NAME_BYTES - 1);
    e.switch_type = 1, e.switch_id = 9, e.switch_value = 0.25f;
    return e;
}

static void StartFiles(void)
{
    StartEffects();
    ParticleReset();
}

CONSOLE_TEST(EffectFiles, Version10RoundTripsTypesAndPlacedEmitters)
{
    InFreshProcess([] {
        StartFiles();
        std::vector<EffectType> types = Samples(3);
        for (int i = 0; i < 3; i++) {
            effecttypes[i + 1] = types[i];
            // Saving with list 1 picks the types by this mark, so all three are written.
            effecttypes[i + 1].list = 1;
            debtab[i + 1] = &effecttypes[i + 1];
        }
        effect_types_used = 4;
        // The name is out of date on purpose: the save must write the name of type 2, fx2. The
        // second emitter sits in slot 3 and has to come back in slot 1.
        edpp_ptls[0] = Placed("old name", 2, 1);
        edpp_ptls[3] = Placed("fx3", 3, 4);
        ASSERT_EQ(edppSaveEffects("LEVEL.PTL", 1), 1);

        edppDestroyAllEffects();
        ParticleReset();
        // The slots are overwritten with the template, so old contents cannot pass for loaded
        // ones.
        for (int i = 1; i < 4; i++)
            effecttypes[i] = effecttypes[0];
        ASSERT_EQ(edppLoadEffects("LEVEL.PTL", 1), 1);
        EXPECT_EQ(effect_types_used, 4);
        for (int i = 0; i < 3; i++) {
            ExpectSameRecord(effecttypes[i + 1], AsLoaded(types[i], 10, types[i]), types[i].name);
            EXPECT_EQ(effecttypes[i + 1].list, 1);
            EXPECT_EQ(effecttypes[i + 1].shared_key, -1);
        }
        EXPECT_EQ(debtab[4], nullptr);
        EXPECT_STREQ(effecttypes[4].name, "null") << "the rest copy the template";

        // These are references, so first.key shows the real running key once the emitters are
        // restarted below.
        const PlacedEmitter &first = edpp_ptls[0], &second = edpp_ptls[1];
        EXPECT_STREQ(first.effect_name, "fx2") << "saved with its type's current name";
        EXPECT_EQ(first.type, 2);
        EXPECT_EQ(first.key, 0);
        EXPECT_EQ(first.position.x, 1.0f);
        EXPECT_EQ(first.grav_rot[1], 200);
        EXPECT_EQ(first.emit_rot[0], 300);
        EXPECT_EQ(first.start_phase, 3);
        EXPECT_EQ(first.switch_id, 9);
        EXPECT_EQ(first.switch_value, 0.25f);
        EXPECT_STREQ(second.effect_name, "fx3");
        EXPECT_EQ(second.key, 1);
        EXPECT_EQ(edpp_ptls[2].key, -1);

        edppRestartAllEffectsInLevel();
        ASSERT_NE(first.key, -1);
        const DebrisKey &key = debkeydata[first.key];
        EXPECT_EQ(key.type, 2);
        EXPECT_EQ(key.switch_id, 9);
        EXPECT_EQ(key.position.x, 1.0f);
        // Rebuilds the expected matrix from grav_rot, first 100 about Z and then 200 about Y. The
        // order matters because rotations do not commute, and the comparison is bit for bit.
        KHMTX draw;
        KhMtxSetIdentity(&draw);
        KhMtxRotateZ(&draw, 100);
        KhMtxRotateY(&draw, 200);
        EXPECT_EQ(memcmp(&key.draw_matrix, &draw, sizeof draw), 0);
    });
}

CONSOLE_TEST(EffectFiles, EveryOlderVersionLoadsByItsFieldRules)
{
    InFreshProcess([] {
        StartFiles();
        EffectType saved_slots[DEB_TYPES];
        // Old versions leave some fields of a slot untouched. Each pass therefore starts from this
        // same snapshot, which also serves as the earlier content for AsLoaded.
        memcpy(saved_slots, effecttypes, sizeof saved_slots);
        for (int version = 1; version <= 9; version++) {
            memcpy(effecttypes, saved_slots, sizeof saved_slots);
            SCOPED_TRACE("version " + std::to_string(version));
            std::vector<EffectType> types = Samples(2);
            std::vector<EffectType> records = types;
            EffectType file_template = SampleType("null", 0);
            // Files of versions 1 to 3 begin with the template record; from version 4 on the first
            // record is already a real type.
            if (version < 4)
                records.insert(records.begin(), file_template);
            // Version 1 always stores the whole table, so the rest is padded with templates. The
            // slots 0, 1, 2 passed to EffectFileBytes say which are in use, and the count must
            // come out as 3, not 64.
            if (version < 2)
                records.resize(DEB_TYPES, file_template);
            PlacedEmitter emitter = Placed("fx2", 2, 5);
            std::string file = EffectFileBytes(version, records, EmitterSection({emitter}, version), {0, 1, 2});
            PutHostFile("OLD.PTL", file);
            ASSERT_EQ(edppLoadEffects("OLD.PTL", 1), 1);

            EXPECT_EQ(effect_types_used, 3);
            EXPECT_NE(debtab[2], nullptr);
            EXPECT_EQ(debtab[3], nullptr);
            for (int i = 0; i < 2; i++)
                ExpectSameRecord(effecttypes[i + 1], AsLoaded(types[i], version, saved_slots[i + 1]), types[i].name);
            if (version < 4)
                ExpectSameRecord(effecttypes[0], AsLoaded(file_template, version, saved_slots[0]), "the template");

            const PlacedEmitter &e = edpp_ptls[0];
            EXPECT_EQ(e.key, 0);
            EXPECT_EQ(e.type, 2);
            EXPECT_STREQ(e.effect_name, "fx2");
            EXPECT_EQ(e.position.x, 5.0f);
            EXPECT_EQ(e.emit_rot[1], 400);
            // Each emitter field has its first version: grav_rot 7, start_phase 8, the switch
            // fields 9. Older files give zeros, but switch_id becomes -1, meaning no switch.
            // Version 8, for instance, loads 100, 3 and -1.
            EXPECT_EQ(e.grav_rot[0], version >= 7 ? 100 : 0);
            EXPECT_EQ(e.start_phase, version >= 8 ? 3 : 0);
            EXPECT_EQ(e.switch_type, version >= 9 ? 1 : 0);
            EXPECT_EQ(e.switch_id, version >= 9 ? 9 : -1);
            EXPECT_EQ(e.switch_value, version >= 9 ? 0.25f : 0.0f);
            EXPECT_EQ(edpp_ptls[1].key, -1);
        }
    });
}

CONSOLE_TEST(EffectFiles, MoreTypesThanTheTableFillItAndTheEmittersBehindStillLoad)
{
    InFreshProcess([] {
        StartFiles();
        // Only slots 1 to 63 are free, so fx1 to fx63 fit and seven are left over. The loader must
        // still step over those seven records to reach the emitters behind them.
        std::vector<EffectType> types = Samples(70);
        PutHostFile("MANY.PTL", EffectFileBytes(10, types, EmitterSection({Placed("fx5", 5, 1)}, 10)));
        ASSERT_EQ(edppLoadEffects("MANY.PTL", 1), 1);
        EXPECT_EQ(effect_types_used, 64);
        EXPECT_STREQ(effecttypes[63].name, "fx63");
        EXPECT_EQ(edpp_ptls[0].type, 5);
        EXPECT_EQ(edpp_ptls[0].key, 0);
    });
}

// A hostile life once made loading count its particles frame by frame for
// billions of frames, the count overflowing on the way.
CONSOLE_TEST(EffectFiles, TypesLivingForYearsLoadWithTheLargestBudget)
{
    InFreshProcess([] {
        StartFiles();
        std::vector<EffectType> types = Samples(2);
        // At 60 frames a second this life is 6e10 frames, too many for a 32-bit count. The budget
        // has to stop at SHRT_MAX, 32767.
        types[0].life = 1e9f, types[0].gen_rate = 20000, types[0].off_time = 0;
        types[1].life = FLT_MAX, types[1].gen_rate = -7, types[1].on_time = 3, types[1].rand_on_time = 0;
        types[1].off_time = 11;
        PutHostFile("YEARS.PTL", EffectFileBytes(10, types));
        ASSERT_EQ(edppLoadEffects("YEARS.PTL", 1), 1);
        EXPECT_EQ(effecttypes[1].max_particles, SHRT_MAX);
        EXPECT_EQ(effecttypes[2].max_particles, SHRT_MAX);
    });
}

CONSOLE_TEST(EffectFiles, EmittersWithUnknownTypesOrSwitchesAreNotFollowed)
{
    InFreshProcess([] {
        StartFiles();
        // Type 0 is the template, which no emitter may use, so the first emitter loads with type
        // -1. The second has a valid type and only a bad switch id, so it must still start.
        PlacedEmitter gone = Placed("gone", 0, 1), wild = Placed("fx1", 1, 2);
        wild.switch_id = 300;
        PutHostFile("LEVEL.PTL", EffectFileBytes(10, Samples(1), EmitterSection({gone, wild}, 10)));
        ASSERT_EQ(edppLoadEffects("LEVEL.PTL", 1), 1);
        EXPECT_EQ(edpp_ptls[0].type, -1);
        EXPECT_EQ(edpp_ptls[1].switch_id, -1) << "an id outside the switches counts as none";
        edppRestartAllEffectsInLevel();
        EXPECT_EQ(edpp_ptls[0].key, -1) << "not started: the slot is free";
        EXPECT_NE(edpp_ptls[1].key, -1);
        // Only one running key was taken, so the refused emitter did not use one up.
        EXPECT_EQ(freedebkeyptr, 1);
    });
}

CONSOLE_TEST(EffectFiles, TheGeneralListMergesBehindTheLevelTypes)
{
    InFreshProcess([] {
        StartFiles();
        std::vector<EffectType> level = Samples(2), general = Samples(3, 2); // fx2 in both
        PutHostFile("LEVEL.PTL", EffectFileBytes(10, level, EmitterSection({Placed("fx1", 1, 1)}, 10)));
        PutHostFile("GENERAL.PTL", EffectFileBytes(10, general, EmitterSection({Placed("fx4", 4, 9)}, 10)));
        ASSERT_EQ(edppLoadEffects("LEVEL.PTL", 1), 1);
        ASSERT_EQ(edppMergeEffects("GENERAL.PTL", 0), 1);
        // The template, two level types and three general ones. The general types take slots 3 to
        // 5, and fx2 is then in slots 2 and 3, where the lookup finds the lower one first.
        EXPECT_EQ(effect_types_used, 6);
        EXPECT_STREQ(effecttypes[3].name, "fx2");
        EXPECT_EQ(effecttypes[3].list, 0);
        EXPECT_EQ(effecttypes[1].list, 1);
        EXPECT_EQ(LookupDebrisEffect("fx2"), 2) << "the level's type hides the general one";
        EXPECT_EQ(LookupDebrisEffect("fx4"), 5);
        EXPECT_EQ(edpp_ptls[0].position.x, 1.0f) << "a merge reads no emitters";
        EXPECT_EQ(edpp_ptls[1].key, -1);

        // An old general file: its first record is its template.
        std::vector<EffectType> old = Samples(3, 10);
        PutHostFile("OLD.PTL", EffectFileBytes(3, old, "", {0, 1, 2}));
        ASSERT_EQ(edppMergeEffects("OLD.PTL", 0), 1);
        // The template fx10 is skipped, and fx11 and fx12 go into slots 6 and 7.
        EXPECT_EQ(effect_types_used, 8);
        EXPECT_STREQ(effecttypes[6].name, "fx11");
        EXPECT_EQ(debtab[8], nullptr);
        PutHostFile("V1.PTL", EffectFileBytes(1, std::vector<EffectType>(64, old[0]), "", {0}));
        EXPECT_EQ(edppMergeEffects("V1.PTL", 0), 0) << "a merge needs a counted file";
        EXPECT_EQ(effect_types_used, 8);
    });
}

CONSOLE_TEST(EffectFiles, SixtyThreeLevelTypesLeaveNoRoomForTheGeneralList)
{
    InFreshProcess([] {
        StartFiles();
        PutHostFile("LEVEL.PTL", EffectFileBytes(10, Samples(63), EmitterSection({}, 10)));
        PutHostFile("GENERAL.PTL", EffectFileBytes(10, Samples(4, 100)));
        ASSERT_EQ(edppLoadEffects("LEVEL.PTL", 1), 1);
        // The 63 level types and the template already fill all 64 slots. The merge still succeeds;
        // it just adds nothing.
        EXPECT_EQ(edppMergeEffects("GENERAL.PTL", 0), 1);
        EXPECT_EQ(effect_types_used, 64);
        EXPECT_EQ(LookupDebrisEffect("fx100"), -1);
    });
}

CONSOLE_TEST(EffectFiles, TheGeneralListIsSavedWithoutEmitters)
{
    InFreshProcess([] {
        StartFiles();
        std::vector<EffectType> types = Samples(3);
        for (int i = 0; i < 3; i++) {
            effecttypes[i + 1] = types[i];
            // Slot 2 belongs to the level list, slots 1 and 3 to the general one, so a general
            // save must skip the middle type.
            effecttypes[i + 1].list = (signed char)(i == 1 ? 1 : 0);
            debtab[i + 1] = &effecttypes[i + 1];
        }
        effect_types_used = 4;
        edpp_ptls[0] = Placed("fx1", 1, 1);
        ASSERT_EQ(edppSaveEffects("GENERAL.PTL", 0), 1);
        std::string bytes = HostFileBytes("GENERAL.PTL");
        EXPECT_EQ(bytes, EffectFileBytes(10, {effecttypes[1], effecttypes[3]}));
        // List 2 takes the types of both lists and, unlike the general save, the emitters as well.
        ASSERT_EQ(edppSaveEffects("ALL.PTL", 2), 1);
        EXPECT_EQ(HostFileBytes("ALL.PTL"), EffectFileBytes(10, {effecttypes[1], effecttypes[2], effecttypes[3]},
                                                           EmitterSection({edpp_ptls[0]}, 10)));
    });
}

CONSOLE_TEST(EffectFiles, DamagedOrOversizedFilesAreRefusedAndChangeNothing)
{
    InFreshProcess([] {
        StartFiles();
        std::string good = EffectFileBytes(10, Samples(2), EmitterSection({Placed("fx1", 1, 1)}, 10));
        std::string cut_emitters = EffectFileBytes(9, Samples(2), EmitterSection({Placed("fx1", 1, 1)}, 9));
        // Taking 10 bytes off the end leaves the type records whole and cuts only the last
        // emitter.
        cut_emitters.resize(cut_emitters.size() - 10);
        std::string negative = good;
        // Sets all four bytes of the count to FF, which reads as -1.
        negative[4] = (char)0xFF, negative[5] = (char)0xFF, negative[6] = (char)0xFF, negative[7] = (char)0xFF;
        std::string newer = good;
        // The lowest byte of the version comes first, so changing it alone turns 10 into 11.
        newer[0] = 11;
        const struct {
            const char *what;
            std::string bytes; // "-": no file
            // False for the file cut inside its emitters: a merge does not read those, so it would
            // succeed and change the tables that are compared below.
            bool merge_refused;
        } cases[] = {
            {"cut inside a record", good.substr(0, 8 + 791 + 400), true},
            {"cut inside the emitters", cut_emitters, false},
            {"no pointer table", EffectFileBytes(3, Samples(2), "", {0, 1}).substr(0, 8 + 2 * 787 + 100), true},
            {"a negative count", negative, true},
            {"version 11", newer, true},
            {"empty", "", true},
            {"missing", "-", true},
            {"larger than the stream buffer", good + std::string(0x40000, 0), true},
        };
        EffectType before[DEB_TYPES];
        memcpy(before, effecttypes, sizeof before);
        int used = effect_types_used;
        for (const auto &c : cases) {
            // Removes the previous case's file, or the "missing" case would find it and load that
            // instead.
            std::filesystem::remove(HostFilePath("BAD.PTL"));
            if (c.bytes != "-")
                PutHostFile("BAD.PTL", c.bytes);
            int buffers = rndrstream_buffid;
            // Made afresh for each case, so the file name found in the text comes from this load
            // and not from an earlier one.
            ConsoleCapture console;
            EXPECT_EQ(edppLoadEffects("BAD.PTL", 1), 0) << c.what;
            EXPECT_NE(console.Text().find("BAD.PTL"), std::string::npos) << c.what << ": " << console.Text();
            EXPECT_NE(rndrstream_buffid, buffers) << c.what << ": the buffers given back";
            if (c.merge_refused) {
                EXPECT_EQ(edppMergeEffects("BAD.PTL", 0), 0) << c.what;
            }
            EXPECT_EQ(effect_types_used, used) << c.what;
            EXPECT_EQ(memcmp(before, effecttypes, sizeof before), 0) << c.what;
        }
    });
}

CONSOLE_TEST(EffectFiles, CardRecordsCarryTheCutRadiiFromVersion4)
{
    InFreshProcess([] {
        StartFiles();
        std::string folder = std::string(HostMcCardFolder(0, 0)) + "/ParticleData";
        std::filesystem::create_directories(folder);
        EffectType sample = SampleType("card", 4);
        // One version on each side of the change. Card records carry the radii from version 4, two
        // versions earlier than effect files, but the defaults of 0 and 25 are the same.
        for (int version : {3, 4}) {
            SCOPED_TRACE("version " + std::to_string(version));
            // Placed right behind the record: if the reader takes too few or too many bytes, the
            // next integer read is not this one.
            const int marker = 0x5A5A1234;
            std::string bytes = EffectRecord(sample, version, true);
            bytes.append((const char *)&marker, 4);
            std::ofstream(folder + "/test.eff", std::ios::binary) << bytes;
            int fd = KhMcOpen(0, 0, "/ParticleData/test.eff", MC_READ, 0);
            ASSERT_GE(fd, 0);
            EffectType loaded = effecttypes[0];
            // Any value other than the template's would show a write here; the card reader must
            // leave the list to its caller.
            loaded.list = 4;
            MemCardLoadSingleEffectType(&loaded, fd, version);
            EXPECT_EQ(KhMcReadInt(fd), marker) << "the whole record read";
            KhMcClose(fd, 0);
            EXPECT_EQ(loaded.list, 4) << "left as it was";
            EXPECT_EQ(loaded.cut_on_radius, version >= 4 ? sample.cut_on_radius : 0.0f);
            EXPECT_EQ(loaded.cut_off_radius, version >= 4 ? sample.cut_off_radius : 25.0f);
            EXPECT_EQ(loaded.emit_velocity, sample.emit_velocity);
            EXPECT_EQ(loaded.num_spheres, 2);
            EXPECT_EQ(loaded.coll_grad[1].value, sample.coll_grad[1].value);
        }
    });
}
