// Skin conversion as words: chains with their palette headers, packets
// decoded into the VU1 memory they fill (strips, lone triangles,
// references, weights, blend data), palette groups, strides by program,
// relocation, the buffer's bounds, and the colour blends.
#include "host/testsupport/consoletest.h"
#include "kh3d/khcvtgeo.h"
#include "kh3d/khcvtskn.h"
#include "kh3d/tests/gobjpackets.h"
#include "kh3d/tests/streamtest.h"
#include "khcore/tests/firstreport.h"

#include <array>
#include <map>
#include <string>
#include <vector>

// What a packet's VIF codes leave in VU1 memory (addresses without the
// double-buffer base), the codes in order, and the program calls.
typedef struct VUIMAGE {
    // Holds just the addresses that were written, so looking up another one yields zeros and not
    // an error. The codes list leaves out zero words, which are padding, so positions in it count
    // real codes.
    std::map<unsigned int, std::array<uint32_t, 4>> qw;
    std::vector<uint32_t> codes;
    std::vector<uint32_t> calls;
} VUIMAGE;

// Assembles a little-endian element and widens it to 32 bits. The byte 0xFE becomes 0xFFFFFFFE
// when signed and 0xFE when unsigned; for full words the flag makes no difference.
static uint32_t Element(const unsigned char *bytes, int bits, bool is_unsigned)
{
    if (bits == 32)
        return bytes[0] | bytes[1] << 8 | bytes[2] << 16 | (uint32_t)bytes[3] << 24;
    if (bits == 16) {
        uint32_t v = bytes[0] | bytes[1] << 8;
        return is_unsigned ? v : (uint32_t)(int32_t)(int16_t)v;
    }
    return is_unsigned ? bytes[0] : (uint32_t)(int32_t)(int8_t)bytes[0];
}

// Decodes the VIF codes of [p, end): cycles, unpacks of every format
// used, flushes and calls; a new image at each packet's GIF tag upload.
static std::vector<VUIMAGE> Unpacked(const unsigned int *p, const unsigned int *end)
{
    // The cycle starts at one quadword after another and carries over from packet to packet, as it
    // is not reset when a new image begins. A stream that does not open with the tag upload still
    // gets an image to write to.
    std::vector<VUIMAGE> packets;
    unsigned int cl = 1, wl = 1;
    while (p < end) {
        uint32_t code = *p++;
        unsigned int cmd = code >> 24;
        if (code == 0x6C0180D2 || packets.empty())
            packets.emplace_back();
        VUIMAGE &image = packets.back();
        if (code)
            image.codes.push_back(code);
        if (cmd == 0x01) {
            cl = code & 0xFF;
            wl = code >> 8 & 0xFF;
        } else if (cmd == 0x14 || cmd == 0x17) {
            image.calls.push_back(code);
        } else if ((cmd & 0x60) == 0x60) {
            // The unpack command holds the number of components and their width, and the code's
            // next byte the number of quadwords. 0x6C088003 reads as four components of 32 bits,
            // eight quadwords, to address 3, once the flag above the ten address bits is masked
            // off.
            unsigned int components = (cmd >> 2 & 3) + 1, bits = 32u >> (cmd & 3), num = code >> 16 & 0xFF;
            const unsigned char *bytes = (const unsigned char *)p;
            for (unsigned int i = 0; i < num; i++) {
                std::array<uint32_t, 4> q = {0, 0, 0, 0};
                for (unsigned int c = 0; c < components; c++, bytes += bits / 8)
                    q[c] = Element(bytes, (int)bits, code & 0x4000);
                // A one-component unpack fills the four fields of the quadword with the same
                // value.
                if (components == 1)
                    q = {q[0], q[0], q[0], q[0]};
                // Writes wl quadwords, then skips to the next multiple of cl. With 0x01000204 (cl
                // 4, wl 2) from address 3, the quadwords go to 3, 4, 7, 8 and so on, which leaves
                // two free in each group of four for the weights.
                unsigned int at = (code & 0x3FF) + (i / wl) * cl + i % wl;
                std::array<uint32_t, 4> &slot = image.qw[at];
                // Shorter formats touch just the fields they carry, so what an earlier unpack left
                // in the others survives.
                for (unsigned int c = 0; c < (components == 1 ? 4 : components); c++)
                    slot[c] = q[c];
            }
            // The data of an unpack is padded to a whole word, so the reading position rounds up:
            // two 16-bit values take one word, and three bytes would take one as well.
            p += (num * components * bits + 31) / 32;
        }
    }
    return packets;
}

// The packets of a chain, block after block as the header CALLs them.
static std::vector<VUIMAGE> ChainPackets(const unsigned int *chain, int *blocks = nullptr)
{
    // Steps over the header a quadword at a time, which works because its CNT tags count no data
    // of their own. A called block opens with a RET tag that counts its data, so decoding starts
    // four words in and the codes held in the tag itself are not listed.
    std::vector<VUIMAGE> packets;
    int calls = 0;
    for (const unsigned int *tag = chain; tag[0] >> 24 != 0x60; tag += 4)
        if (tag[0] >> 24 == 0x50) {
            const unsigned int *block = (const unsigned int *)(uintptr_t)tag[1];
            std::vector<VUIMAGE> more = Unpacked(block + 4, block + 4 + 4 * (block[0] & 0xFFFF));
            packets.insert(packets.end(), more.begin(), more.end());
            calls++;
        }
    if (blocks)
        *blocks = calls;
    return packets;
}

static std::vector<std::array<uint32_t, 4>> HeaderQuadwords(const unsigned int *chain)
{
    // The body runs before the test and the test looks back at the tag just stored, so the closing
    // RET is part of the result. A chain without a RET would send the loop past its end.
    std::vector<std::array<uint32_t, 4>> header;
    const unsigned int *tag = chain;
    do {
        header.push_back({tag[0], tag[1], tag[2], tag[3]});
        tag += 4;
    } while (tag[-4] >> 24 != 0x60);
    return header;
}

// The geom points into this struct, at the material and at the vertex storage. It is therefore
// made on the heap, must not be copied in place of the original, and its vertex list must not grow
// after the geom is set up.
typedef struct SKINFIX {
    std::vector<KHVTX> vertices;
    KHMTL mtl;
    KHGOBJ *gobj;
    KHGEOM *geom;
} SKINFIX;

// x is the vertex number, so a point in the decoded memory can be traced to its source. Red starts
// at 100 to stay clear of the other channels, and alpha 0xFE is sent as 127.
static KHVTX Vertex(int i)
{
    KHVTX v = {(float)i, (float)(i % 3), 1.0f, 0.5f, -0.25f, 0.75f, {(unsigned char)(100 + i), 80, 60, 0xFE},
               0.25f * (float)i, 0.5f};
    return v;
}

// A skinned geom of n vertices over a type 5 primitive; its skin list
// follows.
static SKINFIX *Skinned(int n, const std::vector<int> &indices, int lighting = 0)
{
    // The vertices are filled in before their address is taken, since a later push could move
    // them. A texture id of -1 keeps the colours unshifted unless a test changes it, and the geom
    // has no skins until AddSkin is called.
    SKINFIX *fix = new SKINFIX;
    for (int i = 0; i < n; i++)
        fix->vertices.push_back(Vertex(i));
    memset(&fix->mtl, 0, sizeof fix->mtl);
    fix->mtl.tid = -1;
    fix->mtl.attrib.lighting = (unsigned int)lighting;
    fix->mtl.alpha = 1.0f;
    fix->gobj = KhGobjCreate();
    fix->geom = KhGeomCreate();
    fix->geom->mtl = &fix->mtl;
    fix->geom->vtx = fix->vertices.data();
    fix->geom->vtx_count = n;
    KHPRIM *prim = KhPrimCreate((int)indices.size(), 5);
    for (size_t i = 0; i < indices.size(); i++)
        prim->idx[i] = (unsigned short)indices[i];
    KhGeomAddPrim(fix->geom, prim);
    KhGobjAddGeom(fix->gobj, fix->geom);
    return fix;
}

// Vertices first .. first + count - 1 on the joints given, each vertex's
// row of weights the same.
static void AddSkin(SKINFIX *fix, int first, int count, const std::vector<int> &joints,
                    const std::vector<float> &weights)
{
    // Weights are stored vertex by vertex, with one float for each joint in a row, so weights must
    // have as many entries as joints. Several calls with separate ranges put different vertices on
    // different joints, as the palette tests do.
    KHSKIN *skin = (KHSKIN *)KhMemAllocFn(sizeof(KHSKIN), "test", __LINE__);
    skin->first_vid = first;
    skin->vtx_count = count;
    skin->joint_count = (int)joints.size();
    skin->joints = (int *)KhMemAllocFn(4 * (int)joints.size(), "test", __LINE__);
    memcpy(skin->joints, joints.data(), 4 * joints.size());
    skin->weights = (float *)KhMemAllocFn(4 * count * (int)joints.size(), "test", __LINE__);
    for (int v = 0; v < count; v++)
        memcpy(skin->weights + v * joints.size(), weights.data(), 4 * weights.size());
    KhGeomAddSkin(fix->geom, skin);
}

// Sets up the two memories the conversion uses: the stream memory, which serves as its scratch
// space, and the buffer the finished chains stay in. Each test does this before its first
// conversion.
static void StartSkinning(int stream_size = 0x10000, int skin_size = 0x40000)
{
    StartStreams(stream_size);
    InitSkinning(skin_size);
}

// The low three bits of a weight give way to the palette slot, 0 to 7, so 1.0 in slot 1 is
// 0x3F800001. The loss of precision is far below what a weight needs.
static uint32_t WeightWord(float w, unsigned int slot) { return (FloatBits(w) & ~7u) | slot; }
static uint32_t LowByte(float f, unsigned int low) { return (FloatBits(f) & ~0xFFu) | low; }

// Point k of a stride-s packet: quadwords 0 and 1 as sent in full.
static std::array<uint32_t, 4> FullPoint0(const KHVTX &v)
{
    // The low byte of nx is cleared, not kept, so a normal whose float has bits there would be
    // sent slightly changed.
    return {FloatBits(v.x), FloatBits(v.y), FloatBits(v.z), LowByte(v.nx, 0)};
}

static std::array<uint32_t, 4> FullPoint1(const KHVTX &v, unsigned int slot, unsigned int weights, unsigned int flag)
{
    // The low bytes carry the slot, the weight counts and the flag. Counts are split by weight
    // quadword: six weights give 4 in v and 2 in ny, while one gives 1 and 0. The slot is that of
    // the heaviest weight.
    return {LowByte(v.u, slot), LowByte(v.v, std::min(weights, 4u)), LowByte(v.ny, weights > 4 ? weights - 4 : 0),
            LowByte(v.nz, flag)};
}

// Six corners shrink to four points because the triangles share the edge 1-2, so the strip 0, 1,
// 2, 3 draws both. A point takes four quadwords from address 3: two for the point itself, then
// room for up to two of weights.
CONSOLE_TEST(KhPs2CreateSkin, TwoTrianglesSharingAnEdgeGoAsOneStripOfFourPoints)
{
    InFreshProcess([] {
        StartSkinning();
        SKINFIX *fix = Skinned(4, {0, 1, 2, 2, 1, 3});
        AddSkin(fix, 0, 4, {5}, {1.0f});
        KhPs2CreateSkin(fix->gobj);
        const unsigned int *chain = fix->geom->skin_chain;
        ASSERT_EQ(chain, (const unsigned int *)skinbuffer_base);
        // The header is a CNT without data that sets the cycle to 8, a REF to the four quadwords
        // of joint 5's matrix at 5 x 64 bytes, the CALL of the data block and the RET. The cycle
        // places the matrix quadwords eight apart, so the eight palette slots can interleave.
        EXPECT_EQ(HeaderQuadwords(chain), (std::vector<std::array<uint32_t, 4>>{
                                              {0x10070000, 0, 0x01000108, 0},
                                              {0x30080004, 5 * 64, 0x10000000, 0x6C040018},
                                              {0x50000000, (uint32_t)(uintptr_t)(chain + 16), 0, 0},
                                              {0x60000000, 0, 0, 0}}));
        const unsigned int *block = chain + 16;
        EXPECT_EQ(block[0] & 0xFFFF0000, 0x60060000u) << "the data block's RET with its marker";
        EXPECT_EQ(block[2], 0x01000101u);
        // Four header quadwords, the tag of the data block and the quadwords it counts. The
        // buffer's free pointer moves by just this much, so the next chain starts right behind.
        EXPECT_EQ(fix->geom->packet_size, 16 * (5 + (int)(block[0] & 0xFFFF)));
        EXPECT_EQ(skinbuffer_free, skinbuffer_base + fix->geom->packet_size);

        std::vector<VUIMAGE> packets = ChainPackets(chain);
        ASSERT_EQ(packets.size(), 1u);
        VUIMAGE &image = packets[0];
        EXPECT_EQ(image.qw[0xD2][0], 0x8000u | 4) << "NLOOP, the point count";
        EXPECT_EQ(image.qw[0xD2][1], 1u << 14 | 4u << 15 | 3u << 28);
        EXPECT_EQ(image.qw[2][0], 16u) << "points x 4";
        EXPECT_EQ(image.qw[2][1], 1u);
        // The first triangle's unshared corner, the shared pair, the far corner.
        const unsigned int flags[4] = {1, 1, 0, 0};
        for (unsigned int k = 0; k < 4; k++) {
            EXPECT_EQ(image.qw[3 + 4 * k], FullPoint0(fix->vertices[k])) << k;
            EXPECT_EQ(image.qw[4 + 4 * k], FullPoint1(fix->vertices[k], 0, 1, flags[k])) << k;
            EXPECT_EQ(image.qw[5 + 4 * k][0], WeightWord(1.0f, 0)) << k;
        }
        EXPECT_EQ(image.codes[0], 0x6C0180D2u);
        // Entries 0 and 1 of the list are the uploads of the tag and the header. The cycle after
        // them writes two quadwords in four, so a single unpack of eight quadwords fills four
        // points.
        EXPECT_EQ(image.codes[2], 0x01000204u);
        EXPECT_EQ(image.codes[3], 0x6C088003u) << "one run of four points, two quadwords each";
        EXPECT_EQ(image.calls, std::vector<uint32_t>{0x14000302});
    });
}

// With no edge shared there is no strip to make. 14 triangles are 42 points, and the fifteenth
// goes in a second packet of the same block. The first packet names the program's start address,
// and the next continues from where the program stopped.
CONSOLE_TEST(KhPs2CreateSkin, UnconnectedTrianglesGoFourteenAPacketAsLoneTriangles)
{
    InFreshProcess([] {
        StartSkinning();
        std::vector<int> indices;
        for (int i = 0; i < 45; i++)
            indices.push_back(i);
        SKINFIX *fix = Skinned(45, indices);
        AddSkin(fix, 0, 45, {0}, {1.0f});
        KhPs2CreateSkin(fix->gobj);
        int blocks;
        std::vector<VUIMAGE> packets = ChainPackets(fix->geom->skin_chain, &blocks);
        EXPECT_EQ(blocks, 1) << "one palette group";
        ASSERT_EQ(packets.size(), 2u);
        const struct {
            unsigned int points;
            uint32_t call;
        } expected[] = {{42, 0x14000302}, {3, 0x17000000}};
        for (int i = 0; i < 2; i++) {
            VUIMAGE &image = packets[i];
            EXPECT_EQ(image.qw[0xD2][0], 0x8000u | expected[i].points);
            EXPECT_EQ(image.qw[2][0], 4 * expected[i].points);
            EXPECT_EQ(image.calls, std::vector<uint32_t>{expected[i].call});
            // Lone triangles have the flag on their first two points, so the pattern 1, 1, 0
            // repeats every three and nothing is drawn across two triangles.
            for (unsigned int k = 0; k < expected[i].points; k++)
                EXPECT_EQ(image.qw[4 + 4 * k][3] & 0xFF, k % 3 < 2 ? 1u : 0u) << i << " point " << k;
        }
        EXPECT_EQ(tritot, 15);
        EXPECT_EQ(stritot, 0);
        EXPECT_EQ(totalpts, 45);
    });
}

// Triangles {0, 1, 2} and {2, 3, 4} share one vertex and no edge, so six points are sent. Point 3
// is vertex 2 again, already in memory as point 2, and goes as two 16-bit values in place of its
// full quadwords.
CONSOLE_TEST(KhPs2CreateSkin, AVertexSentAgainInAPacketGoesAsAReferenceBetweenRuns)
{
    InFreshProcess([] {
        StartSkinning();
        SKINFIX *fix = Skinned(5, {0, 1, 2, 2, 3, 4});
        AddSkin(fix, 0, 5, {0}, {1.0f});
        KhPs2CreateSkin(fix->gobj);
        std::vector<VUIMAGE> packets = ChainPackets(fix->geom->skin_chain);
        ASSERT_EQ(packets.size(), 1u);
        VUIMAGE &image = packets[0];
        // Codes: tag, header, cycle, a run of 3, the reference, a run of 2.
        ASSERT_GE(image.codes.size(), 6u);
        EXPECT_EQ(image.codes[3], 0x6C068003u);
        EXPECT_EQ(image.codes[4], 0x6102800Fu) << "S-16 of two values to point 3's slot";
        EXPECT_EQ(image.codes[5], 0x6C048013u) << "the run after it starts at point 4";
        EXPECT_EQ(image.qw[15], (std::array<uint32_t, 4>{3, 3, 3, 3})) << "1 + the earlier point";
        EXPECT_EQ(image.qw[16], (std::array<uint32_t, 4>{1, 1, 1, 1})) << "the no-kick flag";
        EXPECT_EQ(image.qw[3 + 4 * 4], FullPoint0(fix->vertices[3]));
        EXPECT_EQ(totaldupes, 1);
        // The referenced point still counts: six points at stride 4 make 24.
        EXPECT_EQ(image.qw[2][0], 24u);
    });
}

// Joint numbers become palette slots, of which there are eight. A point has two weight quadwords
// for up to eight weights, sent after the points with unpacks of their own.
CONSOLE_TEST(KhPs2CreateSkin, WeightsGoInSlotOrderAndANinthJointFallsIntoSlotZero)
{
    InFreshProcess([] {
        StartSkinning();
        MakeTheFirstReport();
        {
            // Six weights: a V4-32 to the point's first weight quadword, a V2-32 to the next.
            SKINFIX *fix = Skinned(3, {0, 1, 2});
            AddSkin(fix, 0, 3, {10, 11, 12, 13, 14, 15}, {0.1f, 0.1f, 0.1f, 0.1f, 0.2f, 0.4f});
            KhPs2CreateSkin(fix->gobj);
            VUIMAGE image = ChainPackets(fix->geom->skin_chain)[0];
            // The six codes ahead of the final call. Weights start two quadwords into a point, so
            // with stride 4 the pairs go to 5 and 6, 9 and 10, 13 and 14.
            std::vector<uint32_t> weight_codes(image.codes.end() - 7, image.codes.end() - 1);
            EXPECT_EQ(weight_codes, (std::vector<uint32_t>{0x6C018005, 0x64018006, 0x6C018009, 0x6401800A, 0x6C01800D,
                                                           0x6401800E}));
            EXPECT_EQ(image.qw[4], FullPoint1(fix->vertices[0], 5, 6, 1)) << "slot 5 weighs most";
            EXPECT_EQ(image.qw[5], (std::array<uint32_t, 4>{WeightWord(0.1f, 0), WeightWord(0.1f, 1),
                                                             WeightWord(0.1f, 2), WeightWord(0.1f, 3)}));
            EXPECT_EQ(image.qw[6][0], WeightWord(0.2f, 4));
            EXPECT_EQ(image.qw[6][1], WeightWord(0.4f, 5));
        }
        {
            SKINFIX *fix = Skinned(3, {0, 1, 2});
            // One triangle whose corners need nine different joints, one more than the palette
            // holds. No split can help, because a triangle is drawn with a single palette.
            AddSkin(fix, 0, 1, {0, 1, 2}, {0.2f, 0.3f, 0.5f});
            AddSkin(fix, 1, 1, {3, 4, 5}, {0.2f, 0.3f, 0.5f});
            AddSkin(fix, 2, 1, {6, 7, 8}, {0.2f, 0.3f, 0.5f});
            ConsoleCapture console;
            KhPs2CreateSkin(fix->gobj);
            std::vector<std::string> messages = console.Messages();
            ASSERT_FALSE(messages.empty());
            EXPECT_EQ(messages[0], "AddMtxToPrimDef:nummtx exceeded");
            std::vector<std::array<uint32_t, 4>> header = HeaderQuadwords(fix->geom->skin_chain);
            // The header names the first eight joints in slot order, and the ninth has no REF. Its
            // weight is sent with slot 0, so it lands ahead of slots 6 and 7 in vertex 2's
            // quadword at 5 + 4 x 2 = 13.
            ASSERT_EQ(header.size(), 11u) << "CNT, eight REFs, CALL, RET";
            for (unsigned int k = 0; k < 8; k++)
                EXPECT_EQ(header[1 + k][1], 64 * k);
            VUIMAGE image = ChainPackets(fix->geom->skin_chain)[0];
            EXPECT_EQ(image.qw[13][0], WeightWord(0.5f, 0)) << "joint 8's weight in slot 0";
            EXPECT_EQ(image.qw[13][1], WeightWord(0.2f, 6));
            EXPECT_EQ(image.qw[13][2], WeightWord(0.3f, 7));
        }
    });
}

// The group opens with the triangle on two joints although it is second in the list. Its palette
// is then joint 2 in slot 0 and joint 1 in slot 1, which also covers triangle 0; joint 3 needs a
// group of its own.
CONSOLE_TEST(KhPs2CreateSkin, PaletteGroupsTakeTheTrianglesTheirJointsCover)
{
    InFreshProcess([] {
        StartSkinning();
        // Triangle 0 on joint 1, triangle 1 on joints 2 and 1, triangle 2 on joint 3.
        SKINFIX *fix = Skinned(9, {0, 1, 2, 3, 4, 5, 6, 7, 8});
        AddSkin(fix, 0, 3, {1}, {1.0f});
        AddSkin(fix, 3, 3, {2, 1}, {0.75f, 0.25f});
        AddSkin(fix, 6, 3, {3}, {1.0f});
        KhPs2CreateSkin(fix->gobj);
        const unsigned int *chain = fix->geom->skin_chain;
        std::vector<std::array<uint32_t, 4>> header = HeaderQuadwords(chain);
        ASSERT_EQ(header.size(), 8u);
        // In order: CNT, two REFs and the CALL of the first group, CNT, one REF and the CALL of
        // the second, then the RET.
        const uint32_t ids[8] = {0x10, 0x30, 0x30, 0x50, 0x10, 0x30, 0x50, 0x60};
        for (int i = 0; i < 8; i++)
            EXPECT_EQ(header[i][0] >> 24, ids[i]) << i;
        EXPECT_EQ(header[1][1], 2u * 64);
        EXPECT_EQ(header[2][1], 1u * 64);
        EXPECT_EQ(header[2][2], 0u) << "FLUSHE on slot 0 only";
        EXPECT_EQ(header[5][1], 3u * 64);
        int blocks;
        std::vector<VUIMAGE> packets = ChainPackets(chain, &blocks);
        EXPECT_EQ(blocks, 2);
        ASSERT_EQ(packets.size(), 2u);
        EXPECT_EQ(packets[0].qw[2][0], 24u) << "the two triangles joint 1 and 2 cover";
        // Triangle 0 renumbered to the group's palette: joint 1 in slot 1.
        EXPECT_EQ(packets[0].qw[3 + 4 * 3 + 2][0], WeightWord(1.0f, 1));
        EXPECT_EQ(packets[0].calls, std::vector<uint32_t>{0x14000302});
        // The second group is a block of its own, yet its packet continues the program rather than
        // starting it again: the start address is given once for the chain.
        EXPECT_EQ(packets[1].calls, std::vector<uint32_t>{0x17000000});
    });
}

// Lighting 2 and 3 without a uv transform give a point five quadwords, the extra one for its
// colour. Lighting 0 and 1, or a uv transform, keep it at four and send no colour.
CONSOLE_TEST(KhPs2CreateSkin, TheDrawingProgramSetsTheStrideAndColoursFollowTheColourRules)
{
    InFreshProcess([] {
        StartSkinning();
        const struct {
            int lighting, uvxform, tid;
            unsigned int stride;
        } cases[] = {{0, 0, -1, 4}, {1, 0, -1, 4}, {2, 0, -1, 5}, {3, 0, 7, 5}, {3, 1, -1, 4}, {2, 1, -1, 4}};
        for (const auto &c : cases) {
            SKINFIX *fix = Skinned(3, {0, 1, 2}, c.lighting);
            fix->mtl.attrib.uvxform = (unsigned int)c.uvxform;
            fix->mtl.attrib.colour = 1;
            fix->mtl.tid = c.tid;
            AddSkin(fix, 0, 3, {0}, {1.0f});
            KhPs2CreateSkin(fix->gobj);
            VUIMAGE image = ChainPackets(fix->geom->skin_chain)[0];
            std::string what = std::to_string(c.lighting) + "/" + std::to_string(c.uvxform);
            EXPECT_EQ(image.codes[2], c.stride == 5 ? 0x01000305u : 0x01000204u) << what;
            EXPECT_EQ(image.qw[2][0], 3 * c.stride) << what;
            // Three points of two quadwords make 6, or 9 with the colour. The weights follow what
            // was sent, so those of the first point are at 5 for stride 4 and at 6 for stride 5.
            EXPECT_EQ(image.codes[3], 0x6C008003u | (c.stride == 5 ? 9u : 6u) << 16) << what;
            EXPECT_EQ(image.qw[c.stride + 1][0], WeightWord(1.0f, 0)) << what;
            if (c.stride == 5) {
                // Colours travel as floats but are halved as integers first, so texture 7 turns
                // (100, 80, 60) into (50, 40, 30). Alpha is 254 halved to 127 with or without a
                // texture.
                unsigned int shift = c.tid == 7;
                EXPECT_EQ(image.qw[5], (std::array<uint32_t, 4>{FloatBits((float)(100 >> shift)),
                                                                FloatBits((float)(80 >> shift)),
                                                                FloatBits((float)(60 >> shift)), FloatBits(127.0f)}))
                    << what;
            }
        }
    });
}

// Words 8 to 11 are the CALL, whose address is the one absolute address in this chain. Undoing the
// fix makes it an offset from the chain's start, 64 for the four header quadwords, so the chain
// can be moved and fixed at its new place.
CONSOLE_TEST(KhCvtSknInstFix, CallsMoveWithTheChainAndBack)
{
    InFreshProcess([] {
        StartSkinning();
        SKINFIX *fix = Skinned(3, {0, 1, 2});
        AddSkin(fix, 0, 3, {4}, {1.0f});
        KhPs2CreateSkin(fix->gobj);
        unsigned int *chain = fix->geom->skin_chain;
        KhCvtSknInstUnFix(chain);
        EXPECT_EQ(chain[9], 64u) << "the data block's offset";
        EXPECT_EQ(chain[5], 4u * 64) << "REFs stay palette offsets";
        KhCvtSknInstFix(chain);
        EXPECT_EQ(chain[9], (unsigned int)(uintptr_t)chain + 64);
    });
}

// Three shapes test what is left out: the second is null and the third has no movement, so neither
// adds an upload. In the first just vertex 1 moves, and the count reported is 1.
CONSOLE_TEST(KhPs2CreateSkin, BlendShapesUploadTheirDeltasWithTheirSlots)
{
    InFreshProcess([] {
        StartSkinning();
        MakeTheFirstReport();
        SKINFIX *fix = Skinned(3, {0, 1, 2});
        AddSkin(fix, 0, 3, {0}, {1.0f});
        static KHVEC deltas[2][3] = {{{0, 0, 0}, {0.5f, -1, 2}, {0, 0, 0}}, {}};
        static KHVEC *shapes[3] = {deltas[0], nullptr, deltas[1]};
        static KHBLEND blend = {3, shapes, nullptr, nullptr};
        fix->geom->blend = &blend;
        ConsoleCapture console;
        KhPs2CreateSkin(fix->gobj);
        std::vector<std::string> messages = console.Messages();
        ASSERT_GE(messages.size(), 2u);
        EXPECT_EQ(messages[0], "VTX Blending - ix: 0 cnt:1");
        EXPECT_EQ(messages[1], "offset (1) 0.500000 -1.000000 2.000000");
        VUIMAGE image = ChainPackets(fix->geom->skin_chain)[0];
        std::vector<uint32_t> tail(image.codes.end() - 6, image.codes.end());
        EXPECT_EQ(tail, (std::vector<uint32_t>{0x13000000, 0x6E010038, 0x6C010039, 0x1400000C, 0x17000000, 0x14000302}));
        EXPECT_EQ(image.qw[0x038], (std::array<uint32_t, 4>{0, 59, 0, 0})) << "shape 0, d + 58";
        // The last field is the quadword the delta belongs to: point 1 lies at 3 + 4 x 1 = 7. This
        // ties the upload to the point order of the packet, not to the vertex number.
        EXPECT_EQ(image.qw[0x039], (std::array<uint32_t, 4>{FloatBits(0.5f), FloatBits(-1), FloatBits(2), 7}));
        // The blend data is static and not the geom's own, so the pointer is taken back once the
        // test is done.
        fix->geom->blend = nullptr;
    });
}

// Chains are laid end to end and are not freed one by one. A reset rewinds the free pointer to the
// base, so the next conversion writes over the chains built before it, and they must no longer be
// in use by then.
CONSOLE_TEST(KhPs2CreateSkin, ChainsFollowOneAnotherUntilTheBufferIsReset)
{
    InFreshProcess([] {
        StartSkinning();
        SKINFIX *first = Skinned(3, {0, 1, 2}), *second = Skinned(3, {0, 1, 2});
        AddSkin(first, 0, 3, {0}, {1.0f});
        AddSkin(second, 0, 3, {0}, {1.0f});
        KhPs2CreateSkin(first->gobj);
        KhPs2CreateSkin(second->gobj);
        EXPECT_EQ((unsigned char *)second->geom->skin_chain, skinbuffer_base + first->geom->packet_size);
        ResetSkinning();
        EXPECT_EQ(skinbuffer_free, skinbuffer_base);
        KhPs2CreateSkin(second->gobj);
        EXPECT_EQ((unsigned char *)second->geom->skin_chain, skinbuffer_base);
    });
}

CONSOLE_TEST(KhPs2CreateSkin, WhatTheScratchOrTheBufferCannotHoldIsLeftUnconverted)
{
    InFreshProcess([] {
        // Scratch of 4 KB holds 10 triangle records; a buffer of 128 bytes no chain.
        StartSkinning(0x1000, 128);
        MakeTheFirstReport();
        std::vector<int> indices;
        for (int i = 0; i < 33; i++)
            indices.push_back(i);
        // The two geoms fail at different stages: 11 triangles are more than the scratch space
        // takes, while one triangle passes that and then finds no room for its chain.
        SKINFIX *big = Skinned(33, indices), *small = Skinned(3, {0, 1, 2});
        AddSkin(big, 0, 33, {0}, {1.0f});
        AddSkin(small, 0, 3, {0}, {1.0f});
        // A stale size, there to show that a failed conversion writes 0 and does not leave an old
        // value beside a null chain.
        small->geom->packet_size = 99;
        ConsoleCapture console;
        KhPs2CreateSkin(big->gobj);
        EXPECT_EQ(big->geom->skin_chain, nullptr);
        KhPs2CreateSkin(small->gobj);
        EXPECT_EQ(small->geom->skin_chain, nullptr);
        EXPECT_EQ(small->geom->packet_size, 0);
        // The chain that did not fit has claimed nothing, so a later and smaller one could still
        // start at the base.
        EXPECT_EQ(skinbuffer_free, skinbuffer_base);
        std::vector<std::string> messages = console.Messages();
        ASSERT_GE(messages.size(), 2u);
        EXPECT_EQ(messages[0], "skin of 11 triangles is past the scratch buffers");
        EXPECT_EQ(messages[1], "Warning - skin buffer has overflowed");
    });
}

CONSOLE_TEST(KhPs2CreateSkin, CollapsedTrianglesAreDropped)
{
    InFreshProcess([] {
        StartSkinning();
        MakeTheFirstReport();
        // The first triangle names vertex 0 twice and has no area. Dropping it leaves {1, 2, 3},
        // so vertex 0 is not sent at all and point 0 is vertex 1.
        SKINFIX *fix = Skinned(4, {0, 0, 1, 1, 2, 3});
        AddSkin(fix, 0, 4, {0}, {1.0f});
        ConsoleCapture console;
        KhPs2CreateSkin(fix->gobj);
        EXPECT_EQ(console.Messages()[0], "Warning: collapsed polygon detected");
        VUIMAGE image = ChainPackets(fix->geom->skin_chain)[0];
        EXPECT_EQ(image.qw[2][0], 12u) << "one triangle left";
        EXPECT_EQ(image.qw[3], FullPoint0(fix->vertices[1]));
    });
}

TEST(KhGobjColourBlend, EndsUnchangedAndBytesBetween)
{
    // A byte is blended as (a x (255 - w) + b x w) >> 8. At the ends that would lose a little,
    // since 255 x 255 >> 8 is 254, so weights 0 and 255 must hand back their colour untouched.
    const uint32_t a = 0x80402010, b = 0x00FF00FF;
    EXPECT_EQ(KhGobjColourBlend(a, b, 0), a);
    EXPECT_EQ(KhGobjColourBlend(a, b, 255), b);
    // (0x10 x 127 + 0xFF x 128) >> 8 = 135, (0x20 x 127) >> 8 = 15, ...
    EXPECT_EQ(KhGobjColourBlend(a, b, 128), 135u | 15u << 8 | 159u << 16 | 63u << 24);
}

CONSOLE_TEST(KhGobjApplyCrossFade, BlendsBothListsAndCountsTheColours)
{
    InFreshProcess([] {
        KHGOBJ *gobj = KhGobjCreate();
        EXPECT_EQ(KhGobjApplyCrossFade(gobj, 100), 0) << "an object without lists";
        static uint32_t colours[3] = {1, 2, 3};
        // One block of two colours, then a zero count to end the list. A colour's pair is its
        // value at weight 0 and its value at weight 255; the second list has one block that writes
        // the third colour.
        uint32_t first[] = {(uint32_t)(uintptr_t)colours, 2, 0x80808080, 0x00000000, 0xFF00FF00, 0x00FF00FF, 0, 0};
        uint32_t second[] = {(uint32_t)(uintptr_t)(colours + 2), 1, 0x10101010, 0xF0F0F0F0, 0, 0};
        gobj->colour_refs = first;
        gobj->colour_refs_2 = second;
        // The count returned covers both lists, 2 + 1. Unlike the single-colour blend, the ends
        // are not special here: 0x80 x 255 >> 8 is 0x7F and 0xFF becomes 0xFE, so a fade at weight
        // 0 does not restore the exact packet colours.
        EXPECT_EQ(KhGobjApplyCrossFade(gobj, 0), 3);
        EXPECT_EQ(colours[0], 0x7F7F7F7Fu) << "weight 0 still scales by 255/256";
        EXPECT_EQ(colours[1], 0xFE00FE00u);
        EXPECT_EQ(colours[2], 0x0F0F0F0Fu);
        EXPECT_EQ(KhGobjApplyCrossFade(gobj, 255), 3);
        EXPECT_EQ(colours[0], 0u);
        EXPECT_EQ(colours[1], 0x00FE00FEu);
        EXPECT_EQ(colours[2], 0xEFEFEFEFu);
        // The lists are local arrays, so the object must let go of them before they leave scope.
        gobj->colour_refs = gobj->colour_refs_2 = nullptr;
    });
}
