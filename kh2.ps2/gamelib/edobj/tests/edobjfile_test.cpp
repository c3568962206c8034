// The object file: versions and their defaults, names, counts beyond the
// tables, write then read, and damaged or too new files refused.
#include "gamelib/edobj/edobj.h"

#include "gamelib/edobj/tests/levelfixture.h"
#include "writers/objwrite.h"
#include "host/testsupport/consoletest.h"
#include "kh3d/khstream.h"

#include <cstring>

// Specials get their scene position as index: "lift" 0, "door" 1, the 20-character name 2, "gate"
// 3. The tests below compare ObjectPath[].special with these numbers, so adding or reordering
// entries breaks them. The scene is registered before the reset, and both come before a load,
// which looks names up in it.
static KHGSCENE *StartObjects(void)
{
    StartLevel();
    KHGSCENE *scene = LoadFixtureScene({{"lift", {1, 0, 0}},
                                        {"door", {2, 0, 0}},
                                        {"abcdefghijklmnopqrsX", {3, 0, 0}},
                                        {"gate", {4, 0, 0}}});
    edobjRegisterBaseScene(scene);
    edobjObjectReset();
    return scene;
}

// Waypoint j stands at (j, 1, 2), turned 0.1 * j about x. Each waypoint but the last stores a time
// of 3 and the last stores 0, so three waypoints sum to 6. A test can therefore tell a stored time
// from a default one.
static ObjectDesc Path(const std::string &name, int waypoints)
{
    ObjectDesc o;
    o.name = name;
    for (int j = 0; j < waypoints; j++)
        o.waypoints.push_back({{(float)j, 1, 2}, 0.5f, {0.1f * j, 0, 0}, j == waypoints - 1 ? 0 : 3});
    return o;
}

// Returns the loader's own result, 1 for a file taken and 0 for one refused. The object table is
// not reset here, so a test that loads repeatedly either resets it first or relies on the load
// overwriting slot 0.
static int Load(int version, const std::vector<ObjectDesc> &objects)
{
    PutHostFile("LEVEL.OBJ", ObjectFileBytes(version, objects));
    return edobjFileLoadObjects("level.obj");
}

CONSOLE_TEST(edobjFileLoadObjects, FillsWhatAVersion3RecordLacks)
{
    InFreshProcess([] {
        StartObjects();
        ObjectDesc o = Path("door", 3);
        // These values differ from the defaults expected below (loop 1, switch type 0, start
        // offset 0), so a default that is not filled in shows up.
        o.loop = 0, o.switch_type = 5, o.start_offset = 7; // not stored in version 3
        o.emitters = {{"spark", 2, 0, {}}};
        ASSERT_EQ(Load(3, {o}), 1);
        const ObjectPathData &p = ObjectPath[0];
        // The record is matched by name: "door" is the second special of the scene, hence 1, while
        // the instance refers to path slot 0.
        EXPECT_EQ(p.special, 1);
        EXPECT_EQ(ObjectInstance[0].obj_index, 0);
        EXPECT_EQ(p.wp_time[0], 2);
        EXPECT_EQ(p.wp_time[1], 2);
        EXPECT_EQ(p.wp_time[2], 0);
        // Two legs at the default time of 2 and a last time of 0 make 4. The times of 3 that Path
        // gives would have made 6.
        EXPECT_EQ(p.total_time, 4);
        EXPECT_FLOAT_EQ(p.wp_rot[2].x, 0.2f);
        EXPECT_EQ(p.loop, 1);
        EXPECT_EQ(p.particle_count, 0);
        EXPECT_EQ(p.particle_name[0][0], 0);
        EXPECT_EQ(p.switch_type, 0);
        EXPECT_EQ(p.switch_id, -1);
        EXPECT_EQ(p.start_offset, 0);
        EXPECT_EQ(p.sound_count, 0);
        EXPECT_EQ(p.sfx_id[0], -1);
        // Starting just below 1.0 lets a sound trigger at 1.0 count as crossed in the first update
        // after a load.
        EXPECT_FLOAT_EQ(p.prev_time, 0.99f);
        // The next free slot is one past the last record read.
        EXPECT_EQ(edobj_next_instance, 1);
    });
}

// The emitter's rate and switch are read in both cases; just the count depends on the name.
CONSOLE_TEST(edobjFileLoadObjects, CountsAVersion8EmitterOnlyWhenItIsNamed)
{
    InFreshProcess([] {
        StartObjects();
        const struct {
            const char *name;
            int count;
        } cases[] = {{"", 0}, {"smoke", 1}};
        for (const auto &c : cases) {
            ObjectDesc o = Path("lift", 2);
            o.emitters = {{c.name, -3, 1, {5, 5, 5}}};
            // Leftovers from an earlier level must not survive, so the offset is dirtied first and
            // the load has to bring it back to 0. The {5, 5, 5} above is not in a version 8
            // record.
            ObjectPath[0].particle_offset[0] = {9, 9, 9};
            ASSERT_EQ(Load(8, {o}), 1);
            const ObjectPathData &p = ObjectPath[0];
            EXPECT_EQ(p.particle_count, c.count) << "'" << c.name << "'";
            EXPECT_STREQ(p.particle_name[0], c.name);
            EXPECT_EQ(p.particle_rate[0], -3);
            EXPECT_EQ(p.particle_switch[0], 1);
            // An emitter type of -1 means not looked up yet; the lookup by name happens during the
            // updates.
            EXPECT_EQ(p.particle_type[0], -1);
            EXPECT_FLOAT_EQ(p.particle_offset[0].x, 0.0f) << "no offset stored";
        }
    });
}

CONSOLE_TEST(edobjFileLoadObjects, NamesASpecialByItsFirst19Characters)
{
    InFreshProcess([] {
        StartObjects();
        // The third scene name is 20 characters long, a to s and one more. A name that differs in
        // the 20th character still matches, while "abcdefghijklmnopqrY" differs in the 19th and
        // does not.
        const struct {
            const char *name;
            int special;
        } cases[] = {
            {"abcdefghijklmnopqrsY", 2}, // the 20th character differs
            {"abcdefghijklmnopqrs", 2},
            {"abcdefghijklmnopqrY", -1},
            {"LIFT", -1}, // the scene's names are lower case; the match is by bytes
            {"nothing", -1},
        };
        for (const auto &c : cases) {
            edobjObjectReset();
            ASSERT_EQ(Load(10, {Path(c.name, 2)}), 1);
            EXPECT_EQ(ObjectPath[0].special, c.special) << c.name;
            // A record without a special still takes up a path slot, but its instance stays unused
            // at -1.
            EXPECT_EQ(ObjectInstance[0].obj_index, c.special == -1 ? -1 : 0) << c.name;
            if (c.special != -1) {
                // Loading also converts the path, and two waypoints are enough for an animation.
                EXPECT_NE(ObjectInstance[0].anim, nullptr) << c.name << ": converted";
            }
        }
    });
}

CONSOLE_TEST(edobjFileLoadObjects, ReadsAVersion1SpecialIndexWithinTheScene)
{
    InFreshProcess([] {
        StartObjects();
        // With four specials the valid indices are 0 to 3. The cases take the last one, the one
        // just past it and a negative one, and both of the latter end as -1.
        const struct {
            int index, special;
        } cases[] = {{3, 3}, {4, -1}, {-1, -1}};
        for (const auto &c : cases) {
            ObjectDesc o = Path("", 2);
            o.special_index = c.index;
            ASSERT_EQ(Load(1, {o}), 1);
            EXPECT_EQ(ObjectPath[0].special, c.special) << c.index;
        }
    });
}

CONSOLE_TEST(edobjFileLoadObjects, KeepsTheFirstEightAndPassesOverTheRest)
{
    InFreshProcess([] {
        StartObjects();
        // Nine waypoints, emitters and sounds are one more than the tables hold, so the ninth of
        // each has to be read past without being stored.
        ObjectDesc o = Path("lift", 9);
        o.waypoints[8].time = 0;
        for (int j = 0; j < 9; j++) {
            o.emitters.push_back({"e" + std::to_string(j), j, 0, {(float)j, 0, 0}});
            o.sounds.push_back({(float)j, (float)j, {}});
        }
        ASSERT_EQ(Load(10, {o, Path("gate", 2)}), 1);
        const ObjectPathData &p = ObjectPath[0];
        EXPECT_EQ(p.waypoint_count, 8);
        EXPECT_EQ(p.particle_count, 8);
        EXPECT_EQ(p.sound_count, 8);
        EXPECT_STREQ(p.particle_name[7], "e7");
        EXPECT_FLOAT_EQ(p.wp_pos[7].x, 7.0f);
        EXPECT_EQ(p.sfx_id[7], 7);
        // Eight kept waypoints of 3 frames each make 24. The time of the eighth counts although
        // the waypoint after it was dropped.
        EXPECT_EQ(p.total_time, 24) << "the loaded waypoints' times";
        EXPECT_EQ(ObjectPath[1].special, 3) << "the next record starts after the passed-over ones";
        EXPECT_FLOAT_EQ(ObjectPath[1].wp_pos[1].x, 1.0f);
    });
}

// Sound indices are stored as floats and cut toward zero: 7.9 becomes 7 and -0.5 becomes 0, while
// -1.0 stays -1, the value of an unused slot.
CONSOLE_TEST(edobjFileLoadObjects, TruncatesTheStoredSoundIndex)
{
    InFreshProcess([] {
        StartObjects();
        const struct {
            float stored;
            int id;
        } cases[] = {{7.0f, 7}, {7.9f, 7}, {-1.0f, -1}, {-0.5f, 0}};
        for (const auto &c : cases) {
            ObjectDesc o = Path("lift", 2);
            o.sounds = {{c.stored, 1.0f, {}}};
            ASSERT_EQ(Load(10, {o}), 1);
            EXPECT_EQ(ObjectPath[0].sfx_id[0], c.id) << c.stored;
            // The slot after the loaded sound holds the defaults: no sound, and a trigger at 1.0.
            EXPECT_EQ(ObjectPath[0].sfx_id[1], -1);
            EXPECT_FLOAT_EQ(ObjectPath[0].sfx_trigger[1], 1.0f);
        }
    });
}

CONSOLE_TEST(edobjFileSaveObjects, WritesTheUsedSlotsThatReadBackCompacted)
{
    InFreshProcess([] {
        StartObjects();
        ObjectDesc door = Path("door", 3), name20 = Path("abcdefghijklmnopqrsX", 2);
        door.emitters = {{"spark", 2, 1, {1, 2, 3}}};
        door.sounds = {{7, -4, {0, 1, 0}}};
        door.switch_type = 8, door.switch_id = 5, door.switch_var = 2.5f, door.switch_delay = 5;
        door.oscillate = 1, door.loop = 1, door.anim_pause = 3, door.start_offset = 2;
        // Names are saved from the scene and not from the loaded record, so the expected bytes
        // carry the scene's lower case "x" where the record loaded below had "X".
        ObjectDesc name_from_scene = name20;
        name_from_scene.name = "abcdefghijklmnopqrsx";
        std::string written = ObjectFileBytes(10, {door, name_from_scene});
        // Records 0 and 2 match no special and leave free slots between the two used ones.
        ASSERT_EQ(Load(10, {Path("nothing", 2), door, Path("nothing", 2), name20}), 1);
        // Free slots count here: the next instance follows the last record read, not the last one
        // in use.
        EXPECT_EQ(edobj_next_instance, 4);
        ASSERT_EQ(edobjFileSaveObjects("saved.obj"), 1);
        EXPECT_TRUE(HostFileBytes("SAVED.OBJ") == written) << "the free slots left out, names from the scene";

        // The reset empties the table, so what follows comes from the saved file. The dirty
        // emitter type must be replaced by -1.
        edobjObjectReset();
        ObjectPath[0].particle_type[0] = 5;
        ASSERT_EQ(edobjFileLoadObjects("saved.obj"), 1);
        // The two used slots moved from 1 and 3 to 0 and 1, and slot 2 is free again.
        EXPECT_EQ(ObjectPath[0].special, 1);
        EXPECT_EQ(ObjectPath[1].special, 2);
        EXPECT_EQ(ObjectPath[2].special, -1);
        EXPECT_EQ(ObjectPath[0].particle_type[0], -1);
        EXPECT_FLOAT_EQ(ObjectPath[1].prev_time, 0.99f);
        // A second save gives the same bytes, so reading and writing lose nothing that these two
        // records hold.
        ASSERT_EQ(edobjFileSaveObjects("again.obj"), 1);
        EXPECT_TRUE(HostFileBytes("AGAIN.OBJ") == written);
    });
}

CONSOLE_TEST(edobjFileLoadObjects, ReadsTheFirst64Records)
{
    InFreshProcess([] {
        StartObjects();
        // One record more than the table's 64 slots. The load still succeeds, and the surplus
        // record is not stored.
        std::vector<ObjectDesc> objects(65, Path("lift", 2));
        ASSERT_EQ(Load(10, objects), 1);
        EXPECT_EQ(ObjectPath[63].special, 0);
        EXPECT_EQ(edobj_next_instance, 64);
    });
}

CONSOLE_TEST(edobjFileLoadObjects, RefusesUnreadableDamagedAndNewerFiles)
{
    InFreshProcess([] {
        StartObjects();
        std::string good = ObjectFileBytes(10, {Path("lift", 3)});
        std::string negative = good;
        int minus = -1;
        // The offset is the 8-byte header plus 36 bytes into the first record. It has to follow
        // any change to the record layout.
        memcpy(&negative[8 + 36], &minus, 4); // the waypoint count
        std::string two_counted = ObjectFileBytes(10, {Path("lift", 2)});
        // The record count sits at byte 4 of the header, low byte first. Raising it from 1 to 2
        // makes the loader run out of data at the second record.
        two_counted[4] = 2; // one record stored
        const struct {
            const char *name;
            std::string bytes;
        } cases[] = {
            {"version 11", ObjectFileBytes(11, {Path("lift", 2)})},
            {"cut inside a record", good.substr(0, good.size() - 1)},
            {"a count past the end", two_counted},
            {"a negative count", negative},
            {"too short for a header", std::string("\x0A\0\0", 3)},
            {"larger than the stream buffer", ObjectFileBytes(10, {Path("lift", 2)}) +
                                                  std::string(khrndr_maxstreamsize, '\0')},
        };
        for (const auto &c : cases) {
            edobjObjectReset();
            PutHostFile("LEVEL.OBJ", c.bytes);
            // A refused load must still finish with its stream buffer, which shows as a changed
            // buffer id afterwards. An early return that skips this would fail here.
            int buffers = rndrstream_buffid;
            // The capture has to exist before the load, since it collects the message that the
            // load prints.
            ConsoleCapture console;
            EXPECT_EQ(edobjFileLoadObjects("level.obj"), 0) << c.name;
            EXPECT_NE(console.Text().find("Unable to read object file level.obj"), std::string::npos) << c.name;
            // Nothing of a refused file may remain in slot 0, even where the damage lies behind
            // data that could be read.
            EXPECT_EQ(ObjectPath[0].special, -1) << c.name;
            EXPECT_EQ(ObjectInstance[0].obj_index, -1) << c.name;
            EXPECT_NE(rndrstream_buffid, buffers) << c.name << ": the buffers given back";
        }
        EXPECT_EQ(edobjFileLoadObjects("missing.obj"), 0);
    });
}
