// Visibility: the ".vis" file's knot sets built at load and switched by the
// camera's knot, the zone table of "vis" splines, and damaged files.
#include "demogame/visi.h"
#include "demogame/tests/worldscene.h"
#include "host/testsupport/consoletest.h"
#include "khcore/khmem.h"

#include <algorithm>
#include <array>
#include <functional>

// A ".vis" file: zones as ground polygons, ranges as (spline, zone, first
// knot, last knot); with names the ranges' splines index the names.
struct VisFile {
    std::vector<std::vector<KHVEC>> zones;
    std::vector<std::array<int, 4>> ranges;
    std::vector<std::string> names;
    bool named = false;
    // Writes the blocks in the order the loader meets them: the optional marker, the zones with
    // their point counts, the ranges as four ints each, then the names. The damaged files below
    // are cut from this string by byte offset, so a change of layout here moves where those cuts
    // fall.
    std::string Bytes_(void) const
    {
        Bytes b;
        // The -1 stands where the plain form has its zone count and marks the named form; the real
        // zone count follows it.
        if (named)
            b.Int(-1);
        b.Int((int)zones.size());
        for (const auto &zone : zones) {
            b.Int((int)zone.size());
            for (const KHVEC &p : zone)
                b.Float(p.x).Float(p.y).Float(p.z);
        }
        b.Int((int)ranges.size());
        for (const auto &range : ranges)
            b.Int(range[0]).Int(range[1]).Int(range[2]).Int(range[3]);
        if (named) {
            b.Int((int)names.size());
            // Each name ends in a zero byte, which the unterminated-name case below cuts off.
            for (const std::string &name : names)
                b.data += name + std::string(1, '\0');
        }
        return b.data;
    }
};

// A square zone around (x, z), 1 across.
static std::vector<KHVEC> Around(float x, float z)
{
    // The corners run round the square, so consecutive points are its edges. One corner is 9 up,
    // which changes nothing for the expectations here: they depend on x and z alone.
    return {{x - 0.5f, 0, z - 0.5f}, {x + 0.5f, 9, z - 0.5f}, {x + 0.5f, 0, z + 0.5f}, {x - 0.5f, 0, z + 0.5f}};
}

// Splines "other" (index 0, 4 points) and "cam" (index 1, 10 points);
// instances 0 to 2 at x 0, 10 and 20, each an object whose part sits at its
// origin, and instance 3 whose object's part is 30 units off in x.
static WorldScene VisScene(void)
{
    WorldScene scene;
    scene.splines.push_back({"other", {{0, 0, 0}, {0, 0, 1}, {0, 0, 2}, {0, 0, 3}}});
    SceneSpline cam{"cam", {}};
    for (int i = 0; i < 10; i++)
        cam.points.push_back({0, 0, (float)i});
    scene.splines.push_back(cam);
    scene.object_origins = {{0, 0, 0}, {30, 0, 0}};
    // Instance 3 stands at x 5 but its part at 5 + 30 = 35, so a zone shows which of the two
    // places is counted.
    scene.instances = {{{0, 0, 0}, 0}, {{10, 0, 0}, 0}, {{20, 0, 0}, 0}, {{5, 0, 0}, 1}};
    return scene;
}

// The indices come out in ascending order, so the result can be compared directly with a
// written-out list.
static std::vector<int> Visible(const KHGSCENE *scene)
{
    std::vector<int> shown;
    for (int i = 0; i < scene->inst_count; i++)
        if (scene->insts[i].flags & KHINSTANCE_VISIBLE)
            shown.push_back(i);
    return shown;
}

// Clears the flag on the instances not listed as well as setting it on the others, so the state
// before does not matter. Tests plant a state with it that a call without effect must leave
// standing.
static void ShowOnly(KHGSCENE *scene, std::vector<int> shown)
{
    for (int i = 0; i < scene->inst_count; i++)
        if (std::find(shown.begin(), shown.end(), i) != shown.end())
            scene->insts[i].flags |= KHINSTANCE_VISIBLE;
        else
            scene->insts[i].flags &= ~KHINSTANCE_VISIBLE;
}

// Needs LoadWorldScene first, which sets scene_buffer_free. The loader carves its data from there
// and moves the pointer on; room is how many bytes it may take before the limit.
static VISIDATA *Load(KHGSCENE *scene, const VisFile &file, int room = 0x10000)
{
    PutHostFile("level.vis", file.Bytes_());
    return visiLoadData("level.vis", scene, &scene_buffer_free, scene_buffer_free + room);
}

// The zone table is global and outlives a scene, so it is released on both sides of each test; a
// test stopped by a failed ASSERT leaves nothing for the next.
class Visibility : public testing::Test {
protected:
    void SetUp() override { ReleaseVisiTable(); }
    void TearDown() override { ReleaseVisiTable(); }
};

TEST_F(Visibility, APointIsInsideAZoneByItsCrossingsInX)
{
    // Seen from above the corners are (0,0), (4,0) and (0,4) in x and z; the heights of 100 and
    // -100 must not matter. For the point (1,1) the edges cross z 1 at x 0 and x 3. One crossing
    // lies at or beyond x 1, an odd count, so it is inside. From x -1 both lie beyond, so that
    // point is outside.
    std::vector<KHVEC> triangle = {{0, 0, 0}, {4, 100, 0}, {0, -100, 4}};
    struct Case {
        KHVEC p;
        int inside;
    } cases[] = {
        {{1, 50, 1}, 1}, {{3, 0, 3}, 0}, {{-1, 0, 1}, 0}, {{1, 0, -1}, 0},
        {{0, 0, 2}, 0}, // on the edge at lower x: two crossings at or beyond it
        {{2, 0, 2}, 1}, // on the edge at higher x: one
    };
    for (const Case &test : cases)
        EXPECT_EQ(VisiPointInZone(&test.p, triangle.data(), sizeof(KHVEC), 3), test.inside)
            << test.p.x << " " << test.p.z;
}

TEST_F(Visibility, KnotsWithoutASetTakeTheNearestEarlierOne)
{
    KHGSCENE *scene = LoadWorldScene(VisScene());
    VisFile file;
    file.zones = {Around(0, 0), Around(10, 0), Around(35, 0)};
    // Knots 0 to 4 show instance 0, knots 5 and 6 instances 1 and 3, knots 7 to 9 instance 1
    // alone. The set changes at 0, 5 and 7, and those are the knots that keep one.
    file.ranges = {{1, 0, 0, 4}, {1, 1, 5, 9}, {1, 2, 5, 6}};
    unsigned char *start = scene_buffer_free;
    ConsoleCapture console;
    VISIDATA *vd = Load(scene, file);
    ASSERT_TRUE(vd);
    EXPECT_EQ(vd->nwords, 1);
    // No knot has been applied yet, so the first visiSetSplineKnot takes effect whichever knot it
    // names.
    EXPECT_EQ(vd->cur_spline, -1);
    EXPECT_EQ((uintptr_t)scene_buffer_free % 16, 0u);
    EXPECT_EQ(console.Messages().back(),
              "Generated Visi-Data, used " + std::to_string(scene_buffer_free - start) + " bytes");
    EXPECT_EQ(vd->knots[0], nullptr) << "no range names it";
    std::vector<int> kept;
    for (int k = 0; k < 10; k++)
        if (vd->knots[1][k])
            kept.push_back(k);
    EXPECT_EQ(kept, (std::vector<int>{0, 5, 7}));

    // The knots jump back and forth, so a result cannot lean on the step before: 3 falls back to
    // the set at 0, and 9 to the one at 7. The last step leaves knot 0 current, which the repeated
    // call below relies on.
    struct Step {
        int knot;
        std::vector<int> visible;
    } steps[] = {{7, {1}}, {3, {0}}, {5, {1, 3}}, {9, {1}}, {0, {0}}};
    for (const Step &step : steps) {
        visiSetSplineKnot(vd, 1, step.knot);
        EXPECT_EQ(Visible(scene), step.visible) << step.knot;
    }
    // No set of this file shows instance 2, so it stays the one visible only if nothing is
    // applied.
    ShowOnly(scene, {2});
    visiSetSplineKnot(vd, 1, 0);
    EXPECT_EQ(Visible(scene), (std::vector<int>{2})) << "staying on a knot applies nothing";
    visiReset(vd);
    visiSetSplineKnot(vd, 1, 0);
    EXPECT_EQ(Visible(scene), (std::vector<int>{0})) << "after a reset it does";

    // Spline 0 exists but has no sets; "cam" has knots 0 to 9, so 10 and -1 fall just outside;
    // splines 2 and -1 do not exist. Each call must leave the flags alone.
    for (auto [spline, knot] : {std::pair{0, 0}, {1, 10}, {1, -1}, {2, 0}, {-1, 0}}) {
        ShowOnly(scene, {2});
        visiSetSplineKnot(vd, spline, knot);
        EXPECT_EQ(Visible(scene), (std::vector<int>{2})) << spline << " " << knot;
    }
    visiSetSplineKnot(nullptr, 1, 3);
}

TEST_F(Visibility, RangesAreClampedToTheSplinesKnots)
{
    KHGSCENE *scene = LoadWorldScene(VisScene());
    VisFile file;
    file.zones = {Around(0, 0), Around(20, 0)};
    // On the ten knots of "cam", 8 to 100 becomes 8 to 9 and -5 to 1 becomes 0 to 1, while 3 to 2
    // is empty. Knots 2 to 7 therefore have an empty set, not the one of knot 1 carried on.
    file.ranges = {{1, 0, 8, 100}, {1, 1, 3, 2}, {1, 1, -5, 1}};
    VISIDATA *vd = Load(scene, file);
    ASSERT_TRUE(vd);
    visiSetSplineKnot(vd, 1, 9);
    EXPECT_EQ(Visible(scene), (std::vector<int>{0}));
    visiSetSplineKnot(vd, 1, 3);
    EXPECT_EQ(Visible(scene), (std::vector<int>{})) << "the reversed range adds nothing";
    visiSetSplineKnot(vd, 1, 0);
    EXPECT_EQ(Visible(scene), (std::vector<int>{2}));
}

TEST_F(Visibility, TheNamedFormFindsSplinesByName)
{
    KHGSCENE *scene = LoadWorldScene(VisScene());
    VisFile file;
    file.named = true;
    file.zones = {Around(0, 0), Around(10, 0)};
    file.names = {"Cam", "cam", "missing"};
    // The first number indexes the names, not the splines: 1 is "cam", while 2 and 0 are names no
    // spline has. Those two both ask for zone 1, and the knots they give, 5 to 9 and 0 to 9, are
    // not what takes effect on spline 0.
    file.ranges = {{1, 0, 2, 9}, {2, 1, 5, 9}, {0, 1, 0, 9}};
    VISIDATA *vd = Load(scene, file);
    ASSERT_TRUE(vd);
    visiSetSplineKnot(vd, 1, 4);
    EXPECT_EQ(Visible(scene), (std::vector<int>{0})) << "\"Cam\" is not \"cam\"";
    visiSetSplineKnot(vd, 0, 1);
    EXPECT_EQ(Visible(scene), (std::vector<int>{1})) << "a missing name shows its zone on spline 0";
    visiSetSplineKnot(vd, 0, 3);
    EXPECT_EQ(Visible(scene), (std::vector<int>{})) << "from knot 0 to 1 only";
}

TEST_F(Visibility, ADamagedFileIsLeftOutLikeAMissingOne)
{
    VisFile good;
    good.zones = {Around(0, 0)};
    good.ranges = {{1, 0, 0, 9}};
    std::string bytes = good.Bytes_();
    VisFile named = good;
    named.named = true;
    named.names = {"cam"};
    std::string named_bytes = named.Bytes_();
    // Takes the file by value, so each case changes its own copy and the good file stays whole.
    auto with = [](VisFile file, const std::function<void(VisFile &)> &change) {
        change(file);
        return file.Bytes_();
    };
    // The plain file is 76 bytes: 8 of counts, 48 of points, the range count and 16 of range. Cut
    // to 30 it ends within the points, and 4 short it lacks the range's last knot. Cutting 8 off
    // the named file removes the name count and "cam" together. The negative count follows a -1,
    // since a lone -1 would be read as the named form's marker.
    struct Case {
        const char *what;
        std::string bytes;
    } cases[] = {
        {"no zone count", ""},
        {"a zone count past the file", Bytes().Int(3).Int(0).data},
        {"a negative zone count", Bytes().Int(-1).Int(-4).data},
        {"a point count past the file", bytes.substr(0, 30)},
        {"a negative point count", Bytes().Int(1).Int(-1).Int(0).data},
        {"a range count past the file", bytes.substr(0, bytes.size() - 4)},
        {"a range's zone outside the zones", with(good, [](VisFile &f) { f.ranges[0][1] = 1; })},
        {"a plain range's spline outside the splines", with(good, [](VisFile &f) { f.ranges[0][0] = 2; })},
        {"a named range's name outside the names", with(named, [](VisFile &f) { f.ranges[0][0] = 1; })},
        {"a name count past the file", named_bytes.substr(0, named_bytes.size() - 8)},
        {"an unterminated name", named_bytes.substr(0, named_bytes.size() - 1)},
    };
    for (const Case &test : cases) {
        KHGSCENE *scene = LoadWorldScene(VisScene());
        PutHostFile("level.vis", test.bytes);
        // Kept to show that a refused file leaves the buffer's free pointer where it was, so later
        // loads lose no room.
        unsigned char *free = scene_buffer_free;
        ConsoleCapture console;
        EXPECT_EQ(visiLoadData("level.vis", scene, &scene_buffer_free, free + 0x10000), nullptr) << test.what;
        EXPECT_EQ(scene_buffer_free, free) << test.what;
        if (!test.bytes.empty()) {
            EXPECT_NE(console.Text().find("ignoring damaged visibility file"), std::string::npos) << test.what;
        }
    }
    // The file is good in these last cases and the scene or the path is at fault; the answer is
    // the same null.
    WorldScene bare = VisScene();
    bare.splines.clear();
    KHGSCENE *scene = LoadWorldScene(bare);
    EXPECT_EQ(Load(scene, good), nullptr) << "a scene without splines";
    EXPECT_EQ(visiLoadData("missing.vis", scene, &scene_buffer_free, scene_buffer_free + 100), nullptr);
    EXPECT_EQ(Load(nullptr, good), nullptr);
}

TEST_F(Visibility, LoadingHaltsBeforeCarvingPastTheSceneBuffer)
{
    KHGSCENE *scene = LoadWorldScene(VisScene());
    VisFile file;
    file.zones = {Around(0, 0)};
    file.ranges = {{1, 0, 0, 9}};
    // The file is sound but 40 bytes cannot hold its sets. Unlike a damaged file, running out of
    // room halts instead of returning null.
    EXPECT_THROW(Load(scene, file, 40), HostHalted);
}

TEST_F(Visibility, TheZoneTableShowsTheInstancesOfTheCamerasZones)
{
    WorldScene world = VisScene();
    world.splines.push_back({"vis_a", Around(0, 0)});
    // The name matches though "VIS" is in capitals and not at its start. Instance 3 stands at x 5,
    // inside this zone, but its part at x 35 is not, so the count below is 2.
    world.splines.push_back({"Big_VIS", {{-1, 0, -1}, {11, 0, -1}, {11, 0, 1}, {-1, 0, 1}}});
    world.splines.push_back({"vis_empty", Around(50, 50)});
    KHGSCENE *scene = LoadWorldScene(world);
    BuildVisiTable(scene);
    ASSERT_EQ(vscnt, 3);
    EXPECT_EQ(visidat[0]->count, 1);
    EXPECT_EQ(visidat[1]->count, 2);
    EXPECT_EQ(visidat[2]->count, 0);
    KHINSTANCE *found[4];
    EXPECT_EQ(VSAddObjs(found, scene, visidat[1]->spline), 2);
    EXPECT_EQ(found[0], &scene->insts[0]);
    EXPECT_EQ(found[1], &scene->insts[1]);

    // A camera within several zones gets the instances of them all: x 0 lies in both "vis_a" and
    // "Big_VIS". At x 8 the second alone applies, and at x 30 no zone does, which hides
    // everything.
    struct Case {
        KHVEC camera;
        std::vector<int> visible;
    } cases[] = {{{0, 0, 0}, {0, 1}}, {{8, 0, 0}, {0, 1}}, {{30, 0, 0}, {}}, {{0.2f, 0, 0.2f}, {0, 1}}};
    for (const Case &test : cases) {
        ApplyVisiTable(scene, &test.camera);
        EXPECT_EQ(Visible(scene), test.visible) << test.camera.x;
    }
    ApplyVisiTable(scene, nullptr);
    EXPECT_EQ(Visible(scene), (std::vector<int>{0, 1, 2, 3})) << "without a camera position";
    // The whole table is a single allocation, so releasing it lowers the count of live blocks by
    // one.
    int blocks = LiveBlocks();
    ReleaseVisiTable();
    EXPECT_EQ(vscnt, 0);
    EXPECT_EQ(LiveBlocks(), blocks - 1);
}

TEST_F(Visibility, ZonesWithNothingInsideOrNoZonesChangeNothing)
{
    for (bool with_zone : {false, true}) {
        WorldScene world = VisScene();
        if (with_zone)
            world.splines.push_back({"vis_empty", Around(50, 50)});
        KHGSCENE *scene = LoadWorldScene(world);
        BuildVisiTable(scene);
        EXPECT_EQ(vscnt, 0);
        ShowOnly(scene, {1, 3});
        // The camera stands inside the empty zone. With no instance in any zone the table stays
        // empty, and applying it must not hide the whole scene.
        KHVEC camera = {50, 0, 50};
        ApplyVisiTable(scene, &camera);
        ApplyVisiTable(scene, nullptr);
        EXPECT_EQ(Visible(scene), (std::vector<int>{1, 3})) << with_zone;
    }
}

TEST_F(Visibility, TheZoneTableKeepsItsFiftyZones)
{
    WorldScene world = VisScene();
    for (int i = 0; i < 52; i++)
        world.splines.push_back({"vis" + std::to_string(i), Around(0, 0)});
    KHGSCENE *scene = LoadWorldScene(world);
    ConsoleCapture console;
    BuildVisiTable(scene);
    EXPECT_EQ(vscnt, MAX_VISI_ZONES);
    EXPECT_NE(console.Text().find("only the first 50 vis splines are zones"), std::string::npos);
    // "other" and "cam" take splines 0 and 1, so "vis0" is spline 2 and the fiftieth zone,
    // "vis49", is spline 51.
    EXPECT_EQ(visidat[49]->spline, &scene->splines[51]);
}
