// Paths turned into animations: keys, slopes, masks and constants of the
// curve set, the platform registration, and paths one chunk cannot hold.
#include "gamelib/edobj/edobj.h"

#include "gamelib/edobj/tests/levelfixture.h"
#include "host/testsupport/consoletest.h"

#include <cfloat>

// Slot 0 names special 0 ("lift" at (5, 0, 0)); the caller fills its path.
static void StartPath(bool with_platform = false)
{
    // The scene comes first because the platform level and the registration both use it. The path
    // is then filled by hand without the file loader.
    StartLevel();
    KHGSCENE *scene = LoadFixtureScene({{"lift", {5, 0, 0}}, {"door", {0, 0, 0}}});
    edobjRegisterBaseScene(scene);
    if (with_platform)
        LoadPlatformLevel(scene, {1, 0});
    edobjObjectReset();
    ObjectPath[0] = {};
    ObjectPath[0].special = 0;
    // Zeroing the slot leaves 0 here, which could be taken for a platform number; -1 says that
    // none is registered yet.
    ObjectPath[0].platform = -1;
    ObjectInstance[0].obj_index = 0;
}

// Special and platform are left alone, so calling this again on slot 0 acts like editing the path
// of an object that already exists.
static void SetPath(const std::vector<KHVEC> &positions, const std::vector<int> &times, float speed = 0,
                    KHVEC rot = {0, 0, 0})
{
    ObjectPathData &p = ObjectPath[0];
    p.waypoint_count = (int)positions.size();
    for (int j = 0; j < p.waypoint_count; j++) {
        p.wp_pos[j] = positions[j];
        // Missing times become 0, so {2} with two waypoints gives 2 and 0.
        p.wp_time[j] = j < (int)times.size() ? times[j] : 0;
        p.wp_speed[j] = speed;
        p.wp_rot[j] = rot;
    }
}

// Valid after a conversion that built an animation; the pointers are followed without a check.
static const KHANIMCURVESET *Set(void) { return ObjectAnim[0]->chunks[0]->sets[0]; }

// One expected key. inv_dt is 1 divided by the frames to the next key, 0.5 for a leg of 2, and it
// is 0 at the last key.
struct Key {
    float time, inv_dt, slope, value;
};

// A channel that moves has a curve, and FLT_MAX in its constant marks that the constant is not in
// use. A failed ASSERT leaves this helper but not the calling test.
static void ExpectKeys(int channel, const std::vector<Key> &keys, const char *what)
{
    const KHANIMCURVE *curve = Set()->curves[channel];
    ASSERT_NE(curve, nullptr) << what << ": channel " << channel;
    ASSERT_EQ(curve->key_count, (int)keys.size()) << what;
    EXPECT_EQ(Set()->constants[channel], FLT_MAX) << what;
    for (size_t j = 0; j < keys.size(); j++) {
        EXPECT_FLOAT_EQ(curve->keys[j].time, keys[j].time) << what << " key " << j;
        EXPECT_FLOAT_EQ(curve->keys[j].inv_dt, keys[j].inv_dt) << what << " key " << j;
        EXPECT_FLOAT_EQ(curve->keys[j].slope, keys[j].slope) << what << " key " << j;
        EXPECT_FLOAT_EQ(curve->keys[j].value, keys[j].value) << what << " key " << j;
    }
}

// The opposite case: a channel that keeps one value has no curve and holds that value as its
// constant.
static void ExpectConstant(int channel, float value, const char *what)
{
    EXPECT_EQ(Set()->curves[channel], nullptr) << what << ": channel " << channel;
    EXPECT_FLOAT_EQ(Set()->constants[channel], value) << what << ": channel " << channel;
}

CONSOLE_TEST(edobjConvertPathToAnim, BuildsRelativeKeysWithHalfEndSlopes)
{
    InFreshProcess([] {
        StartPath();
        // Keys start at time 1, so a leg of 2 frames gives 1 and 3. Values are relative to
        // waypoint 0: 9 - 5 = 4. The slope at an end is half the step to its neighbour times the
        // speed: 0.5 * 4 * 1.0 = 2. For z both value and slope change sign.
        const struct {
            const char *what;
            KHVEC to;
            float speed;
            int channel;
            std::vector<Key> keys;
        } cases[] = {
            {"x, speeds 0", {9, 0, 0}, 0, 0, {{1, 0.5f, 0, 0}, {3, 0, 0, 4}}},
            {"x, speeds 1.0", {9, 0, 0}, 1, 0, {{1, 0.5f, 2, 0}, {3, 0, 2, 4}}},
            {"z negated", {5, 0, 4}, 1, 2, {{1, 0.5f, -2, 0}, {3, 0, -2, -4}}},
        };
        for (const auto &c : cases) {
            SetPath({{5, 0, 0}, c.to}, {2}, c.speed);
            edobjConvertPathToAnim(0);
            ASSERT_NE(ObjectAnim[0], nullptr);
            EXPECT_FLOAT_EQ(ObjectAnim[0]->end_time, 3.0f) << c.what;
            EXPECT_EQ(ObjectAnim[0]->chunk_count, 1);
            EXPECT_EQ(Set()->flags, 1u);
            ExpectKeys(c.channel, c.keys, c.what);
            // A key at time t sets bit t - 1, so times 1 and 3 give binary 101.
            EXPECT_EQ(Set()->curves[c.channel]->mask, 0x5u) << c.what << ": bits 0 and 2";
            for (int other = 0; other < 6; other++)
                if (other != c.channel)
                    ExpectConstant(other, 0.0f, c.what);
            EXPECT_EQ(ObjectInstance[0].anim, &ObjectInstAnim[0]);
            // The curves hold offsets, so the place of the path itself has to be in the rest
            // matrix.
            EXPECT_FLOAT_EQ(ObjectInstance[0].mtx.m[3][0], 5.0f) << "the rest matrix at waypoint 0";
        }
    });
}

CONSOLE_TEST(edobjConvertPathToAnim, KeysThreeWaypointsAtTheirSummedTimes)
{
    InFreshProcess([] {
        StartPath();
        // Legs of 2 and 3 frames put the keys at 1, 1 + 2 = 3 and 3 + 3 = 6.
        SetPath({{0, 0, 0}, {1, 2, 0}, {4, 3, 0}}, {2, 3}, 1.0f);
        ObjectPath[0].wp_speed[1] = 0.5f;
        edobjConvertPathToAnim(0);
        EXPECT_FLOAT_EQ(ObjectAnim[0]->end_time, 6.0f);
        // An inner slope is half the distance between both neighbours times the waypoint's own
        // speed. For x the ends give 0.5 * 1 = 0.5 and 0.5 * 3 = 1.5, and the middle gives 0.5 *
        // (4 - 0) = 2. The waypoint speed of 0.5 thus enters as the factor itself. Times play no
        // part in the slope.
        ExpectKeys(0, {{1, 0.5f, 0.5f, 0}, {3, 1.0f / 3, 2.0f, 1}, {6, 0, 1.5f, 4}}, "x");
        ExpectKeys(1, {{1, 0.5f, 1.0f, 0}, {3, 1.0f / 3, 1.5f, 2}, {6, 0, 0.5f, 3}}, "y");
        EXPECT_EQ(Set()->curves[0]->mask, 0x25u) << "bits 0, 2 and 5";
    });
}

CONSOLE_TEST(edobjConvertPathToAnim, KeepsRotationsAbsoluteAndTurnsThePlatformWithThem)
{
    InFreshProcess([] {
        StartPath(true);
        // Both waypoints have the same rotation, so it becomes a constant, and it stays 1.5708
        // instead of turning into a difference of 0. The move along z makes sure that there is an
        // animation.
        SetPath({{5, 0, 0}, {5, 0, 3}}, {2}, 0, {0, 1.5708f, 0});
        edobjConvertPathToAnim(0);
        ExpectConstant(3, 0.0f, "turned about y only");
        ExpectConstant(4, 1.5708f, "turned about y only");
        ExpectConstant(5, 0.0f, "turned about y only");
        int slot = ObjectPath[0].platform;
        ASSERT_GT(slot, 0) << "a clone after the level's own platforms";
        EXPECT_EQ(platdata[slot].inst, 0);
        // While the object is animated, its platform follows the matrix of the animation.
        EXPECT_EQ(platdata[slot].mtx, &ObjectInstAnim[0].mtx);
        EXPECT_EQ(platdata[slot].flags & TERR_FLAG_ROTATES, (unsigned)TERR_FLAG_ROTATES);

        // Converting the same slot again must reuse its platform and take the rotation flag back,
        // not just set it when needed.
        SetPath({{5, 0, 0}, {5, 0, 3}}, {2});
        edobjConvertPathToAnim(0);
        EXPECT_EQ(ObjectPath[0].platform, slot) << "registered once";
        EXPECT_EQ(platdata[slot].flags & TERR_FLAG_ROTATES, 0u) << "no rotation: off again";

        SetPath({{6, 0, 0}}, {});
        edobjConvertPathToAnim(0);
        EXPECT_EQ(ObjectInstance[0].anim, nullptr) << "one waypoint stands still";
        // Without an animation the platform has to be tied to the rest matrix again, or it would
        // keep following one that no longer belongs to the object's motion.
        EXPECT_EQ(platdata[slot].mtx, &ObjectInstance[0].mtx);
        EXPECT_FLOAT_EQ(ObjectInstance[0].mtx.m[3][0], 6.0f);
    });
}

CONSOLE_TEST(edobjConvertPathToAnim, ReplacesCurvesWhoseKeyCountNoLongerFits)
{
    InFreshProcess([] {
        StartPath();
        SetPath({{0, 0, 0}, {4, 0, 0}}, {2});
        edobjConvertPathToAnim(0);
        const KHANIMDATA *data = ObjectAnim[0];
        // Two keys again, so the data is refilled in place. The leg of 4 frames moves the last key
        // to 5 and makes inv_dt 0.25, while the slope stays 0.5 * 4 = 2.
        SetPath({{0, 0, 0}, {4, 0, 0}}, {4}, 1.0f);
        edobjConvertPathToAnim(0);
        EXPECT_EQ(ObjectAnim[0], data) << "the data is reused";
        ExpectKeys(0, {{1, 0.25f, 2, 0}, {5, 0, 2, 4}}, "same count, new times");

        // A third key does not fit a curve made for two. The last two waypoints share a position,
        // yet each still gets its own key.
        SetPath({{0, 0, 0}, {4, 0, 0}, {4, 0, 0}}, {2, 2});
        edobjConvertPathToAnim(0);
        ExpectKeys(0, {{1, 0.5f, 0, 0}, {3, 0.5f, 0, 4}, {5, 0, 0, 4}}, "one waypoint more");
    });
}

CONSOLE_TEST(edobjConvertPathToAnim, LeavesPathsOneChunkCannotHoldWithoutAnimation)
{
    InFreshProcess([] {
        StartPath();
        // Keys need rising times, and a time of 0 between waypoints would put two at the same one.
        // The last key lies at 1 plus the sum: 31 ends at 32, mask bit 31, while 32 would need bit
        // 32. The last waypoint's own time does not count, as no leg follows it.
        const struct {
            const char *what;
            std::vector<int> times;
            bool animated;
        } cases[] = {
            {"a time of 0 before the last", {2, 0, 3}, false},
            {"times summing to 32", {16, 16, 0}, false},
            {"times summing to 31", {16, 15, 0}, true},
            {"a last time other than 0 is not a gap", {2, 2, 9}, true},
        };
        for (const auto &c : cases) {
            SetPath({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}, c.times);
            ConsoleCapture console;
            edobjConvertPathToAnim(0);
            EXPECT_EQ(ObjectInstance[0].anim != nullptr, c.animated) << c.what;
            EXPECT_EQ(console.Text().find("do not fit one chunk") != std::string::npos, !c.animated) << c.what;
            // A refused path still places the object, so it stands at its first waypoint instead
            // of vanishing or keeping an old position.
            EXPECT_FLOAT_EQ(ObjectInstance[0].mtx.m[3][0], 0.0f) << c.what << ": at its first waypoint";
        }
    });
}
