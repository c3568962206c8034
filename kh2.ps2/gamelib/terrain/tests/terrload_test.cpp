// Loading the collision world: the file's pieces, walls and character data,
// the grid groups, platform slots, and the files refused as an empty world.
#include "gamelib/terrain/tests/terrtest.h"

#include <cmath>

// Builds small level files in memory, loads them and compares the globals the loader fills: the
// pieces, the grid groups over the piece list, the platform slots, the wall chain, and the block
// with the column cache and bit arrays behind the file. Floor and Wall make the records,
// TerFileBytes packs them, and LoadTestLevel loads them and returns the buffer cursor, which shows
// how much was used. The refusal test calls terraininit itself, so that it can hold on to its own
// cursor. The last test leaves loading aside and looks at the track table. All of this state is
// global, so each test runs its body in a fresh process and calls StartTerrainTests before
// anything else.
static TerRecordDesc Floor(float x0, float z0, float x1, float z1, float y = 0, int type = TER_STATIC)
{
    TerRecordDesc r;
    r.type = type;
    r.lists = {{TerFloorQuad(x0, z0, x1, z1, y)}};
    return r;
}

// Point i stands at (i, 5, i % 3), so a run of three or more points spans 0 to 2 in z, and its x
// range is simply its first and last index. The constant height 5 differs from the box numbers the
// tests expect, which shows whether a y was overwritten by a box or left alone.
static TerRecordDesc Wall(int points)
{
    TerRecordDesc r;
    r.type = TER_WALL;
    for (int i = 0; i < points; i++)
        r.points.push_back({(float)i, 5.0f, (float)(i % 3)});
    return r;
}

// A file without records is still a valid world: pollist is set, unlike after a refused file,
// where it is null.
CONSOLE_TEST(TerrainLoad, EmptyFileGivesAWorldWithACacheAndNoPieces)
{
    InFreshProcess([] {
        StartTerrainTests();
        unsigned char *cursor = LoadTestLevel("EMPTY", TerFileBytes({}));
        EXPECT_NE(pollist, nullptr);
        EXPECT_EQ(situtotal, 0);
        EXPECT_EQ(terrgcnt, 0);
        EXPECT_EQ(terrgroup[TERR_PLATFORM_GROUP].count, 0);
        EXPECT_EQ(wallinfo[1], 0u);
        EXPECT_EQ(VrompDataPtr(), nullptr);
        // The empty file accounts for 4 bytes and the cache behind it for 9 * 2076 = 18,684.
        EXPECT_EQ(cursor, test_terrain_buffer + 4 + 9 * 2076);
    });
}

CONSOLE_TEST(TerrainLoad, PiecesGetBoxesRadiusAndCrushSurfaces)
{
    InFreshProcess([] {
        StartTerrainTests();
        // Moved by (10, 20, 30), the quad covers x 9 to 13 and z 28 to 34 at height 21. The
        // triangle added below stretches the box to y 20 to 22 and to z 35, so the expected box
        // needs both lists.
        TerRecordDesc piece = Floor(-1, -2, 3, 4, 1);
        piece.pos = {10, 20, 30};
        TerPolyDesc tri;
        tri.v[0] = {0, 0, 0}, tri.v[1] = {0, 2, 5}, tri.v[2] = {1, 0, 0};
        tri.triangle = true;
        // Surface 255 does not survive loading as a number: the poly comes out with surface 0 and
        // the crush flag set.
        tri.surface = 255;
        piece.lists.push_back({tri});
        TerRecordDesc chardata;
        chardata.type = TER_CHARDATA;
        chardata.raw = "character";
        LoadTestLevel("PIECES", TerFileBytes({piece, chardata}));
        // Two records were written but one piece counts, since character data is reached through
        // VrompDataPtr and takes no entry in terr.
        ASSERT_EQ(situtotal, 1);
        const TerrainPiece &p = terr[0];
        EXPECT_EQ(p.type, TERR_PIECE_STATIC);
        EXPECT_EQ(p.min.x, 9);
        EXPECT_EQ(p.max.x, 13);
        EXPECT_EQ(p.min.y, 20);
        EXPECT_EQ(p.max.y, 22);
        EXPECT_EQ(p.min.z, 28);
        EXPECT_EQ(p.max.z, 35) << "the box is world for static pieces";
        // The squared radius is taken from the piece's own origin, before its position is added: 0
        // + 4 + 25 = 29, against 9 + 1 + 16 = 26 for the quad's corner (3, 1, 4).
        EXPECT_EQ(p.radius2, 29) << "(0, 2, 5) is farthest";
        TerrainPolyList *second = TerrNextList(p.data);
        TerrainPoly *loaded = TerrListPolys(second);
        EXPECT_EQ(loaded->surface, 0);
        EXPECT_EQ(loaded->flags, TERRPOLY_CRUSH);
        EXPECT_TRUE(TerrPolyIsTriangle(loaded));
        EXPECT_EQ(TerrListPolys(p.data)->flags, 0) << "an ordinary surface keeps its flags";
        ASSERT_NE(VrompDataPtr(), nullptr);
        EXPECT_EQ(memcmp(VrompDataPtr(), "character", 9), 0);
    });
}

// Walls are cut into blocks of 16 segments. A full block keeps its box in the y of its first four
// points, in the order min x, max x, min z, max z, and an incomplete last block is marked with
// TERR_WALL_NO_BOX in its first y. Code that reads a wall point's height must allow for this.
CONSOLE_TEST(TerrainLoad, WallSplinesGetBoxesPerFullBlock)
{
    InFreshProcess([] {
        StartTerrainTests();
        // The floor is there besides the walls, and the lengths sit around the block size: 17
        // points make exactly one full block, 16 fall one segment short, and 34 make two full
        // blocks with one segment over.
        LoadTestLevel("WALLS", TerFileBytes({Floor(0, 0, 1, 1), Wall(17), Wall(16), Wall(1), Wall(0), Wall(34)}, 64));
        TerrainWallSpline *walls[3];
        TerrainWallSpline *s = (TerrainWallSpline *)wallinfo[1];
        for (int i = 0; i < 3; i++, s = TerrWallNext(s)) {
            ASSERT_NE(s, nullptr) << "spline " << i;
            walls[i] = s;
        }
        EXPECT_EQ(s, nullptr) << "splines of fewer than two points are left out of the chain";
        // newest first: 34 points, 16 points, 17 points
        EXPECT_EQ(walls[2]->segments, 16);
        const KHVEC *p17 = walls[2]->points;
        // Points 0 to 16 of the first block run from x 0 to 16 and z 0 to 2, hence 0, 16, 0, 2 in
        // the four heights.
        EXPECT_EQ(p17[0].y, 0);
        EXPECT_EQ(p17[1].y, 16);
        EXPECT_EQ(p17[2].y, 0);
        EXPECT_EQ(p17[3].y, 2);
        EXPECT_EQ(p17[4].y, 5) << "past the box, points keep their height";
        EXPECT_EQ(walls[1]->segments, 15);
        EXPECT_EQ(walls[1]->points[0].y, TERR_WALL_NO_BOX);
        EXPECT_EQ(walls[0]->segments, 33);
        // Blocks share their end point: the second one runs over points 16 to 32, so its lowest x
        // is 16.
        EXPECT_EQ(walls[0]->points[16].y, 16) << "the second block's box";
        EXPECT_EQ(walls[0]->points[32].y, TERR_WALL_NO_BOX) << "one segment left: no box";
        // The 64 given to TerFileBytes is a count of bits, so each of these arrays starts 64 / 8 =
        // 8 bytes after the one before it.
        EXPECT_EQ(TerrValid - TerrLines, 64 / 8);
        EXPECT_EQ(TerrLinesTol - TerrLines, 2 * 64 / 8);
    });
}

CONSOLE_TEST(TerrainLoad, StaticPiecesAreGroupedByGridCellInCellOrder)
{
    InFreshProcess([] {
        StartTerrainTests();
        // the world spans 0..50 in x and z; the last piece is centred on the maximum
        LoadTestLevel("GRID", TerFileBytes({Floor(40, 40, 50, 50), Floor(0, 0, 2, 2), Floor(12, 1, 14, 3),
                                            Floor(2, 0, 4, 2), Floor(48, 48, 52, 52)}));
        ASSERT_EQ(terrgcnt, 3);
        const int expect[3][2] = {{0, 2}, {2, 1}, {3, 2}}; // first, count
        // Pieces 1 and 3 share the first cell, piece 2 has its own, and pieces 0 and 4 share the
        // last. Groups follow cell order, and inside a group the pieces keep their file order.
        // Each group's first is the sum of the counts before it: 0, 2, 3.
        const int pieces[5] = {1, 3, 2, 0, 4};
        for (int g = 0; g < 3; g++) {
            EXPECT_EQ(terrgroup[g].first, expect[g][0]) << "group " << g;
            EXPECT_EQ(terrgroup[g].count, expect[g][1]) << "group " << g;
        }
        for (int i = 0; i < 5; i++)
            EXPECT_EQ(terrlist[i], pieces[i]) << "entry " << i;
        // A group's box is the union of its pieces: piece 1 spans x 0 to 2 and piece 3 spans 2 to
        // 4, which gives 0 to 4.
        EXPECT_EQ(terrgroup[0].minx, 0);
        EXPECT_EQ(terrgroup[0].maxx, 4);
        EXPECT_EQ(terrgroup[2].maxz, 52);
        // The platform run begins right behind the five static entries, even with no platform in
        // the level.
        EXPECT_EQ(terrgroup[TERR_PLATFORM_GROUP].first, 5);
    });
}

CONSOLE_TEST(TerrainLoad, AWorldOfZeroExtentPutsItsPiecesInTheFirstCell)
{
    InFreshProcess([] {
        StartTerrainTests();
        // All four corners fall on one point, so two such pieces leave no extent in x or z to
        // divide into cells.
        TerRecordDesc point = Floor(0, 0, 0, 0);
        LoadTestLevel("POINT", TerFileBytes({point, point}));
        ASSERT_EQ(terrgcnt, 1);
        EXPECT_EQ(terrgroup[0].count, 2);
    });
}

CONSOLE_TEST(TerrainLoad, PlatformPiecesTakeSlotsThroughTheirInstances)
{
    InFreshProcess([] {
        StartTerrainTests();
        TestScene scene(3);
        scene.insts[1].anim = &scene.anims[1];
        scene.insts[2].flags = 0; // disabled
        std::vector<TerRecordDesc> records;
        // The record's flags are passed on to its slot in platdata, which the check on slot 0
        // relies on.
        auto plat = [](int inst, unsigned int flags) {
            TerRecordDesc r = Floor(-1, -1, 1, 1, 0, TER_PLATFORM);
            r.inst = (unsigned short)inst;
            r.flags = flags;
            return r;
        };
        records.push_back(Floor(0, 0, 1, 1));
        records.push_back(plat(0, 1));
        records.push_back(plat(1, 0));
        records.push_back(plat(2, 0));
        records.push_back(plat(3, 0)); // out of range
        // These become pieces 5 to 130. Slots 0 to 2 are taken by pieces 1 to 3, while piece 4
        // gets none, so from here on piece p has slot p - 2: piece 129 takes slot 127, the last,
        // and piece 130 finds none left.
        for (int i = 0; i < 126; i++)
            records.push_back(plat(0, 0));
        LoadTestLevel("PLATS", TerFileBytes(records), &scene.scene);
        EXPECT_EQ(terrgroup[TERR_PLATFORM_GROUP].first, 1);
        // The count is 4 + 126 = 130: pieces marked free stay in the platform run, so whoever
        // walks it has to check the type.
        EXPECT_EQ(terrgroup[TERR_PLATFORM_GROUP].count, 130);
        EXPECT_EQ(terr[1].plat, 0);
        EXPECT_EQ(platdata[0].mtx, &scene.insts[0].mtx);
        EXPECT_EQ(platdata[0].flags, 1u);
        EXPECT_EQ(platdata[0].piece, 1);
        EXPECT_EQ(platdata[1].mtx, &scene.anims[1].mtx) << "an animated instance moves by its record";
        EXPECT_EQ(platdata[1].inst, 1);
        EXPECT_EQ(terr[3].type, TERR_PIECE_FREE) << "disabled instance";
        EXPECT_EQ(platdata[2].mtx, &scene.insts[2].mtx) << "but it keeps its slot";
        EXPECT_EQ(terr[4].type, TERR_PIECE_FREE) << "instance out of range";
        EXPECT_EQ(platdata[3].piece, 5);
        EXPECT_EQ(platdata[127].piece, 129);
        EXPECT_EQ(terr[129].type, TERR_PIECE_PLATFORM);
        EXPECT_EQ(terr[130].type, TERR_PIECE_FREE) << "the 129th platform";
        EXPECT_EQ(terr[1].min.x, -1) << "platform boxes stay local";
    });
}

CONSOLE_TEST(TerrainLoad, BadFilesGiveAnEmptyWorld)
{
    InFreshProcess([] {
        StartTerrainTests();
        TerRecordDesc floor = Floor(0, 0, 1, 1);
        std::string good = TerFileBytes({floor, floor});
        std::string payload = TerPayload(floor);
        // Wraps a payload in a file whose directory claims whatever the caller says. Sizes are in
        // 16-bit units, so an honest caller passes half the byte length; the "payload past the
        // end" case passes the byte length itself and thereby claims twice what is stored.
        auto one_record = [&](const std::string &p, int n, unsigned int size_units, const TerRecordDesc &r) {
            return TerFileFromParts({p}, TerDirRecordBytes(n, size_units, r));
        };
        std::string no_marker = payload.substr(0, payload.size() - 4);
        std::string big_count = payload;
        big_count[2] = 5; // five polys claimed, one stored
        TerRecordDesc wall = Wall(3);
        // Keeps the 8 bytes before the points and two points of 12 bytes, 32 bytes in all, where
        // three points need 44.
        std::string short_wall = TerPayload(wall).substr(0, 8 + 2 * 12);
        // One more than the 2,048 pieces a level may hold.
        std::vector<TerRecordDesc> many(2049, floor);
        std::string too_big(TERRAIN_BUFFER_SIZE + 2, '\0');
        // the file fits, the column cache behind it does not
        TerRecordDesc chardata;
        chardata.type = TER_CHARDATA;
        // The cache needs 18,684 bytes and this payload leaves exactly that many. Even an empty
        // file takes 4 bytes besides, so the cache would run past the end of the buffer.
        std::string no_room = one_record(std::string(TERRAIN_BUFFER_SIZE - 18684, '\0'), 1,
                                         (TERRAIN_BUFFER_SIZE - 18684) / 2, chardata);
        const struct {
            const char *what;
            std::string file;
        } cases[] = {
            {"missing", ""},
            {"empty", std::string()},
            {"three bytes", "abc"},
            {"larger than the buffer", too_big},
            {"directory past the end", good.substr(0, good.size() - 60)},
            {"payload past the end", one_record(payload, 1, (unsigned int)payload.size(), floor)},
            {"negative count", one_record(payload, -1, (unsigned int)payload.size() / 2, floor)},
            {"more than 2,048 pieces", TerFileBytes(many)},
            {"no closing marker", one_record(no_marker, 1, (unsigned int)no_marker.size() / 2, floor)},
            {"poly count past the payload", one_record(big_count, 1, (unsigned int)big_count.size() / 2, floor)},
            {"wall points past the payload", one_record(short_wall, 1, (unsigned int)short_wall.size() / 2, wall)},
            {"no room behind the last payload", no_room},
        };
        int n = 0;
        for (const auto &c : cases) {
            // A new name for each case keeps one case from finding the file of another.
            std::string path = "BAD" + std::to_string(n++);
            // Of the two cases without bytes, only "empty" gets a file of length zero; "missing"
            // has none at all.
            if (!c.file.empty() || std::string(c.what) == "empty")
                PutHostFile(path + ".ter", c.file);
            // a good world first, so the refusal must empty it
            LoadTestLevel("GOOD", good);
            ASSERT_EQ(situtotal, 2);
            unsigned char *cursor = test_terrain_buffer;
            terraininit(1, &cursor, 0, path.c_str(), nullptr, 0);
            // A null pollist is what tells a refused file from a valid world without pieces.
            EXPECT_EQ(pollist, nullptr) << c.what;
            EXPECT_EQ(situtotal, 0) << c.what;
            EXPECT_EQ(terrgcnt, 0) << c.what;
            EXPECT_EQ(terr[0].type, TERR_PIECE_FREE) << c.what;
            // A refusal takes nothing from the buffer, so the caller's cursor stays where it was.
            EXPECT_EQ(cursor, test_terrain_buffer) << c.what;
        }
    });
}

// Payloads of odd 16-bit length leave what follows them at 2-byte
// boundaries: the directory is read where it stands, the payloads after it
// move up to 4-byte boundaries and the column cache follows on one.
CONSOLE_TEST(TerrainLoad, PayloadsOfOddLengthMoveTheRestToWordBoundaries)
{
    InFreshProcess([] {
        StartTerrainTests();
        TerRecordDesc odd;
        odd.type = TER_CHARDATA;
        // Six bytes are three 16-bit units, an odd number, so whatever comes next starts at a
        // 2-byte boundary.
        odd.raw = "abcdef";
        TerRecordDesc wall = Wall(17);
        const struct {
            const char *what;
            std::vector<TerRecordDesc> records;
            int pieces;
        } cases[] = {
            {"directory after an odd payload", {Floor(0, 0, 4, 4, 2), odd}, 1},
            {"pieces and walls after an odd payload", {odd, Floor(0, 0, 4, 4, 2), wall}, 1},
            {"an odd payload between pieces", {Floor(0, 0, 4, 4, 2), odd, Floor(10, 10, 14, 14, 2)}, 2},
        };
        for (const auto &c : cases) {
            std::string file = TerFileBytes(c.records, 64);
            unsigned char *cursor = LoadTestLevel("ODD", file);
            ASSERT_NE(pollist, nullptr) << c.what;
            EXPECT_EQ((uintptr_t)pollist % 4, 0u) << c.what;
            // Behind pollist lie the cache and three bit arrays of 8 bytes, 18,684 + 24 = 18,708
            // bytes in all.
            EXPECT_EQ(cursor, (unsigned char *)pollist + 9 * 2076 + 3 * 64 / 8) << c.what;
            EXPECT_EQ(situtotal, c.pieces) << c.what;
            for (int i = 0; i < situtotal; i++)
                EXPECT_EQ((uintptr_t)terr[i].data % 4, 0u) << c.what;
            // Each case has the floor at height 2 over x and z 0 to 4, so a height query from (2,
            // 5, 2) shows that its polys still read correctly where they now stand.
            KHVEC p = {2, 5, 2};
            EXPECT_EQ(NewShadow(&p), 2) << c.what;
            ASSERT_NE(VrompDataPtr(), nullptr) << c.what;
            EXPECT_EQ(memcmp(VrompDataPtr(), "abcdef", 6), 0) << c.what;
        }
        LoadTestLevel("ODDWALL", TerFileBytes({odd, Floor(0, 0, 4, 4, 2), wall}, 64));
        TerrainWallSpline *spline = (TerrainWallSpline *)wallinfo[1];
        ASSERT_NE(spline, nullptr);
        EXPECT_EQ(spline->segments, 16);
        EXPECT_EQ(spline->points[1].y, 16) << "the box over the moved points";
    });
}

CONSOLE_TEST(TerrainLoad, TracksAreFoundByOwner)
{
    InFreshProcess([] {
        StartTerrainTests();
        noterraininit();
        TerrainImpactInfo a, b;
        // AllocTerrId only points at the first track without an owner. The track counts as taken
        // once the caller writes its owner.
        EXPECT_EQ(AllocTerrId(), &TrackInfo[0]);
        TrackInfo[0].owner = &a;
        // Track 1 is left free between two owned ones, so the next allocation has to fill the gap.
        // Looking up a null owner finds that same free track.
        TrackInfo[2].owner = &b;
        EXPECT_EQ(ScanTerrId(&b), &TrackInfo[2]);
        EXPECT_EQ(AllocTerrId(), &TrackInfo[1]);
        EXPECT_EQ(ScanTerrId(nullptr), &TrackInfo[1]);
    });
}
