// Moving platforms: cloned slots, contact records, tracks, and moves that
// ride or are shoved by a platform.
#include "gamelib/terrain/tests/terrtest.h"

#include <algorithm>
#include <cmath>

// Sets up levels with platform records, moves the platforms' matrices between the old and new
// platform updates, and then drops or moves objects to see what the platforms do to them. Frame
// stands for one game frame; the moves after it see the platform's motion through its slot in
// platdata. Contacts flow back in two ways: a track in TrackInfo, found by the address of the
// object's impact info, and a one-time contact record read by PlatImpactInfo. The clone tests
// follow the links between slots, pieces and the platform run, which must agree after each
// addition and removal. The tables, the current query and the scratch stack are global, so cases
// that share a process have to clean up after themselves.
static TerRecordDesc Platform(int inst, std::vector<TerPolyDesc> polys, unsigned int flags = 0)
{
    TerRecordDesc r = TerPiece(std::move(polys), {0, 0, 0}, TER_PLATFORM);
    r.inst = (unsigned short)inst;
    r.flags = flags;
    return r;
}

// Row 3 of a matrix holds the translation, and the rest stays identity.
static KHMTX Placed(float x, float y, float z)
{
    KHMTX m = khmtx_identity;
    m.m[3][0] = x, m.m[3][1] = y, m.m[3][2] = z;
    return m;
}

// A wall across the platform's origin facing +x, 4 high and 4 long.
static TerPolyDesc WallFacingPlusX(void)
{
    TerPolyDesc q;
    // With this corner order (v1 - v0) x (v2 - v0) = (0, 4, 0) x (0, 0, 4) = (16, 0, 0), so the
    // wall faces +x. Swapping v1 and v2 would turn it round.
    q.v[0] = {0, 0, -2}, q.v[1] = {0, 4, -2}, q.v[2] = {0, 0, 2}, q.v[3] = {0, 4, 2};
    return q;
}

// One frame of the platforms around a scene update that moves m by d.
static void Frame(KHMTX *m, KHVEC d = {0, 0, 0})
{
    // The order matters: the old update runs before the matrix changes and the new one after it,
    // and the difference is the motion that moves get to see. With the default d the two agree and
    // the platform counts as still.
    TerrainPlatformOldUpdate();
    m->m[3][0] += d.x, m->m[3][1] += d.y, m->m[3][2] += d.z;
    TerrainPlatformNewUpdate();
}

// Returns a sorted copy of the platform group's part of terrlist, so tests can compare which
// pieces are in it without depending on their order.
static std::vector<unsigned short> PlatformRun(void)
{
    const TerrainGroup &g = terrgroup[TERR_PLATFORM_GROUP];
    std::vector<unsigned short> run(terrlist + g.first, terrlist + g.first + g.count);
    std::sort(run.begin(), run.end());
    return run;
}

// A sphere of radius 0.5 dropped from 1 above (x, z); whether it landed.
static bool Drop(float x, float z, TerrainImpactInfo *info, KHVEC *end = nullptr)
{
    // The fall of 2 would end at -1 below the platforms' tops at height 0, so a sphere above one
    // always meets it. Clearing info first keeps an earlier landing from counting, but its address
    // stays the key to any track.
    KHVEC pos = {x, 1, z}, vel = {0, -2, 0};
    *info = {0, 0};
    NewTerrain(&pos, &vel, info, 0, 0, 0.5f);
    if (end)
        *end = pos;
    return info->landed;
}

// A refused clone must return -1 before it touches any table, so the piece count, the list end and
// the group count are compared around the call.
CONSOLE_TEST(TerrainPlatform, NewPlatInstRefusalsChangeNothing)
{
    InFreshProcess([] {
        StartTerrainTests();
        // The platform table keeps a pointer to a clone's matrix, so the matrix has to live as
        // long as the clone.
        static KHMTX m = khmtx_identity;
        TestScene scene(1);
        // The pieces run out here while nearly all slots are still free: the last piece is the
        // level's one platform, and everything before it is static floor.
        std::vector<TerRecordDesc> full(TERR_MAX_PIECES - 1, TerPiece({TerFloorQuad(0, 0, 1, 1, 0)}));
        full.push_back(Platform(0, {TerFloorQuad(-1, -1, 1, 1, 0)}));
        const struct {
            const char *what;
            std::string file;
            int clones_first; // clones made before the refused call
            KHMTX *mtx;
            int inst;
        } cases[] = {
            {"no matrix", TerFileBytes({Platform(0, {TerFloorQuad(-1, -1, 1, 1, 0)})}), 0, nullptr, 0},
            {"no slot follows the instance", TerFileBytes({Platform(0, {TerFloorQuad(-1, -1, 1, 1, 0)})}), 0, &m, 1},
            {"every slot in use", TerFileBytes({Platform(0, {TerFloorQuad(-1, -1, 1, 1, 0)})}),
             TERR_MAX_PLATFORMS - 1, &m, 0},
            {"every piece in use", TerFileBytes(full), 0, &m, 0},
        };
        for (const auto &c : cases) {
            LoadTestLevel("REFUSE", c.file, &scene.scene);
            // Together with the level's own platform, TERR_MAX_PLATFORMS - 1 clones fill every
            // slot, so the next request has nowhere to go.
            for (int i = 0; i < c.clones_first; i++)
                ASSERT_GE(NewPlatInst(&m, 0), 0) << c.what;
            int pieces = situtotal, entries = terlistptr, group = terrgroup[TERR_PLATFORM_GROUP].count;
            EXPECT_EQ(NewPlatInst(c.mtx, c.inst), -1) << c.what;
            EXPECT_EQ(situtotal, pieces) << c.what;
            EXPECT_EQ(terlistptr, entries) << c.what;
            EXPECT_EQ(terrgroup[TERR_PLATFORM_GROUP].count, group) << c.what;
        }
    });
}

CONSOLE_TEST(TerrainPlatform, ClonesFollowTheirMatrixAndStartWithoutTurning)
{
    InFreshProcess([] {
        StartTerrainTests();
        TestScene scene(1);
        // a long strip along x from the platform's origin; the level's own turns
        LoadTestLevel("CLONE", TerFileBytes({Platform(0, {TerFloorQuad(0, -0.5f, 4, 0.5f, 0)}, TERR_FLAG_ROTATES)}),
                      &scene.scene);
        ASSERT_EQ(platdata[0].flags, (unsigned)TERR_FLAG_ROTATES);
        KHMTX m;
        // A quarter turn, so a strip that follows it lies along z instead of x, and one sphere
        // cannot hit both placings.
        KhMtxSetRotationY(&m, 16384);
        m.m[3][0] = 10;
        int slot = NewPlatInst(&m, 0);
        ASSERT_EQ(slot, 1);
        int piece = situtotal - 1;
        EXPECT_EQ(platdata[slot].piece, piece);
        EXPECT_EQ(platdata[slot].inst, 0);
        EXPECT_EQ(platdata[slot].flags, 0u) << "a clone starts still";
        // The old matrix starts equal to the new one. Otherwise the clone's first frame would look
        // like a sudden jump to anything near it.
        EXPECT_EQ(memcmp(&platdata[slot].oldmtx, &m, sizeof m), 0) << "no motion before the next frame";
        EXPECT_EQ(terr[piece].data, terr[0].data) << "the same polys";
        EXPECT_EQ(terr[piece].plat, slot);
        EXPECT_EQ(terr[piece].type, TERR_PIECE_PLATFORM);
        // The level's platform is piece 0 and the clone is piece 1. They share polys, but each has
        // its own entry in the run.
        EXPECT_EQ(PlatformRun(), (std::vector<unsigned short>{0, (unsigned short)piece}));
        PlatformData *record = nullptr;
        KHMTX *current = nullptr;
        TerrainPlatGetMtx(slot, &record, &current);
        EXPECT_EQ(record, &platdata[slot]);
        EXPECT_EQ(current, &m);
        TerrainPlatGetMtx(-1, &record, &current);
        EXPECT_EQ(record, &platdata[slot]) << "nothing written for a negative slot";

        // The piece takes its position from the matrix during the platform update, so a new clone
        // cannot be hit at its place before one has run.
        Frame(&m);
        EXPECT_EQ(terr[piece].pos.x, 10);
        TerrainImpactInfo info;
        // Unturned, the strip covers x 10 to 14 and z -0.5 to 0.5, so a sphere at (12, 0) lands on
        // it.
        EXPECT_TRUE(Drop(12, 0, &info)) << "the strip lies along x while the clone does not turn";
        KHVEC turned, along = {2, 0, 0};
        KhVecMtxTransform(&turned, &along, &m);
        // The point 2 along the strip ends up 2 away from the x axis once turned. That is 1.5
        // beyond the unturned strip's edge, more than the radius of 0.5.
        EXPECT_FALSE(Drop(turned.x, turned.z, &info));

        PlatInstRotate(slot, 1);
        // The flag alone changes where the strip collides, with no further Frame. Turned, it
        // covers x 9.5 to 10.5, too far from 12 to be touched.
        EXPECT_FALSE(Drop(12, 0, &info));
        EXPECT_TRUE(Drop(turned.x, turned.z, &info)) << "turned with its matrix";
        // Bit 0 of 2 is clear, so this call also undoes the turning set just above.
        PlatInstRotate(slot, 2);
        EXPECT_EQ(platdata[slot].flags, 0u) << "only bit 0 counts";
    });
}

CONSOLE_TEST(TerrainPlatform, DeletingAClonePacksThePieces)
{
    InFreshProcess([] {
        StartTerrainTests();
        TestScene scene(1);
        LoadTestLevel("DELETE",
                      TerFileBytes({TerPiece({TerFloorQuad(50, 50, 51, 51, 0)}),
                                    Platform(0, {TerFloorQuad(-1, -1, 1, 1, 0)})}),
                      &scene.scene);
        KHMTX ma = Placed(10, 0, 0), mb = Placed(20, 0, 0), mc = Placed(30, 0, 0);
        // Piece 0 is the static floor and piece 1 the level's platform, so the clones get pieces
        // 2, 3 and 4 in slots 1, 2 and 3.
        int a = NewPlatInst(&ma, 0), b = NewPlatInst(&mb, 0), c = NewPlatInst(&mc, 0);
        ASSERT_EQ(a, 1);
        ASSERT_EQ(b, 2);
        ASSERT_EQ(c, 3);
        ASSERT_EQ(situtotal, 5);

        EXPECT_EQ(DeletePlatinst(c), 1) << "the newest: the tables only shrink";
        EXPECT_EQ(situtotal, 4);
        EXPECT_EQ(terlistptr, 4);
        EXPECT_EQ(terr[4].type, TERR_PIECE_FREE);
        EXPECT_EQ(platdata[c].mtx, nullptr);
        EXPECT_EQ(PlatformRun(), (std::vector<unsigned short>{1, 2, 3}));

        // Sets a flag on the slot about to be freed, so that the last check can tell whether the
        // slot's next user starts clean.
        PlatInstRotate(a, 1);
        EXPECT_EQ(DeletePlatinst(a), 1) << "an older one: the last clone moves into its place";
        EXPECT_EQ(situtotal, 3);
        // Clone b keeps its slot number, which its holder still uses, while its piece moves from 3
        // to 2. The links in both directions, platdata to terr and back, have to be renewed. Piece
        // numbers of clones therefore do not stay valid across a deletion, but slots do.
        EXPECT_EQ(platdata[b].piece, 2);
        EXPECT_EQ(terr[2].plat, b);
        EXPECT_EQ(terr[3].type, TERR_PIECE_FREE);
        EXPECT_EQ(PlatformRun(), (std::vector<unsigned short>{1, 2}));
        EXPECT_EQ(DeletePlatinst(a), 0) << "a free slot";
        EXPECT_EQ(situtotal, 3);

        Frame(&mb);
        EXPECT_EQ(terr[2].pos.x, 20);
        KHVEC over_b = {20, 5, 0}, over_a = {10, 5, 0};
        // Collision is tested as well as the tables: the moved piece must be found at x 20, and
        // nothing may be left at x 10.
        EXPECT_EQ(NewShadowPlat(&over_b), 0) << "the moved clone still collides";
        EXPECT_EQ(NewShadowPlat(&over_a), TERR_NO_HEIGHT);
        // Slots and pieces are handed out separately: slot 1 is reused, while the new piece goes
        // to the end as number 3.
        EXPECT_EQ(NewPlatInst(&ma, 0), a) << "the lowest free slot again";
        EXPECT_EQ(platdata[a].piece, 3);
        EXPECT_EQ(platdata[a].flags, 0u) << "the slot's last user turned";
    });
}

// PlatImpactInfo returns the slot number, and 0 also means no contact, so a contact with slot 0
// cannot be reported. Reading the record clears it, and a second call leaves the outputs as they
// were.
CONSOLE_TEST(TerrainPlatform, ContactsAreRecordedOnceForSlotsAfterTheFirst)
{
    InFreshProcess([] {
        StartTerrainTests();
        TestScene scene(2);
        scene.insts[1].mtx.m[3][0] = 10;
        TerPolyDesc top = TerFloorQuad(-1, -1, 1, 1, 0);
        top.surface = 7;
        LoadTestLevel("IMPACT", TerFileBytes({Platform(0, {top}), Platform(1, {top})}), &scene.scene);
        Frame(&scene.insts[1].mtx);
        const struct {
            const char *what;
            float x, z;
            int slot;
        } cases[] = {
            {"a face of slot 1", 10, 0, 1},
            {"an edge of slot 1", 11.3f, 0, 1},
            {"slot 0 reads as none", 0, 0, 0},
        };
        for (const auto &c : cases) {
            TerrainImpactInfo info;
            EXPECT_TRUE(Drop(c.x, c.z, &info)) << c.what;
            KHVEC n = {9, 9, 9};
            int surface = -1, layers = -1;
            EXPECT_EQ(PlatImpactInfo(&n, &surface, &layers), c.slot) << c.what;
            if (c.slot) {
                EXPECT_NEAR(KhVecMag(&n), 1, 0.001f) << c.what << ": a unit world normal";
                // At x 11.3 the centre is 0.3 past the edge at 11, so contact comes with the
                // centre 0.4 above it (0.3, 0.4, 0.5), and the normal's height is 0.4 / 0.5 = 0.8.
                EXPECT_GT(n.y, 0.5f) << c.what;
                EXPECT_EQ(surface, 7) << c.what;
                EXPECT_EQ(layers, 0) << c.what;
            }
            // Refilled with 9 so that a write by the second call would show.
            n = {9, 9, 9};
            EXPECT_EQ(PlatImpactInfo(&n, &surface, &layers), 0) << c.what << ": taken by the first call";
            EXPECT_EQ(n.x, 9) << c.what;
        }
        // an ellipsoid's normal comes back to world directions
        KHVEC pos = {10.6f, 1, 0}, vel = {0, -2, 0};
        TerrainImpactInfo info = {0, 0};
        // With a radius of 0.25 the shape reaches x 10.85, inside the top's edge at 11, so it
        // meets the flat face and the normal is straight up.
        NewTerrainScaleY(&pos, &vel, &info, 0, 0, 0.25f, 2);
        KHVEC n;
        int surface, layers;
        ASSERT_EQ(PlatImpactInfo(&n, &surface, &layers), 1);
        EXPECT_NEAR(n.y, 1, 0.001f);
    });
}

CONSOLE_TEST(TerrainPlatform, ATrackIsFreedAfterFourFramesWithoutContact)
{
    InFreshProcess([] {
        StartTerrainTests();
        TestScene scene(1);
        LoadTestLevel("TRACK", TerFileBytes({Platform(0, {TerFloorQuad(-1, -1, 1, 1, 0)})}), &scene.scene);
        TerrainImpactInfo info;
        ASSERT_TRUE(Drop(0, 0, &info));
        // The drop itself made the track, keyed by the address of info. The object's position
        // plays no part in the lookup.
        TerrainTrack *track = ScanTerrId(&info);
        ASSERT_NE(track, nullptr);
        EXPECT_EQ(track->timer, TERR_TRACK_FRAMES);
        EXPECT_EQ(track->flags, TERR_TRACK_STANDING);
        EXPECT_EQ(track->plat, 0);
        for (int frame = 1; frame <= 4; frame++) {
            Frame(&scene.insts[0].mtx);
            // No move runs in these frames, so nothing renews the timer. The track is still found
            // after frames 1 to 3 and gone after the fourth.
            EXPECT_EQ(ScanTerrId(&info) != nullptr, frame < 4) << "after frame " << frame;
        }
    });
}

CONSOLE_TEST(TerrainPlatform, ARisingPlatformCarriesWhatStandsOnItUnlessItJumps)
{
    InFreshProcess([] {
        StartTerrainTests();
        TestScene scene(1);
        LoadTestLevel("CARRY", TerFileBytes({Platform(0, {TerFloorQuad(-2, -2, 2, 2, 0)})}), &scene.scene);
        KHMTX *m = &scene.insts[0].mtx;
        // Allocating and releasing at once shows where the scratch stack stands. The same probe at
        // the end must give the same address, or a move has kept a context.
        void *stack_top = KhScratchAlloc32(16);
        KhScratchRelease();
        const struct {
            const char *what;
            float jump; // the object's own vertical speed each frame
            bool carried;
        } cases[] = {
            {"standing", -0.01f, true},
            {"jumping no faster than the platform's rise and the margin", 0.06f, true},
            {"jumping faster", 0.08f, false},
        };
        for (const auto &c : cases) {
            *m = khmtx_identity;
            Frame(m);
            Frame(m);
            KHVEC pos = {1, 0.3f, 1}, vel = {0, -0.5f, 0};
            TerrainImpactInfo info = {0, 0};
            NewTerrainScaleY(&pos, &vel, &info, 0, 0.003f, 0.5f, 2);
            // Landing and having a track are both required before the platform starts to rise,
            // since the ride depends on them.
            ASSERT_EQ(info.landed, 1) << c.what;
            ASSERT_NE(ScanTerrId(&info), nullptr) << c.what;
            for (int frame = 1; frame <= 3; frame++) {
                Frame(m, {0, 0.05f, 0});
                float was = pos.y;
                vel = {0, c.jump, 0};
                NewTerrainScaleY(&pos, &vel, &info, 0, 0.003f, 0.5f, 2);
                if (c.carried) {
                    EXPECT_GE(pos.y, m->m[3][1]) << c.what << ", frame " << frame;
                    EXPECT_LT(pos.y, m->m[3][1] + 0.012f) << c.what << ", frame " << frame;
                    // While it is carried, the object's own vertical speed is taken away, even
                    // when it was a small jump upwards.
                    EXPECT_EQ(vel.y, 0) << c.what;
                    EXPECT_EQ(info.landed, 1) << c.what;
                } else {
                    EXPECT_NEAR(pos.y, was + c.jump, 0.00001f) << c.what << ": only its own motion";
                    EXPECT_EQ(vel.y, c.jump) << c.what;
                    // Once it has left the platform, the later frames say nothing more about
                    // riding.
                    break;
                }
            }
            TerrFlush();
            // The next case may place its info at the same address, and a track left over from
            // this one would then be taken for its own.
            for (TerrainTrack &track : TrackInfo)
                track.owner = 0;
        }
        EXPECT_EQ(KhScratchAlloc32(16), stack_top) << "every context released";
        KhScratchRelease();
    });
}

// An object overlapped by a platform that moved this frame is put outside it in one move. If the
// platform is still, the same overlap gets only a small nudge.
CONSOLE_TEST(TerrainPlatform, APlatformThatMovedIntoAShapePushesItOut)
{
    InFreshProcess([] {
        StartTerrainTests();
        TestScene scene(1);
        TerPolyDesc wall = WallFacingPlusX();
        LoadTestLevel("PUSH", TerFileBytes({TerPiece({TerFloorQuad(-5, -5, 5, 5, 0)}), Platform(0, {wall})}),
                      &scene.scene);
        KHMTX *m = &scene.insts[0].mtx;
        const struct {
            const char *what;
            bool moved_this_frame;
            float scale; // 1: a sphere
            float min_x, max_x;
            bool still_standing; // on the platform its track names
        } cases[] = {
            {"moved into it: put in front of the wall", true, 1, 0.8f, 0.81f, false},
            {"moved into an ellipsoid: its copies of the wall scaled", true, 2, 0.8f, 0.81f, false},
            {"still: the ordinary nudge of four passes", false, 1, 0.6199f, 0.6201f, true},
        };
        for (const auto &c : cases) {
            *m = khmtx_identity;
            Frame(m);
            Frame(m, {0.3f, 0, 0}); // 0.2 into a sphere whose side was 0.1 off the wall
            if (!c.moved_this_frame)
                Frame(m);
            KHVEC pos = {0.6f, 0.01f, 0}, vel = {0, 0, 0};
            TerrainImpactInfo info = {0, 0};
            // The track is written by hand, so the object starts out standing on platform 0
            // although it never landed there.
            TrackInfo[0] = {&info, 0, TERR_TRACK_STANDING, TERR_TRACK_FRAMES};
            if (c.scale == 1)
                NewTerrain(&pos, &vel, &info, 0, 0, 0.5f);
            else
                NewTerrainScaleY(&pos, &vel, &info, 0, 0, 0.5f, c.scale);
            // The wall stands at 0.3 and the radius is 0.5, so a full push ends at 0.8 or just
            // past it. The still case gains only 0.02 over its start at 0.6.
            EXPECT_GE(pos.x, c.min_x) << c.what;
            EXPECT_LE(pos.x, c.max_x) << c.what;
            // An ellipsoid works on scaled copies of the polys, and the global must point back at
            // the usual set afterwards, or the next query would read the wrong ones.
            EXPECT_EQ(ScaleTerrain, ScaleTerrainT1) << c.what;
            EXPECT_EQ(TrackInfo[0].flags == TERR_TRACK_STANDING, c.still_standing)
                << c.what << ": pushed onto static ground, no longer on the platform";
            // The track still belongs to the object. Only its standing state changes.
            EXPECT_EQ(TrackInfo[0].owner, &info) << c.what;
        }
    });
}

CONSOLE_TEST(TerrainPlatform, ARisingPlatformPicksUpWhatRestsOnIt)
{
    InFreshProcess([] {
        StartTerrainTests();
        TestScene scene(1);
        LoadTestLevel("LIFT", TerFileBytes({Platform(0, {TerFloorQuad(-2, -2, 2, 2, 0)})}), &scene.scene);
        KHMTX *m = &scene.insts[0].mtx;
        Frame(m);
        Frame(m, {0, 0.05f, 0}); // 0.04 into the sphere resting 0.01 above it, which has no track
        // The object has no speed of its own, so any gain in height comes from the platform.
        KHVEC pos = {0.5f, 0.01f, 0.7f}, vel = {0, 0, 0};
        TerrainImpactInfo info = {0, 0};
        NewTerrain(&pos, &vel, &info, 0, 0, 0.5f);
        EXPECT_GE(pos.y, 0.05f) << "on the platform's top";
        EXPECT_LT(pos.y, 0.06f);
        EXPECT_EQ(info.landed, 1);
        // The move makes the track itself, which lets the following frames treat the object as a
        // rider.
        TerrainTrack *track = ScanTerrId(&info);
        ASSERT_NE(track, nullptr) << "attached to the platform";
        EXPECT_EQ(track->plat, 0);
        EXPECT_EQ(track->flags, TERR_TRACK_STANDING);
    });
}

// A move's context set up by hand, its first contact found: what a move
// pass hands to the embedded resolution.
static void OpenPassAt(KHVEC centre, TerrainImpactInfo *info)
{
    // A query holds the shape's centre, unlike the position given to NewTerrain, which is its
    // lowest point.
    TerI->pos = TerI->startpos = centre;
    TerI->move = TerI->startvel = {0, 0, 0};
    // These three must agree: 0.5 squared is 0.25, and 1 / 0.5 is 2.
    TerI->radius = 0.5f, TerI->radius2 = 0.25f, TerI->invradius = 2;
    TerI->backoff = 0.01f, TerI->epsilon = 0.00001f;
    TerI->info = info;
    TerI->scanmode = 0;
    CurTrackInfo = nullptr;
    // HitTerrain comes last and leaves the contact in hitkind, which the caller checks before it
    // goes on.
    ScanTerrain(1, 0);
    DerotateMovementVector();
    HitTerrain();
}

// The resolution replaces the query, the poly set and the sphere list while it works. Whether it
// succeeds or gives up, it must put them back, because the outer move goes on using them.
CONSOLE_TEST(TerrainPlatform, TheEmbeddedResolutionRestoresTheQueryOnEveryWayOut)
{
    InFreshProcess([] {
        StartTerrainTests();
        TestScene scene(1);
        TerPolyDesc wall = WallFacingPlusX();
        LoadTestLevel("RESTORE", TerFileBytes({Platform(0, {wall})}), &scene.scene);
        KHMTX *m = &scene.insts[0].mtx;
        Frame(m);
        Frame(m, {0.3f, 0, 0});
        const struct {
            const char *what;
            // The replay starts from the wall's old place at 0. A centre at 0.6 is clear of it
            // with a radius of 0.5, so the contact can be resolved, while one at 0.35 is already
            // inside and the result is 1.
            float x; // the centre, the wall now at 0.3
            int result;
        } cases[] = {
            {"resolved", 0.6f, 0},
            {"the replay starts inside too", 0.35f, 1},
        };
        for (const auto &c : cases) {
            TestQuery query;
            TerrainQueryContext *outer = TerI;
            TerrainImpactInfo info = {0, 0};
            OpenPassAt({c.x, 1, 0}, &info);
            ASSERT_EQ(TerI->hitkind, TERR_HIT_FACE | TERR_HIT_OVERLAP) << c.what;
            KHVEC far = {100, 100, 100}, vel = {0, 0, 0};
            // Two entries, so that a list emptied by the inner move and not restored would show in
            // the count.
            AddCollisionSphere(&far, 1);
            AddCollisionSphere(&far, 1);
            void *stack_top = KhScratchAlloc32(16);
            KhScratchRelease();
            EXPECT_EQ(TerrainPlatformEmbedded(&vel), c.result) << c.what;
            EXPECT_EQ(TerI, outer) << c.what;
            EXPECT_EQ(ScaleTerrain, ScaleTerrainT1) << c.what;
            EXPECT_EQ(curSphereter, 2) << c.what;
            EXPECT_EQ(KhScratchAlloc32(16), stack_top) << c.what;
            KhScratchRelease();
            // Each case expects a count of 2, so the spheres must not stay in the list for the
            // next one.
            TerrFlush();
        }
    });
}

CONSOLE_TEST(TerrainPlatform, ATurningPlatformCarriesWhatStandsOnItRound)
{
    InFreshProcess([] {
        StartTerrainTests();
        TestScene scene(1);
        // The rotation flag is needed here: without it a platform keeps its polys unturned,
        // whatever its matrix says.
        LoadTestLevel("TURN", TerFileBytes({Platform(0, {TerFloorQuad(-2, -2, 2, 2, 0)}, TERR_FLAG_ROTATES)}),
                      &scene.scene);
        KHMTX *m = &scene.insts[0].mtx;
        Frame(m);
        Frame(m);
        KHVEC pos = {1.5f, 0.3f, 0.3f}, vel = {0, -0.5f, 0};
        TerrainImpactInfo info = {0, 0};
        NewTerrainScaleY(&pos, &vel, &info, 0, 0.003f, 0.4f, 2);
        ASSERT_EQ(info.landed, 1);
        KHVEC start = pos;
        // A full turn is 65536, so one step is 5.625 degrees and four make 22.5.
        enum { STEP = 1024, FRAMES = 4 };
        for (int frame = 1; frame <= FRAMES; frame++) {
            // Written out because Frame can only shift a matrix. The rotation is set afresh from
            // the start each time, STEP * frame, so it does not add up rounding errors.
            TerrainPlatformOldUpdate();
            KhMtxSetRotationY(m, STEP * frame);
            TerrainPlatformNewUpdate();
            vel = {0, -0.01f, 0};
            NewTerrainScaleY(&pos, &vel, &info, 0, 0.003f, 0.4f, 2);
            EXPECT_EQ(info.landed, 1) << "frame " << frame;
        }
        KHVEC expect;
        // The matrix began as identity and now holds the whole turn, so it takes the resting place
        // straight to where the object should be after all the frames.
        KhVecMtxTransform(&expect, &start, m);
        EXPECT_NEAR(pos.x, expect.x, 0.01f) << "turned with the platform";
        EXPECT_NEAR(pos.z, expect.z, 0.01f);
        EXPECT_NEAR(pos.y, start.y, 0.01f);
        // From about (1.5, 0.3), a turn of 22.5 degrees shifts z by at least 0.55 whichever way it
        // goes, so an object left behind cannot pass.
        EXPECT_GT(fabsf(pos.z - start.z), 0.4f) << "it did turn";
    });
}
