// Geometry objects: the system list, bounds of geometry and face-on parts,
// triangle planes, strides and the starfield packet.
#include "host/testsupport/consoletest.h"
#include "kh3d/khgobj.h"
#include "kh3d/tests/gobjpackets.h"
#include "khcore/khmem.h"
#include "khcore/tests/firstreport.h"
#include "khmath/khrand.h"
#include "khmath/khtrig.h"

#include <string>
#include <vector>

// Builds small geometry by hand, runs the library on it and holds the results against worked
// values or against the library's own plane and rotation functions. GeomWith turns a list of
// positions into a geom for the bounds and plane tests, and ExpectVec compares a vector by
// component. Tests that touch global state, such as the system list, the id counter and the
// allocation total, go through InFreshProcess. Stars repeats the random draws of the starfield, so
// both sides must start from the same seed and draw in the same order.
static KHGEOM *GeomWith(const std::vector<KHVEC> &positions)
{
    KHGEOM *geom = KhGeomCreate();
    geom->vtx_count = geom->vtx_alloc = (int)positions.size();
    // 36 bytes is the stride checked below for vertex type 0. The extra byte keeps the request
    // above zero when the list is empty: 36 * 0 + 1 = 1.
    KHVTX *vtx = (KHVTX *)KhMemAllocFn(36 * (int)positions.size() + 1, "test", __LINE__);
    for (size_t i = 0; i < positions.size(); i++)
        memcpy(&vtx[i].x, &positions[i], sizeof(KHVEC));
    geom->vtx = vtx;
    return geom;
}

static void ExpectVec(const KHVEC &v, float x, float y, float z, const std::string &what)
{
    EXPECT_FLOAT_EQ(v.x, x) << what;
    EXPECT_FLOAT_EQ(v.y, y) << what;
    EXPECT_FLOAT_EQ(v.z, z) << what;
}

CONSOLE_TEST(KhGobj, NewObjectsGoFirstAndDestroyingOneRelinksItsNeighbours)
{
    InFreshProcess([] {
        KhGobjInit();
        // Taken before the first object, so that the check after the second start measures what is
        // left of everything allocated in between.
        int before = totalloc;
        // The declarators run from left to right, so c is created last and heads the list: c, b,
        // a.
        KHGOBJ *a = KhGobjCreate(), *b = KhGobjCreate(), *c = KhGobjCreate();
        EXPECT_EQ(sysgobj, c);
        EXPECT_EQ(c->next, b);
        EXPECT_EQ(b->next, a);
        EXPECT_EQ(a->prev, b);
        // Taking out the middle object exercises both links; taking out the head below shows that
        // sysgobj moves on and the new head has no prev.
        KhGobjDestroy(b);
        EXPECT_EQ(c->next, a);
        EXPECT_EQ(a->prev, c);
        KhGobjDestroy(c);
        EXPECT_EQ(sysgobj, a);
        EXPECT_EQ(a->prev, nullptr);

        // A second start destroys what the first list held, geoms and all.
        KhGobjAddGeom(a, GeomWith({{1, 2, 3}}));
        KhGobjAddGeom(a, GeomWith({{4, 5, 6}}));
        // The returned pointer is dropped and no object owns this geom, so the second start cannot
        // reach it and its size stays in the total.
        KhFaceOnGeomCreate();
        KHFACEONGEOM *faceon = KhFaceOnGeomCreate();
        faceon->sprites = (KHFACEONSPRITE *)KhMemAllocFn(24, "test", __LINE__);
        KhGobjAddFaceOnGeom(a, faceon);
        KhGobjCreate();
        KhGobjInit();
        EXPECT_EQ(sysgobj, nullptr);
        EXPECT_EQ(sysinit, 1);
        EXPECT_EQ(totalloc, before + (int)sizeof(KHFACEONGEOM)) << "only the unowned face-on geom is left";
        KhGobjCreate();
        KhGobjClose();
        EXPECT_EQ(sysgobj, nullptr);
        EXPECT_EQ(sysinit, 1);
    });
}

CONSOLE_TEST(KhGobj, GeomsTakeIdsInOrderAndPrimitivesIndexArraysFromTypeThree)
{
    InFreshProcess([] {
        KHGEOM *first = KhGeomCreate(), *second = KhGeomCreate();
        EXPECT_EQ(first->id, 0);
        EXPECT_EQ(second->id, 1);
        const struct {
            int type;
            bool indexed;
        } cases[] = {{2, false}, {3, true}, {5, true}, {8, true}};
        for (const auto &c : cases) {
            KHPRIM *prim = KhPrimCreate(7, c.type);
            EXPECT_EQ(prim->count, 7);
            EXPECT_EQ(prim->count_alloc, 7);
            EXPECT_EQ(prim->idx != nullptr, c.indexed) << c.type;
            KhGeomAddPrim(first, prim);
        }
        // The primitives were added in the order 2, 3, 5, 8, so finding 8 in fourth place shows
        // that KhGeomAddPrim appends.
        EXPECT_EQ(first->prims->next->next->next->type, 8);
        KhPrimDestroy(nullptr);
    });
}

CONSOLE_TEST(KhGobjCalcDims, BoundsOfOneVertexOneSpriteAndSeveralGeoms)
{
    InFreshProcess([] {
        KHGOBJ *part = KhGobjCreate();
        KhGobjAddGeom(part, GeomWith({{1, 2, 2}}));
        KhGobjCalcDims(part);
        ExpectVec(part->bound_min, 1, 2, 2, "one vertex min");
        ExpectVec(part->bound_max, 1, 2, 2, "one vertex max");
        ExpectVec(part->bound_centre, 1, 2, 2, "one vertex centre");
        // Measured from the origin: sqrt(1 + 4 + 4) = 3. The centre coincides with the one vertex,
        // so the radius about it is 0.
        EXPECT_FLOAT_EQ(part->bound_radius, 3);
        EXPECT_FLOAT_EQ(part->centre_radius, 0);

        KhGobjAddGeom(part, GeomWith({{-3, 0, 0}, {1, 0, 4}}));
        KhGobjCalcDims(part);
        ExpectVec(part->bound_min, -3, 0, 0, "three vertices min");
        ExpectVec(part->bound_max, 1, 2, 4, "three vertices max");
        ExpectVec(part->bound_centre, -1, 1, 2, "three vertices centre");
        // The vertex farthest from the origin is (1, 0, 4): 1 + 16 = 17. About the centre (-1, 1,
        // 2) it is (-3, 0, 0): 4 + 1 + 4 = 9.
        EXPECT_FLOAT_EQ(part->bound_radius_sq, 17);
        EXPECT_FLOAT_EQ(part->centre_radius_sq, 9);

        KHGOBJ *sprites = KhGobjCreate();
        sprites->type = 1;
        KHFACEONGEOM *faceon = KhFaceOnGeomCreate();
        faceon->sprites = (KHFACEONSPRITE *)KhMemAllocFn(24, "test", __LINE__);
        faceon->sprites[0] = {{0, 0, 0}, 1, 2, {}};
        faceon->sprite_count = 1;
        KhGobjAddFaceOnGeom(sprites, faceon);
        KhGobjCalcDims(sprites);
        // The reach widens the box twice.
        ExpectVec(sprites->bound_min, -4, -4, -4, "sprite min");
        ExpectVec(sprites->bound_max, 4, 4, 4, "sprite max");
        EXPECT_FLOAT_EQ(sprites->bound_radius, 0);
        // A corner one reach of 2 away on each axis lies at sqrt(4 + 4 + 4), so this radius takes
        // the reach once while the box holds it twice.
        EXPECT_FLOAT_EQ(sprites->centre_radius, sqrtf(12));
    });
}

// An empty geom beside one vertex at (1, 2, 2): the bounds are the vertex's.
CONSOLE_TEST(KhGobjCalcDims, AGeomWithoutVerticesAddsNothingAndOneLackingItsArrayIsFatal)
{
    InFreshProcess([] {
        KHGOBJ *part = KhGobjCreate();
        KhGobjAddGeom(part, KhGeomCreate());
        KhGobjAddGeom(part, GeomWith({{1, 2, 2}}));
        KhGobjCalcDims(part);
        // Had the empty geom counted as a point at the origin, the minimum would be (0, 0, 0).
        ExpectVec(part->bound_min, 1, 2, 2, "min");
        ExpectVec(part->bound_max, 1, 2, 2, "max");
        EXPECT_FLOAT_EQ(part->bound_radius, 3);

        KHGEOM *lacking = KhGeomCreate();
        // Claims three vertices without being given an array, unlike the empty geom above.
        lacking->vtx_count = 3;
        KhGobjAddGeom(part, lacking);
        MakeTheFirstReport();
        ConsoleCapture console;
        EXPECT_THROW(KhGobjCalcDims(part), HostHalted);
        EXPECT_EQ(console.Messages(), std::vector<std::string>{"KhGobjCalcDims : Lock VB failed!"});
    });
}

CONSOLE_TEST(KhPrimCalcPlanes, OneFacingPerTriangleOddStripTrianglesSwapped)
{
    InFreshProcess([] {
        KhTrigInit();
        MakeTheFirstReport();
        // The uneven heights tilt the triangles differently, so a wrong choice of vertices shows
        // in the plane.
        KHGEOM *geom = GeomWith({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0.5f}, {0, 2, 0.25f}, {2, 2, 1}});
        const struct {
            int type;
            std::vector<unsigned short> idx; // for types 5 and 6
            int count;
            // Vertex numbers after the index look-up. Triangle t of a strip takes entries t, t + 1
            // and t + 2, and an odd t swaps the last two to keep the facing: for type 6, t = 1
            // reads 2, 3, 1 and gives {2, 1, 3}.
            std::vector<std::vector<int>> triangles;
        } cases[] = {
            {2, {}, 6, {{0, 1, 2}, {3, 4, 5}}},
            {3, {}, 5, {{0, 1, 2}, {1, 3, 2}, {2, 3, 4}}},
            {5, {5, 3, 1, 0, 2, 4}, 6, {{5, 3, 1}, {0, 2, 4}}},
            {6, {4, 2, 3, 1, 0}, 5, {{4, 2, 3}, {2, 1, 3}, {3, 1, 0}}},
        };
        const KHVTX *vtx = (const KHVTX *)geom->vtx;
        for (const auto &c : cases) {
            KHPRIM *prim = KhPrimCreate(c.count, c.type);
            for (size_t i = 0; i < c.idx.size(); i++)
                prim->idx[i] = c.idx[i];
            KhPrimCalcPlanes(prim, geom);
            ASSERT_NE(prim->planes, nullptr) << c.type;
            for (size_t t = 0; t < c.triangles.size(); t++) {
                KHPLANE expected;
                const KHVEC *p[3];
                for (int k = 0; k < 3; k++)
                    p[k] = (const KHVEC *)&vtx[c.triangles[t][k]].x;
                KhPlnEqn(&expected, p[0], p[1], p[2]);
                // Compared bit for bit: the same function on the same corners in the same order
                // must give identical floats, so no tolerance is needed.
                EXPECT_EQ(memcmp(&prim->planes[t], &expected, sizeof expected), 0) << c.type << " triangle " << t;
            }
            ConsoleCapture console;
            EXPECT_THROW(KhPrimCalcPlanes(prim, geom), HostHalted) << "planes twice";
            EXPECT_EQ(console.Messages(), std::vector<std::string>{"assert"});
        }
        KHPRIM *pairs = KhPrimCreate(4, 4);
        // Type 4 is accepted but gets no planes, so users of the field must expect null.
        KhPrimCalcPlanes(pairs, geom);
        EXPECT_EQ(pairs->planes, nullptr);
    });
}

TEST(KhGobjStrides, VertexAndIndexStrides)
{
    const int vtx[][2] = {{0, 36}, {1, 28}, {2, 0}, {-1, 0}};
    for (const auto &c : vtx)
        EXPECT_EQ(KhVtxStride(c[0]), c[1]) << c[0];
    // Types 4 and 5 give the bytes of one element, two or three indices of 2 bytes each.
    const int prim[][2] = {{2, 0}, {3, 0}, {4, 4}, {5, 6}, {6, 0}, {7, 32}, {8, 0}};
    for (const auto &c : prim)
        EXPECT_EQ(KhPrimStride(c[0]), c[1]) << c[0];
}

// The expected stars: (0, 0, r) turned about X by one draw and about Y by
// twice the next, in that order.
static std::vector<KHVEC> Stars(int n, float radius)
{
    std::vector<KHVEC> stars;
    for (int i = 0; i < n; i++) {
        // The draw for x comes before the draw for y. Doubling in uint32_t wraps on a large draw,
        // where a signed int would overflow.
        int x = (int)KhRand(&global_rand), y = (int)(2 * (uint32_t)KhRand(&global_rand));
        KHVEC far = {0, 0, radius}, star;
        KhVecRotateX(&star, &far, x);
        KhVecRotateY(&star, &star, y);
        stars.push_back(star);
    }
    return stars;
}

CONSOLE_TEST(KhCreateStarfield, BatchesOfFortyTwoPointsEachWithTheirCountAndCall)
{
    InFreshProcess([] {
        KhTrigInit();
        const struct {
            int n;
            std::vector<unsigned int> batches;
            // Units of 16 bytes after the header. A batch of m points takes 1 + 8 + 4 + 4m + 1
            // words: 182 for 42 and 18 for 1, so 43 stars need 200 / 4 = 50. For 42 alone, 182 / 4
            // = 45.5 is padded up to 46.
            unsigned int qwc;
        } cases[] = {{43, {42, 1}, 50}, {42, {42}, 46}, {0, {}, 0}, {-5, {}, 0}};
        for (const auto &c : cases) {
            KhRandSetSeed(nullptr, 7);
            std::vector<KHVEC> stars = Stars(c.n, 50.0f);
            KhRandSetSeed(nullptr, 7);
            unsigned int *packet = KhCreateStarfield(c.n, 50.0f);
            ASSERT_NE(packet, nullptr);
            EXPECT_EQ(packet[0], 0x60000000u | c.qwc) << c.n;
            EXPECT_EQ(packet[2], 0u);
            EXPECT_EQ(packet[3], 0u);
            const unsigned int *p = packet + 4;
            size_t star = 0;
            for (unsigned int m : c.batches) {
                // The shift binds before the OR. The count m + 3 covers the two equal rows, the
                // row with the count and the m points.
                EXPECT_EQ(*p++, 0x6C0080D2u | (m + 3) << 16);
                for (int copy = 0; copy < 2; copy++) {
                    EXPECT_EQ(std::vector<unsigned int>(p, p + 4), (std::vector<unsigned int>{0x8000 | m, 0x20004000, 0x51, 0}));
                    p += 4;
                }
                EXPECT_EQ(std::vector<unsigned int>(p, p + 4), (std::vector<unsigned int>{m, 0, 0, 0}));
                p += 4;
                // The star index runs on across batches, so the second batch must continue where
                // the first one ended.
                for (unsigned int i = 0; i < m; i++, star++, p += 4)
                    EXPECT_EQ(std::vector<unsigned int>(p, p + 4),
                              (std::vector<unsigned int>{FloatBits(stars[star].x), FloatBits(stars[star].y),
                                                         FloatBits(stars[star].z), FloatBits(255.0f)}))
                        << "star " << star;
                EXPECT_EQ(*p++, 0x14000300u);
            }
            // The closed packet lies inside its block, the pad included.
            EXPECT_LE(4 * (1 + c.qwc) * 4, (unsigned int)alloc_list->size) << c.n;
            ConsoleCapture console;
            KhMemValidateFn();
            EXPECT_TRUE(console.Messages().empty()) << c.n;
        }
    });
}
