// Object drawing as stream bytes: the camera-test results, part offsets,
// stream switching with specular chains and the forced material, the debug
// filters, sorted batches, face-on set-up, skin chains copied with their
// palette references relocated, weights blocks, and shadow-mask splines.
#include "kh3d/tests/gobjtest.h"

#include "kh3d/khgscn.h"

#include <algorithm>
#include <cstring>
#include <string>

// Stand-ins for prebuilt packets: only their addresses are read here.
alignas(16) static unsigned int packet_a[4], packet_b[4], packet_c[4];

static KHMTL *Material(void) { return KhMtlCreate(1); }

// The result is returned by value but holds plain addresses, so a geom given as next must outlive
// the draw. The tests therefore declare a chain last to first, each geom a local that the one
// before it points at.
static KHGEOM Geom(KHMTL *mtl, unsigned int *packet, KHGEOM *next = nullptr)
{
    KHGEOM geom = {};
    geom.mtl = mtl;
    geom.packet = packet;
    geom.next = next;
    return geom;
}

// The next link stays null, so every face-on chain built with this is one geom long.
static KHFACEONGEOM FaceOn(KHMTL *mtl, unsigned int *packet)
{
    KHFACEONGEOM faceon = {};
    faceon.mtl = mtl;
    faceon.packet = packet;
    return faceon;
}

// The set's result is 0 only when every part is outside the view and 1 only when every part is
// wholly inside. Any mix gives 2, even {1, 0}, where no single part reaches past an edge.
TEST(KhRndrGScnObj, CombinesThePartsCameraTests)
{
    InFreshProcess([] {
        StartDrawing();
        struct {
            std::vector<float> halves_at; // per part: a half size ahead, or 0 for a box aside
            int result;
        } cases[] = {
            {{1}, 1},        {{200}, 2},       {{0}, 0},         {{1, 1, 1}, 1}, {{0, 0}, 0},
            {{1, 0}, 2},     {{0, 1}, 2},      {{1, 200}, 2},    {{200, 1}, 2},  {{0, 200}, 2},
        };
        KHMTL *mtl = Material();
        KHGEOM geom = Geom(mtl, packet_a);
        for (const auto &c : cases) {
            std::vector<KHGOBJ> set;
            // A half size of 0 is only the table's sign for a part out of view; that part gets a
            // box of half size 1 placed at aside.
            for (float half : c.halves_at)
                set.push_back(half ? Part(ahead, half, &geom) : Part(aside, 1, &geom));
            // Only the first part carries the count, which covers the whole contiguous array.
            set[0].part_count = (int)set.size();
            EXPECT_EQ(KhRndrGScnObj(set.data(), &khmtx_identity), c.result) << ::testing::PrintToString(c.halves_at);
        }
    });
}

// Three ways to draw nothing, told apart by their results: -1 for a set with no parts, 0 for one
// out of view, and the normal camera result when drawing is switched off.
TEST(KhRndrGScnObj, EmptyDisabledAndCulledSetsAppendNothing)
{
    InFreshProcess([] {
        StartDrawing();
        KHMTL *mtl = Material();
        KHGEOM geom = Geom(mtl, packet_a);
        KHGOBJ seen = Part(ahead, 1, &geom), culled[2] = {Part(aside, 1, &geom), Part(aside, 1, &geom)};
        culled[0].part_count = 2;
        // Taken before all three calls and compared once after them, so a single byte appended by
        // any of them shows up.
        unsigned char *free = rndrstream_free;
        EXPECT_EQ(KhRndrGScnObj(&seen, &khmtx_identity), -1) << "a part count of 0";
        EXPECT_EQ(KhRndrGScnObj(culled, &khmtx_identity), 0);
        seen.part_count = 1;
        // The switch stops the output but not the camera test, so the result is still 1. It is not
        // set back here, nor are the other globals that later tests change; each of those bodies
        // runs inside InFreshProcess.
        gobj_enabled = 0;
        EXPECT_EQ(KhRndrGScnObj(&seen, &khmtx_identity), 1);
        EXPECT_EQ(rndrstream_free, free);
        // A null base shows that the material's stream was never even opened.
        EXPECT_EQ(mtl->rstream.base, nullptr);
    });
}

// A set of one is drawn with the placement alone, its origin ignored. From two parts on, each
// origin is added to the placement: x 5 + 1 = 6 for the first part and 5 - 1 = 4 for the second.
TEST(KhRndrGScnObj, AppliesPartOriginsOnlyToSetsOfTwoOrMore)
{
    InFreshProcess([] {
        StartDrawing();
        KHMTL *mtl = Material();
        KHGEOM geom = Geom(mtl, packet_a);
        KHMTX placed = khmtx_identity;
        placed.m[3][0] = 5;
        for (int count : {1, 2}) {
            KHGOBJ set[2] = {Part(ahead, 1, &geom, nullptr, {1, 2, 3}), Part(ahead, 1, &geom, nullptr, {-1, 0, 0})};
            set[0].part_count = count;
            unsigned char *before = rndrstream_free;
            KhRndrGScnObj(set, &placed);
            std::vector<const unsigned int *> locals = LocalPackets(&mtl->rstream);
            ASSERT_EQ(locals.size(), (size_t)count);
            // The first row changes with the count, since the same origin {1, 2, 3} is dropped for
            // one part and added for two. The second row is read only when the count is 2.
            const float expected[2][3] = {{count == 1 ? 5.0f : 6.0f, count == 1 ? 0.0f : 2.0f, count == 1 ? 0.0f : 3.0f},
                                          {4, 0, 0}};
            for (int part = 0; part < count; part++)
                for (int axis = 0; axis < 3; axis++)
                    EXPECT_EQ(LocalMatrix(locals[part])->m[3][axis], expected[part][axis]) << count << " " << part;
            EXPECT_GT(rndrstream_free, before);
            // Takes the material's stream before the next count is tried, so that the second pass
            // finds its own two local matrices and not the first pass's as well.
            KhMtlBuildRenderList();
        }
    });
}

TEST(KhRndrGScnObj, CallsEachGeomInItsMaterialsStreamsWithMark4)
{
    InFreshProcess([] {
        StartDrawing();
        KHMTL *plain = Material(), *specular = Material(), *base = Material();
        // A geom whose material has a specref is drawn twice, once in each material's stream, from
        // the same packet.
        base->specref = specular;
        KHGEOM second = Geom(plain, packet_b), first = Geom(base, packet_a, &second);
        KHGOBJ part = Part(ahead, 1, &first);
        part.part_count = 1;
        EXPECT_EQ(KhRndrGScnObj(&part, &khmtx_identity), 1);
        EXPECT_EQ(Called(&base->rstream), std::vector<const void *>{packet_a});
        EXPECT_EQ(Called(&specular->rstream), std::vector<const void *>{packet_a}) << "drawn again in the specular";
        EXPECT_EQ(Called(&plain->rstream), std::vector<const void *>{packet_b});
        for (KHMTL *mtl : {plain, specular, base}) {
            for (const unsigned int *call : StreamTagsWith(&mtl->rstream, DMATAG_CALL))
                EXPECT_EQ(Mark(call), 4u);
            EXPECT_EQ(LocalPackets(&mtl->rstream).size(), 1u) << "each stream opened with the local matrix";
        }
        // The chain runs from first to second, so the current stream is left on the second geom's
        // material.
        EXPECT_EQ(rndrstream_3d, &plain->rstream) << "the stream drawn last";
    });
}

// Two parts of two geoms each give four calls. Within a part the second call follows the first
// directly; the next part has another matrix, so it must open a new segment even though the
// material is the same.
TEST(KhRndrGScnObj, SharesOneSegmentPerMaterialWithinAPartAndRelinksAtTheNext)
{
    InFreshProcess([] {
        StartDrawing();
        KHMTL *mtl = Material();
        KHGEOM second = Geom(mtl, packet_b), first = Geom(mtl, packet_a, &second);
        KHGOBJ set[2] = {Part(ahead, 1, &first), Part(ahead, 1, &first)};
        set[0].part_count = 2;
        KhRndrGScnObj(set, &khmtx_identity);
        std::vector<const unsigned int *> calls = StreamTagsWith(&mtl->rstream, DMATAG_CALL);
        ASSERT_EQ(calls.size(), 4u);
        // Tags are word pointers, so 4 words on is the very next quadword: nothing was put between
        // the two calls.
        EXPECT_EQ(calls[1], calls[0] + 4) << "the same material's geoms back to back";
        EXPECT_EQ(calls[3], calls[2] + 4);
        EXPECT_EQ(LocalPackets(&mtl->rstream).size(), 2u) << "the second part brings its own matrix";
        EXPECT_EQ(TagId(mtl->rstream.ptr), (unsigned int)DMATAG_NEXT) << "closed";
        // The closing tag is the last quadword used, and the next allocation starts right behind
        // it.
        EXPECT_EQ(rndrstream_free, (unsigned char *)(mtl->rstream.ptr + 4));
    });
}

TEST(KhRndrGScnObj, ForcedMaterialTakesTheGeomsButNotTheFaceOnGeoms)
{
    InFreshProcess([] {
        StartDrawing();
        KHMTL *own = Material(), *sprites = Material(), *glass = Material();
        KHGEOM geom = Geom(own, packet_a);
        KHFACEONGEOM faceon = FaceOn(sprites, packet_b);
        KHGOBJ part = Part(ahead, 1, &geom, &faceon);
        part.part_count = 1;
        // The override replaces the material of ordinary geoms only, so the geom's own stream
        // stays unopened while the face-on geom still goes to its own.
        khrndr_forced_mtl = glass;
        KhRndrGScnObj(&part, &khmtx_identity);
        EXPECT_EQ(Called(&glass->rstream), std::vector<const void *>{packet_a});
        EXPECT_EQ(own->rstream.base, nullptr);
        EXPECT_EQ(Called(&sprites->rstream), std::vector<const void *>{packet_b});
    });
}

// The order in the stream matters: the local matrix first, then the tag that starts the face
// set-up, then the geom's packet.
TEST(KhRndrGScnObj, FaceOnStreamsOpenWithTheFaceSetUp)
{
    InFreshProcess([] {
        StartDrawing();
        KHMTL *sprites = Material();
        KHFACEONGEOM faceon = FaceOn(sprites, packet_b);
        KHGOBJ part = Part(ahead, 1, nullptr, &faceon);
        part.part_count = 1;
        KhRndrGScnObj(&part, &khmtx_identity);
        std::vector<const unsigned int *> tags = StreamTags(&sprites->rstream);
        std::vector<const unsigned int *> locals = LocalPackets(&sprites->rstream);
        ASSERT_EQ(locals.size(), 1u);
        size_t at = std::find(tags.begin(), tags.end(), locals[0]) - tags.begin();
        // Guards the two reads that follow. It also catches a local packet missing from the tag
        // list, as find then gives the list's size and the test stops here.
        ASSERT_LT(at + 2, tags.size());
        EXPECT_EQ(tags[at + 1][2], 0x1400000Au) << "MSCAL of the face set-up";
        EXPECT_EQ(tags[at + 1][3], 0x17000000u) << "MSCNT";
        EXPECT_EQ(TagAddress(tags[at + 2]), packet_b);
        EXPECT_EQ(Mark(tags[at + 2]), 4u);
    });
}

// The index counts from 0 and starts again with each part, so 1 picks packet_b once in the first
// part and once in the second.
TEST(KhRndrGScnObj, GeomDebugIndexDrawsOnlyThatGeomOfEachPart)
{
    InFreshProcess([] {
        StartDrawing();
        KHMTL *mtl = Material(), *sprites = Material();
        KHGEOM third = Geom(mtl, packet_c), second = Geom(mtl, packet_b, &third), first = Geom(mtl, packet_a, &second);
        KHFACEONGEOM faceon = FaceOn(sprites, packet_a);
        KHGOBJ set[2] = {Part(ahead, 1, &first, &faceon), Part(ahead, 1, &first)};
        set[0].part_count = 2;
        geom_dbg = 1;
        KhRndrGScnObj(set, &khmtx_identity);
        EXPECT_EQ(Called(&mtl->rstream), (std::vector<const void *>{packet_b, packet_b}));
        EXPECT_EQ(Called(&sprites->rstream), std::vector<const void *>{packet_a}) << "face-on geoms unaffected";
    });
}

// A batch: the triangle count, then 160-byte records from byte 16.
struct BATCH {
    // One header quadword and one record of 40 words, 160 bytes. The record's tag holds the
    // address of words 8 and up in this same object, so a copied BATCH would still refer to the
    // first one's data.
    alignas(16) unsigned int words[4 + 40];
    BATCH()
    {
        memset(words, 0, sizeof words);
        words[0] = 1;
        // The record begins with its own tag, which refers to the 9 quadwords after it: words 8 to
        // 43, the rest of the array.
        vpDmaTag_Set(words + 4, 9, DMATAG_REF, words + 8);
        // Word 7 is the tag's fourth word, so it is written after the tag is set. It is a VIF
        // UNPACK of 9 four-word vectors, the same 9 as the tag's quadword count.
        words[7] = 0x6C098003;
        // Each corner takes 12 words, three quadwords, and its third float is the depth: words 10,
        // 22 and 34 are set to 10, ahead of the camera.
        for (int v = 0; v < 3; v++)
            ((float *)words)[8 + 12 * v + 2] = 10.0f;
    }
};

TEST(KhRndrGScnObj, SendsSortedBatchesToTheOrderingTableForEachMaterial)
{
    InFreshProcess([] {
        StartDrawing();
        KHMTL *specular = Material(), *base = Material();
        base->specref = specular;
        BATCH batch;
        KHGEOM geom = Geom(base, nullptr);
        // This geom has batches and no packet, so it must produce table items but no CALL; the
        // geom linked after it shows that the chain is still followed.
        geom.batches = batch.words;
        KHGEOM after = Geom(base, packet_b);
        geom.next = &after;
        KHMTX placed = khmtx_identity;
        placed.m[3][1] = 2;
        // A half size of 200 makes the camera test return 2, the value expected in each item's
        // clip field below.
        KHGOBJ part = Part(ahead, 200, &geom);
        part.part_count = 1;
        KhRndrGScnObj(&part, &placed);
        // Items are taken from index 1023 downwards and the counter rests on the last one used:
        // 1023 for the base material, 1022 for its specular.
        ASSERT_EQ(otitembuffcnt, 1022) << "inserted once per material";
        for (int item = 1023; item >= 1022; item--) {
            EXPECT_EQ(otitembuff[item].mtl, item == 1023 ? base : specular);
            EXPECT_EQ(otitembuff[item].clip, 2);
            EXPECT_EQ(otitembuff[item].mtx->m[3][1], 2.0f);
        }
        for (KHMTL *mtl : {base, specular})
            EXPECT_EQ(Called(&mtl->rstream), std::vector<const void *>{packet_b}) << "the streams go on after the batch";
    });
}

// The bare geom comes first in the chain, so the CALL of packet_b proves that skipping it does not
// end the walk. The result stays 1, because it comes from the part's box and not from what was
// drawn.
TEST(KhRndrGScnObj, WarnsOfGeomsWithoutMaterialAndSkipsThem)
{
    InFreshProcess([] {
        StartDrawing();
        KHMTL *mtl = Material();
        KHGEOM drawn = Geom(mtl, packet_b), bare = Geom(nullptr, packet_a, &drawn);
        KHFACEONGEOM faceon = FaceOn(nullptr, packet_c);
        KHGOBJ part = Part(ahead, 1, &bare, &faceon);
        part.part_count = 1;
        ConsoleCapture console;
        EXPECT_EQ(KhRndrGScnObj(&part, &khmtx_identity), 1);
        // The two searches cannot satisfy each other: "- geom" does not occur in "- fgeom", so
        // both warnings have to be printed.
        EXPECT_NE(console.Text().find("Warning - geom has no material"), std::string::npos) << console.Text();
        EXPECT_NE(console.Text().find("Warning - fgeom has no material"), std::string::npos) << console.Text();
        EXPECT_EQ(Called(&mtl->rstream), std::vector<const void *>{packet_b});
    });
}

// Here parts are linked through next_part instead of lying in an array with a count. The origin
// rule is the same as for sets, but the forced material has no effect.
TEST(KhRndrGobj, DrawsAChainWithOriginsWhenItHasASecondPart)
{
    InFreshProcess([] {
        StartDrawing();
        KHMTL *mtl = Material(), *sprites = Material(), *glass = Material();
        KHGEOM geom = Geom(mtl, packet_a);
        // A face-on geom with a material but no packet, to show that no CALL with a null address
        // is written for it.
        KHFACEONGEOM faceon = FaceOn(sprites, nullptr);
        KHGOBJ last = Part(ahead, 1, &geom, &faceon, {0, 0, 1}), first = Part(ahead, 200, &geom, nullptr, {1, 0, 0});
        first.next_part = &last;
        khrndr_forced_mtl = glass;
        EXPECT_EQ(KhRndrGobj(nullptr, &khmtx_identity), -1);
        EXPECT_EQ(KhRndrGobj(&last, &khmtx_identity), 1);
        EXPECT_EQ(LocalMatrix(LocalPackets(&mtl->rstream).back())->m[3][2], 0.0f) << "one part: no offset";
        KhMtlBuildRenderList(); // the scene end takes the material streams
        // The first part's half size of 200 tests as 2 and the last part's as 1; mixed parts
        // combine to 2, as they do in a set.
        EXPECT_EQ(KhRndrGobj(&first, &khmtx_identity), 2);
        std::vector<const unsigned int *> locals = LocalPackets(&mtl->rstream);
        ASSERT_EQ(locals.size(), 2u);
        EXPECT_EQ(LocalMatrix(locals[0])->m[3][0], 1.0f);
        EXPECT_EQ(LocalMatrix(locals[1])->m[3][2], 1.0f) << "the last part's offset too";
        EXPECT_EQ(Called(&mtl->rstream), (std::vector<const void *>{packet_a, packet_a})) << "no forced material";
        EXPECT_EQ(glass->rstream.base, nullptr);
        EXPECT_EQ(Called(&sprites->rstream), std::vector<const void *>{}) << "no CALL of a missing packet";
    });
}

// A skin chain as skin conversion lays it out: per palette group a CNT that
// sets the write cycle, one REF per palette slot holding the joint's byte
// offset in the palette, and a CALL of the group's data; a RET ends it.
struct SKINCHAIN {
    // Room for 16 quadwords, and Add does not check it. The longest chain built here takes 8; a
    // longer one needs a larger array. As end points into words, a SKINCHAIN must not be copied.
    alignas(16) unsigned int words[4 * 16];
    unsigned int *end = words;
    alignas(16) unsigned int data[4] = {0x60000000};
    void Add(unsigned int w0, unsigned int w1, unsigned int w2, unsigned int w3) { end = vpQuadword(end, w0, w1, w2, w3); }
    // Appends one group of joints.size() + 2 quadwords. It returns the chain itself, so that
    // groups and the final Ret can be strung together in one expression.
    SKINCHAIN &Palette(std::vector<int> joints)
    {
        // The second VIF word is STCYCL with a cycle of 8 and a write length of 1: of every 8
        // quadwords of VU memory one is written and 7 are passed over. This lets the matrices of
        // up to 8 palette slots interleave.
        Add(0x10070000, 0, 0x01000108, 0);
        // Each REF sends 4 quadwords, one matrix, to address 0x18 + k. With the cycle of 8, slot 1
        // lands at 0x19, 0x21, 0x29 and 0x31. The address word holds only an offset, 128 for joint
        // 2, until the copy adds the palette's base. The first REF alone carries a FLUSHE, which
        // waits for the running microprogram to end.
        for (size_t k = 0; k < joints.size(); k++)
            Add(0x30080004, (unsigned int)joints[k] * 64, k == 0 ? 0x10000000 : 0, 0x6C040018 + (unsigned int)k);
        Add(0x50000000, Address(data), 0, 0);
        return *this;
    }
    SKINCHAIN &Ret(void)
    {
        Add(0x60000000, 0, 0, 0);
        return *this;
    }
    // Counts the closing RET as well, so a comparison with the copied chain has to leave out one
    // quadword.
    int Quadwords(void) const { return (int)(end - words) / 4; }
};

// One object with one geom and a palette of three identity matrices. The geom keeps only the
// address of the chain's words, so a test can fill the chain after construction. Its members point
// at one another, so it must not be copied.
struct SKINNED {
    KHMTL *mtl = KhMtlCreate(1);
    SKINCHAIN chain;
    KHGEOM geom = {};
    KHGOBJ gobj = Part(ahead, 1, &geom);
    SKINNED()
    {
        geom.mtl = mtl;
        geom.skin_chain = chain.words;
        // A matrix is 4 quadwords, so 12 for three joints. They come from the render stream's
        // buffer, which is why StartDrawing has to run before a SKINNED is made.
        skinjointmtx = (KHMTX *)KhRndrStreamAlloc(4 * 3);
        for (int joint = 0; joint < 3; joint++)
            skinjointmtx[joint] = khmtx_identity;
    }
};

// The matrix uploads copied from skin chains, marked as joint matrices.
static std::vector<const unsigned int *> JointRefs(const KHRNDRSTREAM *stream)
{
    // The mark sits in the tag's first word, the 8 in 0x30080004, and that word is copied
    // unchanged, so it still identifies these uploads in the finished stream.
    enum { MARK_SKINMTX = 8 };
    std::vector<const unsigned int *> refs;
    for (const unsigned int *tag : StreamTagsWith(stream, DMATAG_REF))
        if (Mark(tag) == MARK_SKINMTX)
            refs.push_back(tag);
    return refs;
}

// The relocated address expected for a joint: the palette's base plus 64 bytes a matrix, so 128
// past the base for joint 2.
static unsigned int Palette(int joint) { return Address(skinjointmtx) + 64 * (unsigned int)joint; }

TEST(KhRndrGobjSkin, CopiesTheChainWithItsPaletteReferencesRelocated)
{
    InFreshProcess([] {
        StartDrawing();
        SKINNED skinned;
        // Eight quadwords: CNT, two REFs and CALL, then CNT, REF and CALL, then the RET.
        skinned.chain.Palette({2, 0}).Palette({1}).Ret();
        alignas(16) unsigned int weights[8] = {};
        EXPECT_EQ(KhRndrGobjSkin(&skinned.gobj, &khmtx_identity, 3, nullptr, weights), 1);
        std::vector<const unsigned int *> tags = StreamTags(&skinned.mtl->rstream);
        std::vector<const unsigned int *> calls = StreamTagsWith(&skinned.mtl->rstream, DMATAG_CALL);
        // One CALL for the weights block and one for each of the two groups' data.
        ASSERT_EQ(calls.size(), 3u);
        EXPECT_EQ(TagAddress(calls[0]), weights);
        EXPECT_EQ(Mark(calls[0]), 4u);
        EXPECT_EQ(calls[0][2], 0u);
        EXPECT_EQ(calls[0][3], 0u);
        // The copy starts in the quadword straight after the weights CALL.
        const unsigned int *copy = calls[0] + 4;
        const unsigned int *source = skinned.chain.words;
        // In the order the REFs occur in the chain, not in joint order.
        const unsigned int relocated[3] = {Palette(2), Palette(0), Palette(1)};
        int ref = 0;
        for (int q = 0; q < skinned.chain.Quadwords() - 1; q++) {
            for (int w = 0; w < 4; w++) {
                // A top nibble of 3 is a REF, and only its address word may differ from the
                // source. Testing every quadword like this works because the CNTs in this chain
                // carry no data, so each quadword is a tag.
                unsigned int expected = w == 1 && (source[4 * q] >> 28) == 3 ? relocated[ref] : source[4 * q + w];
                EXPECT_EQ(copy[4 * q + w], expected) << q << " " << w;
            }
            ref += (source[4 * q] >> 28) == 3;
        }
        // The place where the RET would have gone holds the stream's own closing tag. A copied RET
        // would end the walk before the rest of the stream.
        EXPECT_EQ(TagId(copy + 4 * (skinned.chain.Quadwords() - 1)), (unsigned int)DMATAG_NEXT) << "no RET copied";
        EXPECT_EQ(skinned.mtl->rstream.view_mtx_id, -2) << "opened with the scissor-clip view";
    });
}

TEST(KhRndrGobjSkin, CallsTheEmptyWeightsBlockWithoutWeights)
{
    InFreshProcess([] {
        StartDrawing();
        SKINNED skinned;
        skinned.chain.Ret();
        KhRndrGobjSkin(&skinned.gobj, &khmtx_identity, 3, nullptr, nullptr);
        EXPECT_EQ(Called(&skinned.mtl->rstream), std::vector<const void *>{null_dwa}) << "a leading RET copies nothing";
    });
}

// The CNT announces two data quadwords whose first words look like a RET and a REF. A copy that
// judged each quadword by its top nibble would stop at the first or relocate the second; it has to
// skip by the tag's count.
TEST(KhRndrGobjSkin, CopiesCntDataWholeWhateverItsWordsLookLike)
{
    InFreshProcess([] {
        StartDrawing();
        SKINNED skinned;
        skinned.chain.Add(0x10000002, 0, 0, 0);
        skinned.chain.Add(0x60000000, 0x30000000, 5, 6); // a RET's and a REF's fourth bytes
        skinned.chain.Add(0x30000004, 0x40, 7, 8);
        skinned.chain.Palette({1}).Ret();
        KhRndrGobjSkin(&skinned.gobj, &khmtx_identity, 3, nullptr, nullptr);
        const unsigned int *copy = StreamTagsWith(&skinned.mtl->rstream, DMATAG_CALL)[0] + 4;
        EXPECT_EQ(memcmp(copy, skinned.chain.words, 3 * 16), 0) << "the data unchanged";
        std::vector<const unsigned int *> refs = JointRefs(&skinned.mtl->rstream);
        ASSERT_EQ(refs.size(), 1u);
        EXPECT_EQ(refs[0][1], Palette(1));
    });
}

TEST(KhRndrGobjSkin, HaltsAtTheBufferEndOnAChainWithoutRet)
{
    InFreshProcess([] {
        StartDrawing();
        SKINNED skinned;
        // All words are zero, so no quadword ever reads as a RET. The 64 extra words make up for
        // the bytes, at most 15, lost when the start is rounded up to a quadword.
        std::vector<unsigned int> endless(0x50000 / 4 + 64);
        unsigned int *aligned = (unsigned int *)(((uintptr_t)endless.data() + 15) & ~(uintptr_t)15);
        skinned.geom.skin_chain = aligned;
        ConsoleCapture console;
        EXPECT_THROW(KhRndrGobjSkin(&skinned.gobj, &khmtx_identity, 3, nullptr, nullptr), HostHalted);
        EXPECT_NE(console.Text().find("Stream buffer overflow - crash soon"), std::string::npos) << console.Text();
    });
}

TEST(KhRndrGobjSkin, FiltersMaterialsAndGeoms)
{
    InFreshProcess([] {
        StartDrawing();
        SKINNED skinned;
        skinned.chain.Palette({1}).Ret();
        KHMTL *glass = Material();
        // Copied before the link is set, so bare shares the chain but its own next is still null
        // and the list ends with it.
        KHGEOM bare = skinned.geom;
        bare.mtl = nullptr;
        skinned.geom.next = &bare;
        ConsoleCapture console;
        EXPECT_EQ(KhRndrGobjSkin(&skinned.gobj, &khmtx_identity, 3, nullptr, nullptr), 1);
        EXPECT_EQ(console.Text().find("material"), std::string::npos) << "no warning here: " << console.Text();
        EXPECT_EQ(JointRefs(&skinned.mtl->rstream).size(), 1u) << "the bare geom skipped";

        KhMtlBuildRenderList(); // the scene end takes the material streams
        khrndr_forced_mtl = glass;
        // Despite its name, the index selects the one geom to draw: 1 picks the bare geom, and 2,
        // past the end, draws nothing. The forced material is put in before the check for a
        // missing one, so the bare geom is drawn.
        skinskipix = 1;
        KhRndrGobjSkin(&skinned.gobj, &khmtx_identity, 3, nullptr, nullptr);
        EXPECT_EQ(JointRefs(&glass->rstream).size(), 1u) << "the forced material covers the bare geom";
        EXPECT_EQ(skinned.mtl->rstream.base, nullptr);

        KhMtlBuildRenderList(); // the scene end takes the material streams
        skinskipix = 2;
        unsigned char *free = rndrstream_free;
        EXPECT_EQ(KhRndrGobjSkin(&skinned.gobj, &khmtx_identity, 3, nullptr, nullptr), 1);
        EXPECT_EQ(rndrstream_free, free) << "an index past the last geom draws nothing";
        EXPECT_EQ(glass->rstream.base, nullptr);
    });
}

// The box is carried by joint 0's matrix before the camera test, so moving that joint alone by
// 1000 takes the object out of view though its placement is unchanged.
TEST(KhRndrGobjSkin, TestsTheBoxInJointZerosSpace)
{
    InFreshProcess([] {
        StartDrawing();
        SKINNED skinned;
        skinned.chain.Palette({0}).Ret();
        skinjointmtx[0].m[3][0] = 1000; // carries the box aside
        unsigned char *free = rndrstream_free;
        EXPECT_EQ(KhRndrGobjSkin(&skinned.gobj, &khmtx_identity, 3, nullptr, nullptr), 0);
        EXPECT_EQ(rndrstream_free, free);
        skinjointmtx[0].m[3][0] = 0;
        skinned.gobj = Part(ahead, 200, &skinned.geom);
        EXPECT_EQ(KhRndrGobjSkin(&skinned.gobj, &khmtx_identity, 3, nullptr, nullptr), 2);
    });
}

// The sizes are one tag quadword plus (n + 2) / 4 + 1 of payload, where the 2 are the UNPACK code
// and the count. For n = 2 those 4 words fill a quadword exactly and one more is still added,
// giving 3 in all.
TEST(KhRndrCreateBlendShapeDeformerWeightsArray, BuildsARetPacketUploadingCountAndWeights)
{
    InFreshProcess([] {
        StartDrawing();
        struct {
            int n, qwords;
        } cases[] = {{0, 2}, {1, 2}, {2, 3}, {6, 4}, {7, 4}};
        for (const auto &c : cases) {
            unsigned char *free = rndrstream_free;
            unsigned int *block = KhRndrCreateBlendShapeDeformerWeightsArray(c.n);
            ASSERT_EQ((unsigned char *)block, free) << c.n;
            EXPECT_EQ(rndrstream_free, free + 16 * c.qwords) << c.n;
            EXPECT_EQ(block[0], 0x60000000u | (unsigned int)(c.qwords - 1)) << c.n;
            EXPECT_EQ(block[2], 0x13000000u) << "FLUSHA";
            // Sets writing back to consecutive quadwords. With the cycle of 8 that skin chains
            // use, the weights would land 8 apart.
            EXPECT_EQ(block[3], 0x01000101u) << "STCYCL 1 1";
            // An UNPACK of n + 1 single words, the count and then the weights, each into a
            // quadword of its own: 0x60070063 for n = 6.
            EXPECT_EQ(block[4], 0x60000063u | (unsigned int)(c.n + 1) << 16) << c.n;
            EXPECT_EQ(block[5], (unsigned int)c.n);
        }
        // Fills the shared block used when a caller passes no weights; it is laid out like a block
        // for n = 0.
        KhRndrDeformerWeightsArrayInit();
        const unsigned int empty[8] = {0x60000001, 0, 0x13000000, 0x01000101, 0x60010063, 0, 0, 0};
        EXPECT_EQ(memcmp(null_dwa, empty, sizeof empty), 0);
        EXPECT_EQ((uintptr_t)null_dwa % 16, 0u);
    });
}

// Splines named in a name table, as a scene reader leaves them.
struct SPLINES {
    // Must stay ahead of splines, whose size is read from names after the argument has been moved
    // into it. The splines point at these strings' characters, so neither the strings nor the
    // SPLINES may be copied or changed afterwards.
    std::vector<std::string> names;
    std::vector<KHGSPLINE> splines;
    KHGSCENE scene = {};
    explicit SPLINES(std::vector<std::string> n) : names(std::move(n)), splines(names.size())
    {
        for (size_t i = 0; i < names.size(); i++)
            splines[i].name = names[i].data();
        scene.splines = splines.data();
        scene.spline_count = (int)splines.size();
    }
};

// The match ignores case and may fall anywhere in the name: "a" finds rail, stencil_a and path. A
// limit of 0 or less finds nothing.
TEST(KhSplineFindAllSub, FindsNamesContainingTheTextInSceneOrderUpToTheLimit)
{
    SPLINES scene({"rail", "stencil_a", "x_STENCIL", "path", "stencil"});
    struct {
        const char *text;
        int max, count;
        std::vector<int> found;
    } cases[] = {
        {"stencil", 8, 3, {1, 2, 4}}, {"Stencil", 2, 2, {1, 2}}, {"stencil", 0, 0, {}},
        {"stencil", -1, 0, {}},       {"none", 8, 0, {}},        {"a", 8, 3, {0, 1, 3}},
    };
    for (const auto &c : cases) {
        KHGSPLINE *found[8] = {};
        ASSERT_EQ(KhSplineFindAllSub(&scene.scene, c.text, found, c.max), c.count) << c.text << " " << c.max;
        for (int i = 0; i < c.count; i++)
            EXPECT_EQ(found[i], &scene.splines[c.found[i]]) << c.text << " " << i;
        // The array starts out null, so a pointer stored beyond the limit would show here, as in
        // the case with a limit of 2 and three matches.
        EXPECT_EQ(found[c.count], nullptr) << "nothing stored past the count";
    }
    KHGSCENE empty = {};
    KHGSPLINE *found[1];
    EXPECT_EQ(KhSplineFindAllSub(&empty, "stencil", found, 1), 0);
}

// Searches add to the list instead of restarting it: 20, then 12 more up to 32, then none. Repeats
// are kept, so passing the same scene again puts its first spline at both 0 and 20.
TEST(KhRndrSplineSearch, CollectsStencilSplinesUpTo32)
{
    InFreshProcess([] {
        SPLINES scene(std::vector<std::string>(20, "Stencil"));
        KhRndrSplineSearch(&scene.scene);
        EXPECT_EQ(KhRndrShadMaskCount, 20);
        KhRndrSplineSearch(&scene.scene);
        EXPECT_EQ(KhRndrShadMaskCount, 32);
        EXPECT_EQ(KhRndrShadMasks[20], &scene.splines[0]) << "the second scene's first after the first's";
        KhRndrSplineSearch(&scene.scene);
        EXPECT_EQ(KhRndrShadMaskCount, 32);
    });
}
