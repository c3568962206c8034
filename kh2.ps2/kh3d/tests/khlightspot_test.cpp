// Spot lights: the table, the working values each spot's passes are built
// from, the records and rectangles of the light mask and clears, the passes
// a frame gets, and spots drawn over a depth-tested scene by the host GS.
#include "host/hostgs.h"
#include "host/hostpng.h"
#include "host/testsupport/pictures.h"
#include "host/hosttrace.h"
#include "kh3d/khcamera.h"
#include "kh3d/khlightspot.h"
#include "kh3d/tests/scenetest.h"

#include <cstring>
#include <vector>

// Tests the spot light code at three levels, from single functions up to drawn pixels. The first
// tests fill the spot table or a KHSPOTVIEW by hand, call one function and compare the returned
// numbers, palettes, sprite records or stream words. The next ones run KhLightProcessSpot over a
// prepared frame, then WalkFrame follows the frame's chain and Collect turns it into a SpotPasses
// to compare. The last draws the frame and reads pixels back from the host's video memory. Tests
// that use the global table, trig tables or renderer streams run their body through
// InFreshProcess, and the frame tests need StartSpotFrame, or the same steps, before any spot is
// added.
CONSOLE_TEST(KhLightAddSpot, TakesEightAndRefusesTheNinthLeavingTheTable)
{
    InFreshProcess([] {
        KhLightInit();
        for (int i = 0; i < KHLIGHT_SPOTS; i++) {
            KHVEC at = {(float)i, 2, 3};
            KHLIGHTSPOT *spot = KhLightAddSpot(&at, 0x80112233u + i, 2, 1.5f);
            // Slots are handed out in table order and the returned pointer is the slot itself, so
            // the checks below read the table and not a copy.
            ASSERT_EQ(spot, &KhLightSpots[i]);
            EXPECT_EQ(spot->position.x, (float)i);
            EXPECT_EQ(spot->colour, 0x80112233u + i);
            EXPECT_EQ(spot->flags, 2u);
            EXPECT_EQ(spot->size, 1.5f);
        }
        // The refused spot has values unlike any stored one, so a write into any slot, even one
        // with the count left at eight, would show up in the memcmp.
        KHLIGHTSPOT before[KHLIGHT_SPOTS];
        memcpy(before, KhLightSpots, sizeof before);
        KHVEC at = {9, 9, 9};
        EXPECT_EQ(KhLightAddSpot(&at, 1, 0, 1), nullptr);
        EXPECT_EQ(KhLightSpotCnt, KHLIGHT_SPOTS);
        EXPECT_EQ(memcmp(before, KhLightSpots, sizeof before), 0);
        KhLightInit();
        EXPECT_EQ(KhLightSpotCnt, 0);
    });
}

CONSOLE_TEST(KhLightSpotDepthLevels, FitTheSpheresDepthRangeIntoOneByte)
{
    // The expected numbers fit together. The base is zf rounded down to a multiple of 2^shift, and
    // b is that multiple kept to one byte: 113664 / 1024 = 111, while 0x20000 / 512 = 256 wraps to
    // 0. The steps are the levels from base up to zn, rounded up, plus 8, with a limit of 256:
    // (140000 - 113664) / 1024 gives 26, and 26 + 8 = 34.
    const struct {
        const char *name;
        float zf, zn;
        int near_usable;
        int shift, base, steps, b;
    } cases[] = {
        {"two bands apart: 2^10 a level", 114000, 140000, 1, 10, 113664, 34, 111},
        {"one band: 2^9", 0x20005, 0x20005, 1, 9, 0x20000, 9, 0},
        {"within one band: at least 2^8", 0x20000, 0x20000, 1, 8, 0x20000, 8, 0},
        {"a forced near side over a far side below 2^16: 256 levels at most", 1000, 16777215, 1, 8, 768, 256, 3},
        {"a forced near side wrapped below the far one", 0x10000, 16777215, 1, 16, 0x10000, 256, 1},
        {"near point unusable", 114000, 140000, 0, 16, 65536, 10, 1},
    };
    for (const auto &c : cases) {
        // The view starts zeroed and only the two depths are filled in, so the four results must
        // come from those and the near_usable argument alone.
        KHSPOTVIEW v = {};
        v.zf = c.zf;
        v.zn = c.zn;
        KhLightSpotDepthLevels(&v, c.near_usable);
        EXPECT_EQ(v.shift, c.shift) << c.name;
        EXPECT_EQ(v.base, c.base) << c.name;
        EXPECT_EQ(v.steps, c.steps) << c.name;
        EXPECT_EQ(v.b, c.b) << c.name;
    }
}

CONSOLE_TEST(KhLightSpotConversionPalettes, RunFromTheFarBandToTheNearOne)
{
    KHSPOTVIEW v = {};
    v.zf = 114000;
    v.zn = 140000;
    // The palettes depend on shift, base, steps and b, so the levels must be worked out first. A
    // band is 65536 depths, which is 64 levels at shift 10; that is why entry 1 of palette A has
    // 64 in its low byte and entry 2 has 128.
    KhLightSpotDepthLevels(&v, 1); // shift 10, b 111, 34 steps; bands 1 to 3
    unsigned int a[256], b[256];
    KhLightSpotConversionPalettes(&v, a, b);
    // Bits 16 to 23 of B are the low byte of A less b, modulo 256: 64 - 111 gives 209, 128 - 111
    // gives 17 and 33 - 111 gives 178. In entry 0 both are 111, which leaves 0. Entry 255 repeats
    // entry 3, so the last value holds to the palette's end.
    const struct {
        int entry;
        unsigned int a, b;
    } cases[] = {
        {0, 111 * 0x10001u, 0},                                              // before the far band
        {1, 64 + (111u << 16) + 0x80000000u, (209u << 16) + 0x80000000u},    // t = 64 from band 1
        {2, 128 + (111u << 16) + 0x80000000u, (17u << 16) + 0x80000000u},
        {3, 33 + (111u << 16), (178u << 16) + 0x7f000000u},                  // from the near band on
        {255, 33 + (111u << 16), (178u << 16) + 0x7f000000u},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(a[c.entry], c.a) << "A " << c.entry;
        EXPECT_EQ(b[c.entry], c.b) << "B " << c.entry;
    }
}

CONSOLE_TEST(KhLightSpotIntensityPalette, RisesFromTheFarSideAndFallsToZeroBeforeTheNearSide)
{
    InFreshProcess([] {
        KhTrigInit();
        // A camera whose screen depth is 2^24 / view depth.
        const float zc = 0, zk = 16777216.0f;
        // A centre at depth 10 with size 2 spans view depths 8 to 12. Screen depth grows towards
        // the camera, so the far side zf comes from 12 and is the smaller number.
        KHLIGHTSPOT spot = {{0, 0, 10}, 2, 0x80336699u, 0};
        KHSPOTVIEW v = {};
        v.p[2] = 10;
        v.zf = zk / 12, v.zn = zk / 8;
        KhLightSpotDepthLevels(&v, 1);
        unsigned int pal[256];
        KhLightSpotIntensityPalette(&v, &spot, zc, zk, pal);
        unsigned int peak = 0;
        int first_lit = -1;
        for (int j = 0; j < 256; j++) {
            // Level j is stored at j + b modulo 256, so the levels may run past entry 255 and
            // carry on from entry 0. All checks go through the same rotation.
            unsigned int entry = pal[(j + v.b) & 255];
            if (j >= v.steps) {
                EXPECT_EQ(entry, 0u) << "beyond the levels, " << j;
                continue;
            }
            EXPECT_EQ(entry & 0xffffff, 0x336699u) << j;
            peak = entry >> 24 > peak ? entry >> 24 : peak;
            // The colour bits are never zero here, so an alpha of exactly 0x40 passes: 0x40336699
            // is above 0x40000000. The level found is therefore the first with at least half of
            // the spot's 0x80 alpha.
            if (first_lit < 0 && entry > 0x40000000u)
                first_lit = j;
        }
        EXPECT_EQ(pal[v.b] >> 24, 0u) << "the first level lies beyond the far side";
        EXPECT_EQ(pal[(v.steps - 1 + v.b) & 255] >> 24, 0u) << "the last past the near side";
        EXPECT_GE(peak, 0x7cu) << "close to the spot's alpha";
        EXPECT_LE(peak, 0x80u);
        ASSERT_GE(first_lit, 0);
        // Besides filling the palette, the call sets zs to the depth at which that first
        // half-bright level starts, so it changes the view it is given.
        EXPECT_EQ(v.zs, v.base + first_lit * (1 << v.shift));
    });
}

CONSOLE_TEST(KhLightSpotPairRecord, GivesABlockForEachHalfOfTheScreenTheRectangleTouches)
{
    struct Block {
        float x, u, width;
    };
    // Positions are in sixteenths of a pixel: 5120 is column 320 and 6144 is column 384. The block
    // for the right half thus starts 64 columns after the left one, and its u starts 64 further as
    // well. A du of 128 only shifts u, from 96 to 224, and leaves x alone.
    const struct {
        const char *name;
        int left, right, du;
        std::vector<Block> blocks;
    } cases[] = {
        {"inside the left half", 96, 200, 0, {{5120, 0, 64}}},
        {"across pixel 320", 264, 376, 0, {{5120 + 16 * 32, 32, 32}, {6144, 64, 32}}},
        {"from 480 on", 480, 640, 0, {{6144 + 16 * 32, 96, 32}}},
        {"second byte's columns", 480, 640, 128, {{6144 + 16 * 32, 224, 32}}},
    };
    for (const auto &c : cases) {
        KHSPOTVIEW v = {};
        // The rows 10 to 50 are widened outwards to multiples of 4, giving 8 to 52, and (52 - 8) /
        // 4 makes the 11 sprites expected below.
        v.left = c.left, v.right = c.right, v.top = 10, v.bottom = 50;
        KHFXSPRITE2SET set;
        KhLightSpotPairRecord(&set, &v, 0x80800080u, c.du, 0.5f, 6.5f);
        ASSERT_EQ(set.header.blocks, (int)c.blocks.size()) << c.name;
        EXPECT_EQ(set.header.depth, 33554432.0f);
        for (size_t k = 0; k < c.blocks.size(); k++) {
            const Block &want = c.blocks[k];
            EXPECT_EQ(set.start_a.x[k], want.x) << c.name << " block " << k;
            EXPECT_EQ(set.start_b.x[k], want.x) << c.name << " block " << k;
            EXPECT_EQ(set.start_a.u[k], want.u / 1024.0f) << c.name << " block " << k;
            EXPECT_EQ(set.extent_a.x[k], 16 * want.width) << c.name << " block " << k;
            EXPECT_EQ(set.extent_b.u[k], want.width / 1024.0f) << c.name << " block " << k;
            EXPECT_EQ(set.sprites[k], 11) << "rows 8 to 52 in steps of 4";
            // Each block holds two interleaved sets of sprites. Set a starts at row 8 (128 / 16)
            // and set b two rows lower at row 10 (160 / 16), and a step of 64 moves on four rows,
            // so together they cover the rectangle without overlapping.
            EXPECT_EQ(set.start_a.y[k], 128.0f);
            EXPECT_EQ(set.start_b.y[k], 160.0f);
            // The texture rows are 16, twice the start row 8, plus the two offsets passed in: 16 +
            // 0.5 for set a and 16 + 6.5 for set b.
            EXPECT_EQ(set.start_a.v[k], 16.5f / 1024.0f);
            EXPECT_EQ(set.start_b.v[k], 22.5f / 1024.0f);
            EXPECT_EQ(set.step_a.y[k], 64.0f);
            EXPECT_EQ(set.colour[k], 0x80800080u);
        }
    }
}

CONSOLE_TEST(KhLightSpotIntensityRecord, CutsTheRectangleInto32RowBands)
{
    struct Block {
        float y, v;
        int sprites;
    };
    // A sprite covers two rows, and v moves on by 128 for each band of 32. From 40 to 100, the
    // first block has (64 - 40) / 2 = 12 sprites and starts 2 * (40 - 32) = 16 into its band's v.
    // The next has a full 16, and the last (100 - 96) / 2 = 2. With a bottom of 97 the odd row
    // halves to 0 sprites, yet the block still counts in the header.
    const struct {
        const char *name;
        int top, bottom;
        std::vector<Block> blocks;
    } cases[] = {
        {"partial bands at both ends", 40, 100,
         {{640, 128 + 64.5f + 16, 12}, {1024, 256 + 64.5f, 16}, {1536, 384 + 64.5f, 2}}},
        {"a top on a band boundary has no first block", 64, 100, {{1024, 256 + 64.5f, 16}, {1536, 384 + 64.5f, 2}}},
        {"a bottom one past a boundary: a last block of none", 64, 97, {{1024, 256 + 64.5f, 16}, {1536, 384 + 64.5f, 0}}},
        {"a bottom on a boundary has no last block", 64, 96, {{1024, 256 + 64.5f, 16}}},
        {"inside one band", 40, 50, {{640, 128 + 64.5f + 16, 5}}},
    };
    for (const auto &c : cases) {
        KHSPOTVIEW v = {};
        v.left = 104, v.right = 200, v.top = c.top, v.bottom = c.bottom;
        KHFXSPRITESET set;
        KhLightSpotIntensityRecord(&set, &v);
        ASSERT_EQ(set.header.blocks, (int)c.blocks.size()) << c.name;
        for (size_t k = 0; k < c.blocks.size(); k++) {
            EXPECT_EQ(set.start.y[k], c.blocks[k].y) << c.name << " block " << k;
            EXPECT_EQ(set.start.v[k], c.blocks[k].v / 1024.0f) << c.name << " block " << k;
            EXPECT_EQ(set.sprites[k], c.blocks[k].sprites) << c.name << " block " << k;
            EXPECT_EQ(set.start.x[k], 16.0f * 104) << c.name;
            EXPECT_EQ(set.extent.x[k], 16.0f * 96) << c.name;
            // 32 sixteenths are two rows, the height one sprite advances.
            EXPECT_EQ(set.step.y[k], 32.0f) << c.name;
            EXPECT_EQ(set.colour[k], 0x80808080u) << c.name;
        }
    }
}

CONSOLE_TEST(KhLightSpotColumnRects, CutAtEvery64PixelBlockEachHalfAPixelWider)
{
    InFreshProcess([] {
        StartRenderer();
        KhRndrBeginSceneEx(-1, -2, 0);
        // Stream positions have the 640-pixel screen centred on 2048, so its left edge lies at
        // 2048 - 320, in sixteenths. Taking x0 away gives plain screen columns.
        const int x0 = (2048 - 320) * 16;
        struct Piece {
            int x, w;
        };
        // A partial piece is half a pixel wider than its columns: 56 * 16 + 8 = 904, and 8 * 16 +
        // 8 = 136. A whole 64-column block is 1016, or 63.5 pixels. A rectangle that ends inside
        // its first block is still drawn to that block's end: 264 to 312 gives one piece reaching
        // past 320.
        const struct {
            const char *name;
            int left, right;
            std::vector<Piece> pieces;
        } cases[] = {
            {"264 to 376: two", 264, 376, {{264 * 16, 56 * 16 + 8}, {320 * 16, 56 * 16 + 8}}},
            {"264 to 312: one to the block end", 264, 312, {{264 * 16, 56 * 16 + 8}}},
            {"whole blocks", 256, 448, {{4096, 1016}, {5120, 1016}, {6144, 1016}}},
            {"both ends partial", 200, 456, {{3200, 904}, {4096, 1016}, {5120, 1016}, {6144, 1016}, {7168, 136}}},
        };
        for (const auto &c : cases) {
            KHSPOTVIEW v = {};
            v.left = c.left, v.right = c.right, v.top = 20, v.bottom = 60;
            rndrstream_3d = rndrstream_3d_u;
            KhRndrStreamLink(rndrstream_3d);
            // Taken after the link, so the distance from here counts only the words
            // KhLightSpotColumnRects appends, 28 for each piece.
            const unsigned int *at = rndrstream_3d->ptr;
            KhLightSpotColumnRects(&v, 1234);
            ASSERT_EQ(rndrstream_3d->ptr, at + 28 * c.pieces.size()) << c.name;
            for (size_t k = 0; k < c.pieces.size(); k++) {
                // Skips the 8 words of tags at the head of each piece. After that d[0] starts the
                // colour, d[8] to d[10] are x, y and depth of the first corner, and d[16] and
                // d[17] are x and y of the opposite one.
                const unsigned int *d = at + 28 * k + 8;
                EXPECT_EQ((int)d[8] - x0, c.pieces[k].x) << c.name << " piece " << k;
                EXPECT_EQ((int)(d[16] - d[8]), c.pieces[k].w) << c.name << " piece " << k;
                EXPECT_EQ((int)(d[17] - d[9]), 16 * 40) << c.name;
                EXPECT_EQ(d[10], 1234u) << c.name;
                EXPECT_EQ(d[0], 0u) << c.name << ": colour 0";
            }
            KhRndrStreamClose(rndrstream_3d);
        }
    });
}

// What the frame's chain does for the spots: the fx entries run, each with
// the register writes CALLed last before it; the writes inside the
// streams; and the fans' first vertices.
typedef std::vector<std::pair<unsigned int, uint64_t>> Writes;
// The same register write lands in different places depending on how it reaches the chain: writes
// in called packets are stored with the run they precede, and those placed directly in a stream go
// into inline_writes in chain order.
typedef struct SpotPasses {
    std::vector<std::pair<unsigned int, Writes>> runs;
    Writes inline_writes;
    std::vector<std::vector<unsigned int>> fan_centres; // x, y, z
    uint64_t fan_blend;                                 // the ALPHA_1 written last before the last fan
} SpotPasses;

// Collect gets only the tag and a string from TagWalk, so its results gather in these two
// variables. called holds the latest called packet between one tag and the next.
static SpotPasses walked;
static Writes called;

// Sorts one DMA tag of the chain. A packet ending in RET was called; one with CNT lies in the
// stream itself. Whatever matches neither pattern is passed over, and the tag is returned
// unchanged in every case.
static const unsigned int *Collect(const unsigned int *tag, const char *)
{
    enum { DMA_CNT = 1, DMA_RET = 6, VIF_UNPACK = 0x6C, VIF_DIRECT = 0x50, PRIM_FAN = 5 };
    unsigned int id = tag[0] >> 28 & 7, qwc = tag[0] & 0xFFFF;
    // The tag fills quadword 0, so tag[4 * qwc] is the first word of the packet's last quadword,
    // and its low 16 bits are the entry that is started. called is not emptied here, so a run
    // without register writes of its own is recorded with those of the run before it.
    if (id == DMA_RET && tag[3] >> 24 == VIF_UNPACK && qwc)
        walked.runs.push_back({tag[4 * qwc] & 0xFFFF, called});
    // A direct packet needs at least two quadwords to matter, the GIF tag and one of data; without
    // this check the reads below could go past the packet.
    if ((id != DMA_RET && id != DMA_CNT) || tag[3] >> 24 != VIF_DIRECT || qwc < 2)
        return tag;
    const unsigned int *gif = tag + 4;
    unsigned int nloop = gif[0] & 0x7FFF, prim = gif[1] >> 15 & 0x7FF, nreg = gif[1] >> 28;
    // One register per loop with descriptor 14 is the GIF's address and data form. Each quadword
    // holds a 64-bit value in its first two words and the register number in the third.
    if (nreg == 1 && gif[2] == 14) {
        Writes writes;
        for (unsigned int i = 0; i < nloop; i++)
            writes.push_back({gif[6 + 4 * i], gif[4 + 4 * i] | (uint64_t)gif[5 + 4 * i] << 32});
        // A called packet replaces the previous one, since only the writes nearest before a run
        // are wanted, while writes in the stream add up over the whole walk.
        if (id == DMA_RET)
            called = writes;
        else
            walked.inline_writes.insert(walked.inline_writes.end(), writes.begin(), writes.end());
    }
    // Fans here have three registers per vertex, so the position of the first vertex is the third
    // quadword after the GIF tag, words 12 to 14. The comparison covers all eleven PRIM bits, so a
    // fan with any attribute bit set would not be counted.
    if (nreg == 3 && prim == PRIM_FAN) {
        walked.fan_centres.push_back({gif[12], gif[13], gif[14]});
        // The walk runs in chain order, so the last match is the blend in force when this fan is
        // drawn. With several fans the last one's blend remains.
        for (const auto &w : walked.inline_writes)
            if (w.first == GS_ALPHA_1)
                walked.fan_blend = w.second;
    }
    return tag;
}

static SpotPasses WalkFrame(void)
{
    // Both must be emptied, because each walk starts again at the head of the chain. A second walk
    // would otherwise count the first one's fans again.
    walked = {};
    called = {};
    TagWalk(rndrstream_start, Collect);
    return walked;
}

// Sets up a frame with a camera but nothing drawn. The camera object is already destroyed when
// spots are processed, so they have to work from what KhCameraSet left in place. KhLightFxSetup
// comes after the scene has ended and before the spots are added.
static void StartSpotFrame(void)
{
    StartRenderer();
    KhLightInit();
    KhLightMatInit();
    KhRndrBeginScene(-1);
    KHCAMERA *camera = KhCameraCreate();
    KhCameraSet(camera);
    KhCameraDestroy(camera);
    KhRndrEndScene();
    KhLightFxSetup();
}

CONSOLE_TEST(KhLightProcessSpot, DrawsTheRunsTheDepthRangeNeedsAndSkipsHiddenSpots)
{
    const Writes none;
    // The runs for a depth range that spans several bands. The third run turns COLCLAMP off so
    // that sums wrap instead of saturating, and the fourth must turn it on again before anything
    // else is drawn.
    const std::vector<std::pair<unsigned int, Writes>> wide = {
        {0x308, {{GS_ALPHA_1, 0x0a}}},
        {0x308, {{GS_ALPHA_1, 0x58}}},
        {0x308, {{GS_ALPHA_1, 0x48}, {GS_COLCLAMP, 0}}},
        {0x308, {{GS_ALPHA_1, 0x58}, {GS_COLCLAMP, 1}, {GS_TEST_1, 0x4c000}}},
        {0x306, {{GS_COLCLAMP, 1}}},
    };
    // The same list without the second and third runs, which a range inside one band does not
    // need.
    const std::vector<std::pair<unsigned int, Writes>> narrow = {
        {0x308, {{GS_ALPHA_1, 0x0a}}},
        {0x308, {{GS_ALPHA_1, 0x58}, {GS_COLCLAMP, 1}, {GS_TEST_1, 0x4c000}}},
        {0x306, {{GS_COLCLAMP, 1}}},
    };
    // An empty list stands for a spot that must add nothing at all. The one in front of depth 1
    // reaches from -0.3 to 0.7 in view depth, so no part of it is left to draw.
    const struct {
        const char *name;
        KHVEC at;
        float size;
        std::vector<std::pair<unsigned int, Writes>> runs; // after the depth bytes' 0x304
    } cases[] = {
        {"near and deep: every run", {0, 0, 10}, 2, wide},
        {"by the far plane: shift 8", {0, 0, 9970}, 0.5f, narrow},
        {"behind the camera", {0, 0, -5}, 1, {}},
        {"wholly in front of depth 1", {0, 0, 0.2f}, 0.5f, {}},
        {"off to the right", {400, 0, 10}, 1, {}},
        {"above the screen", {0, -300, 10}, 1, {}},
    };
    for (const auto &c : cases)
        InFreshProcess([&] {
            StartSpotFrame();
            KhLightAddSpot(&c.at, 0x80FFFFFFu, 0, c.size);
            // Remembering the free pointer shows that a hidden spot leaves not even an empty
            // packet in the stream.
            unsigned char *free = rndrstream_free;
            KhLightProcessSpot(0);
            EXPECT_EQ(KhLightSpotCnt, 0) << c.name << ": cleared even when nothing was drawn";
            EXPECT_EQ(txupload_on, 1) << c.name;
            if (c.runs.empty()) {
                EXPECT_EQ(rndrstream_free, free) << c.name << ": nothing appended";
                return;
            }
            SpotPasses passes = WalkFrame();
            ASSERT_FALSE(passes.runs.empty()) << c.name;
            EXPECT_EQ(passes.runs[0].first, 0x304u) << c.name;
            // The first run was checked separately above as 0x304, so the rest is compared with
            // the table.
            std::vector<std::pair<unsigned int, Writes>> runs(passes.runs.begin() + 1, passes.runs.end());
            EXPECT_EQ(runs, c.runs) << c.name;
            EXPECT_EQ(passes.fan_centres.size(), 1u) << c.name;
        });
}

CONSOLE_TEST(KhLightProcessSpot, CutsASpotCrossingDepthOneAndWritesItBack)
{
    InFreshProcess([] {
        StartSpotFrame();
        // The sphere reaches from depth -0.5 to 1.5. Only 1.5 - 1 = 0.5 of its size lies beyond
        // depth 1, and the alpha shrinks in the same proportion, from 0x80 to 0x40.
        KHVEC at = {0, 0, 0.5f};
        KhLightAddSpot(&at, 0x80204060u, 0, 1.0f);
        KhLightProcessSpot(0);
        // The count is back to 0 by now, but clearing leaves the slot's contents, so the values
        // written back can still be read.
        EXPECT_EQ(KhLightSpots[0].size, 0.5f) << "the half beyond depth 1";
        EXPECT_EQ(KhLightSpots[0].colour, 0x40204060u) << "alpha scaled, colour kept";
        SpotPasses passes = WalkFrame();
        ASSERT_EQ(passes.fan_centres.size(), 1u);
        EXPECT_EQ(passes.fan_centres[0][2], 16777215u) << "the near side forced to the nearest depth";
        // 32768 is 2048 * 16, the middle of the screen, so cutting the sphere does not move the
        // disc of a spot straight ahead.
        EXPECT_EQ(passes.fan_centres[0][0], 32768u);
        EXPECT_EQ(passes.fan_centres[0][1], 32768u);
    });
}

CONSOLE_TEST(KhLightProcessSpot, KeptSpotsAreDrawnAgainByTheNextCall)
{
    InFreshProcess([] {
        StartSpotFrame();
        KHVEC at = {0, 0, 10};
        KhLightAddSpot(&at, 0x80204060u, 0, 1.0f);
        KhLightProcessSpot(1);
        EXPECT_EQ(KhLightSpotCnt, 1);
        EXPECT_EQ(WalkFrame().fan_centres.size(), 1u);
        KhLightProcessSpot(0);
        EXPECT_EQ(KhLightSpotCnt, 0);
        // The chain still holds the disc of the first call, so two fans mean that the second call
        // drew the kept spot exactly once more.
        EXPECT_EQ(WalkFrame().fan_centres.size(), 2u);
    });
}

CONSOLE_TEST(KhLightProcessSpot, TheFlagsPickOnlyTheDiscsBlend)
{
    // The flags are compared as a whole and not bit by bit: 7 contains both 1 and 2 and still gets
    // the same blend as 0.
    const struct {
        unsigned int flags;
        uint64_t alpha;
    } cases[] = {{1, 0x09}, {2, 0x48}, {0, 0x41}, {7, 0x41}};
    for (const auto &c : cases)
        InFreshProcess([&] {
            StartSpotFrame();
            KHVEC at = {0, 0, 10};
            KhLightAddSpot(&at, 0x80FFFFFFu, c.flags, 2);
            KhLightProcessSpot(0);
            SpotPasses passes = WalkFrame();
            EXPECT_EQ(passes.fan_blend, c.alpha) << c.flags;
            // The depth bytes' run plus the five of the wide list; this spot has the same place
            // and size as the near and deep case.
            EXPECT_EQ(passes.runs.size(), 6u) << "the same mask for flags " << c.flags;
        });
}

// Spots over a flat wall at view depth 12: the two straddling it glow,
// one wholly in front of it and one behind it leave the picture alone. The
// right one lies over columns 320 to 447, where the light mask's last run
// reads the levels it draws over.
CONSOLE_TEST(KhLightProcessSpot, ASpotBrightensADiscWhereTheSceneLiesInsideItsSphere)
{
    InFreshProcess([] {
        StartRenderer();
        KhLightInit();
        KhLightMatInit();
        KhRndrBeginScene(-1);
        uint64_t frame;
        KhPs2GetCurrentBackBuffer(&frame);
        KHCAMERA *camera = KhCameraCreate();
        KhCameraSet(camera);
        KhCameraDestroy(camera);
        const KHMTX *p = KhCameraGetProjectionMtx(), *s = KhCameraGetScalingMtx();
        // Multiplying the projection by the scaling and dividing by view depth leaves screen depth
        // = zc + zk / view depth. The wall's depth is worked out this way so that it matches the
        // values the spots are tested against.
        float zc = p->m[2][2] * s->m[2][2] + s->m[3][2], zk = p->m[3][2] * s->m[2][2];
        float wall = zc + zk / 12.0f;
        // The clear takes depth on a scale from 1 to -1, so screen depth 0 becomes 1 and 2^24
        // becomes -1.
        KhRndrClear(0, 0x80303030u, 1.0f - wall / 8388608.0f);
        KhRndrEndScene();

        KhLightFxSetup();
        // The straddling ones centred on pixels 193 and 384.
        const KHVEC straddling = {-2.5f, 0, 12}, in_front = {-2, 0, 5}, behind = {6, 0, 20}, right = {1.26f, 0, 12};
        // The sizes decide which spots touch the wall at 12: the two straddling ones reach from 10
        // to 14, the one in front from 4 to 6 and the one behind from 19 to 21. At depth 12 one
        // unit is about 50.8 pixels, so x = -2.5 lands 127 left of column 320, at 193, and 1.26
        // lands 64 right of it, at 384.
        KhLightAddSpot(&straddling, 0x80FFC864u, 2, 2);
        KhLightAddSpot(&in_front, 0x80FFC864u, 2, 1);
        KhLightAddSpot(&behind, 0x80FFC864u, 2, 1);
        KhLightAddSpot(&right, 0x80FFC864u, 2, 2);
        KhLightProcessSpot(0);
        DrawFrame();
        // The pixels are read straight from video memory, so drawing has to be finished before the
        // first read.
        HostGsSyncPath(0, 0);
        // Drops the alpha byte. Red is the low byte and blue the third, which the picture and the
        // colour checks below rely on.
        auto pixel = [&](int x, int y) {
            return HostVramRead(BaseBlock(frame), FrameWidth(frame), PSMCT32, (unsigned int)x, (unsigned int)y) &
                   0xFFFFFF;
        };
        std::vector<unsigned char> rgb(640 * 224 * 3);
        for (int y = 0; y < 224; y++)
            for (int x = 0; x < 640; x++)
                for (int c = 0; c < 3; c++)
                    rgb[(y * 640 + x) * 3 + c] = (unsigned char)(pixel(x, y) >> (8 * c));
        // Written before the pixel checks, so the picture is there to look at even when one of
        // them fails.
        EXPECT_EQ(HostPngWrite(PicturePath("kh3d-spot.png").c_str(), rgb.data(), 640, 224), 1);

        const unsigned int grey = 0x303030;
        unsigned int lit = pixel(193, 112);
        EXPECT_GT(lit & 0xFF, 0x30u + 0x20u) << std::hex << lit;
        EXPECT_GT(lit >> 16 & 0xFF, lit & 0xFF) << "the spot's colour, blue over red";
        // On a flat wall a disc fades alike on both sides of its centre.
        for (int d : {0, 20, 40, 60, 80}) {
            // Compares exact values, so both halves must fall on the same palette levels. With a
            // radius of about 101 pixels, a distance of 80 is still inside the disc.
            EXPECT_EQ(pixel(193 + d, 112), pixel(193 - d, 112)) << "left disc, " << d << " from the centre";
            EXPECT_EQ(pixel(384 + d, 112), pixel(384 - d, 112)) << "right disc, " << d << " from the centre";
        }
        EXPECT_GT(pixel(384 + 60, 112) & 0xFF, 0x30u + 0x20u) << "the right disc keeps its glow past column 400";
        // Column 288 is 95 pixels from the left centre and 96 from the right one, just inside both
        // outlines, so the light must have faded to nothing before the rim. The columns 74 and 503
        // lie on the two spots that miss the wall.
        const struct {
            const char *name;
            int x, y;
        } dark[] = {
            {"outside the disc below", 193, 200},
            {"between the discs", 288, 112},
            {"the corner", 5, 5},
            {"the spot in front of the wall", 74, 112},
            {"the spot behind the wall", 503, 112},
        };
        for (const auto &d : dark)
            EXPECT_EQ(pixel(d.x, d.y), grey) << d.name;
    });
}
