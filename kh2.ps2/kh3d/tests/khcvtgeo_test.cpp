// Geometry conversion as words: triangle-list, strip, face-on, face-Y and
// Bezier packets against hand-built expectations, their size functions,
// the stream records, colour references and the loaders.
#include "host/testsupport/consoletest.h"
#include "kh3d/khcvtgeo.h"
#include "kh3d/tests/gobjpackets.h"
#include "khcore/tests/firstreport.h"

#include <string>
#include <vector>

// A material as the builders read it: attributes, texture id, colours.
static KHMTL Material(int tid, bool vertex_colours, int lighting = 0)
{
    // The memset leaves the other attribute bits, uvxform and alpha among them, at zero, so a test
    // that wants one sets it on the returned copy. The diffuse values 1.0, 0.5 and 0.25 differ so
    // that swapped channels show up.
    KHMTL mtl;
    memset(&mtl, 0, sizeof mtl);
    mtl.tid = tid;
    mtl.attrib.colour = vertex_colours;
    mtl.attrib.lighting = (unsigned int)lighting;
    mtl.diffuse[0] = 1.0f;
    mtl.diffuse[1] = 0.5f;
    mtl.diffuse[2] = 0.25f;
    mtl.alpha = 0.5f;
    return mtl;
}

// x is the vertex number, so a wrong index shows in the position. u runs from 0 to 0.875 and v
// from 0.5 to 0.6875, which keeps the floor of both at 0: expected packets can take a texture base
// of 0 unless a test writes its own u or v. Alpha 0xFE becomes 0x7F once halved.
static MODELVTX Vertex(int i)
{
    MODELVTX v = {(float)i, (float)(i % 5) * 0.5f, 10.0f + (float)(i % 3), 0.25f, -0.5f, 0.75f,
                  {(unsigned char)(10 + i), (unsigned char)(200 - i), 0x80, 0xFE}, 0.125f * (float)(i % 8),
                  0.5f + 0.0625f * (float)(i % 4)};
    return v;
}

static std::vector<MODELVTX> Vertices(int n)
{
    std::vector<MODELVTX> vertices;
    for (int i = 0; i < n; i++)
        vertices.push_back(Vertex(i));
    return vertices;
}

// The vertices as the packet carries their colours: vertex colours
// shifted, alpha halved.
static std::vector<MODELVTX> AsSent(std::vector<MODELVTX> vertices, int shift)
{
    // Works on its own copy, so the caller's source vertices stay as the builder will read them.
    // The shift applies to the three colours and not to alpha: with shift 1, vertex 0 goes from
    // (10, 200, 128, 254) to (5, 100, 64, 127).
    for (MODELVTX &v : vertices) {
        for (int c = 0; c < 3; c++)
            v.rgba[c] = (unsigned char)(v.rgba[c] >> shift);
        v.rgba[3] = (unsigned char)(v.rgba[3] >> 1);
    }
    return vertices;
}

// Reinterprets the fixture's vertices without copying, so MODELVTX and KHVTX must keep the same
// layout. The pointer holds only while the vector is alive and is not resized.
static const KHVTX *Vtx(const std::vector<MODELVTX> &vertices) { return (const KHVTX *)vertices.data(); }

// Room for a packet, in main memory where DMA reads.
static unsigned int *Room(int bytes) { return (unsigned int *)KhMemAllocFn(bytes + 64, "test", __LINE__); }

// A built packet's quadwords: its CNT and what the CNT counts.
static std::vector<unsigned int> PacketWords(const unsigned int *packet)
{
    // The low 16 bits of the tag count the quadwords after it, so a tag of 0x1005000E gives 1 + 14
    // = 15 quadwords, 60 words. Comparing these vectors therefore checks the count as well as the
    // contents.
    return std::vector<unsigned int>(packet, packet + 4 * (1 + (packet[0] & 0xFFFF)));
}

// The sizes fit 36 bytes for the packet, 64 a batch and 28 a corner, rounded up to a quadword: 45
// corners need two batches, so 36 + 128 + 1260 = 1424. No corners still leaves the 36 bytes, which
// round up to 48.
CONSOLE_TEST(KhCvtDmaTriCFromIdx, BatchesOfFortyTwoWithTheirSizes)
{
    InFreshProcess([] {
        std::vector<MODELVTX> vertices = Vertices(50);
        // s from the floor of the triangle's smallest u: 3.0 here.
        vertices[0].u = 3.7f;
        vertices[1].u = 4.2f;
        vertices[2].u = 5.9f;
        const struct {
            int count, size;
        } cases[] = {{0, 48}, {3, 192}, {42, 1280}, {45, 1424}};
        KHMTL mtl = Material(-1, true);
        for (const auto &c : cases) {
            // The same indices go into two lists, ints for the fixture and shorts for the builder.
            // Stepping by 7 through 50 vertices repeats none within 45 corners and is not
            // sequential, so a builder that ignored the index list would not match.
            std::vector<int> indices;
            std::vector<short> idx;
            for (int i = 0; i < c.count; i++) {
                indices.push_back((i * 7) % 50);
                idx.push_back((short)((i * 7) % 50));
            }
            // Starts at -1 so that a size function that leaves the reference size unwritten fails.
            // The expected bytes are 8 for the end block, 8 for the header of a batch's block and
            // 8 for a corner's pair of colours: 45 corners give 8 + 16 + 360 = 384.
            int refs = -1;
            EXPECT_EQ(KhCvtSizeDmaTriCFromIdx(idx.data(), c.count, &mtl, &refs), c.size) << c.count;
            EXPECT_EQ(refs, 8 + 8 * ((c.count + 41) / 42) + 8 * c.count) << c.count;
            // The builder returns where the packet starts and moves p past its end. The distance p
            // has moved must equal what the size function promised, since a caller allocates from
            // that figure.
            unsigned int *room = Room(c.size), *p = room;
            EXPECT_EQ(KhCvtDmaTriCFromIdx(&p, Vtx(vertices), idx.data(), c.count, &mtl), room);
            EXPECT_EQ((char *)p - (char *)room, c.size) << c.count;
            EXPECT_EQ(PacketWords(room), PacketWords(TriangleListPacket(AsSent(vertices, 0), indices))) << c.count;
        }
        short first[3] = {0, 1, 2};
        unsigned int *packet = Room(192), *p = packet;
        KhCvtDmaTriCFromIdx(&p, Vtx(vertices), first, 3, &mtl);
        // Byte 132 is where the texture and normal shorts begin, after the tags, the three 16-byte
        // positions and the unpack codes. A corner has four shorts there, so its s is at 0, 4 and
        // 8. With base 3, s is (3.7 - 3) x 4096 = 2867, then 1.2 x 4096 = 4915 and 2.9 x 4096 =
        // 11878, fractions dropped.
        const short *texture = (const short *)((const char *)packet + 132);
        EXPECT_EQ((std::vector<short>{texture[0], texture[4], texture[8]}), (std::vector<short>{2867, 4915, 11878}));
    });
}

// A strip list: each strip its count word, then its indices.
static std::vector<short> StripList(const std::vector<std::vector<int>> &strips)
{
    // A strip {0, 1, 2} becomes 3, 0, 1, 2. The length handed to the strip builders is that of
    // this whole list, count words included, so a single triangle is passed as 4.
    std::vector<short> list;
    for (const std::vector<int> &strip : strips) {
        list.push_back((short)strip.size());
        list.insert(list.end(), strip.begin(), strip.end());
    }
    return list;
}

static std::vector<int> Run(int first, int count)
{
    std::vector<int> run;
    for (int i = 0; i < count; i++)
        run.push_back(first + i);
    return run;
}

// Runs of a packet: each starts with two non-drawing vertices; s and t
// from the given floors.
typedef struct EXPECTEDRUN {
    std::vector<int> indices;
    float ubase, vbase;
} EXPECTEDRUN;

static unsigned int *ExpectedStripPacket(const std::vector<MODELVTX> &vertices,
                                         const std::vector<std::vector<EXPECTEDRUN>> &packets)
{
    // The tag is written once ahead of the batches, which is why an empty strip list still has a
    // packet to compare and a size of 48.
    VIFPACKET packet(64 + 50 * (int)packets.size() * 4, PACKET_MARK_GOBJDATA);
    packet.GifTag(0x6C010056, 0, 5, 3, GIFREGS_STRIP);
    for (const std::vector<EXPECTEDRUN> &runs : packets) {
        // Runs that share a batch are gathered into one point list, yet k restarts with each run.
        // The second strip's first two points are thus flagged again and no triangle joins it to
        // the strip before.
        std::vector<STRIPPOINT> points;
        for (const EXPECTEDRUN &run : runs)
            for (size_t k = 0; k < run.indices.size(); k++)
                points.push_back({run.indices[k], k < 2 ? 0x8001u : 0, run.ubase, run.vbase});
        StripBatch(packet, vertices, points);
    }
    return packet.Finish();
}

// A packet takes up to 42 points, counted over its runs. 20 + 22 fits exactly, while 22 + 21 = 43
// opens a second packet. A strip of 43 is cut after 40 points, and the next packet repeats points
// 38 and 39 as non-drawing ones so that the triangle 38, 39, 40 is still drawn. That sends 45
// points, hence the size of 45 triangle-list corners, 1424.
CONSOLE_TEST(KhCvtDmaTriStripCFromIdx, CutsStripsIntoPacketsOfFortyTwo)
{
    InFreshProcess([] {
        std::vector<MODELVTX> vertices = Vertices(50);
        KHMTL mtl = Material(-1, true);
        const struct {
            const char *name;
            std::vector<std::vector<int>> strips;
            std::vector<std::vector<EXPECTEDRUN>> packets;
            int size;
        } cases[] = {
            {"one strip of 42", {Run(0, 42)}, {{{Run(0, 42), 0, 0}}}, 1280},
            {"43 as 40, then 2 repeated and 3 new", {Run(0, 43)}, {{{Run(0, 40), 0, 0}}, {{Run(38, 5), 0, 0}}}, 1424},
            {"20 and 22 share", {Run(0, 20), Run(20, 22)}, {{{Run(0, 20), 0, 0}, {Run(20, 22), 0, 0}}}, 1280},
            {"22 and 21 do not", {Run(0, 22), Run(22, 21)}, {{{Run(0, 22), 0, 0}}, {{Run(22, 21), 0, 0}}}, 1376},
            {"empty", {}, {}, 48},
        };
        for (const auto &c : cases) {
            std::vector<short> list = StripList(c.strips);
            // Counts points as sent, repeats included, because a repeated point has its own colour
            // in the packet and so its own entry in the reference list: the strip of 43 is charged
            // for 45.
            int refs, vertices_sent = 0;
            for (const auto &packet : c.packets)
                for (const EXPECTEDRUN &run : packet)
                    vertices_sent += (int)run.indices.size();
            EXPECT_EQ(KhCvtSizeDmaTriStripCFromIdx(list.data(), (int)list.size(), &mtl, &refs), c.size) << c.name;
            EXPECT_EQ(refs, 8 + 8 * (int)c.packets.size() + 8 * vertices_sent) << c.name;
            unsigned int *room = Room(c.size), *p = room;
            KhCvtDmaTriStripCFromIdx(&p, Vtx(vertices), list.data(), (int)list.size(), &mtl);
            EXPECT_EQ((char *)p - (char *)room, c.size) << c.name;
            EXPECT_EQ(PacketWords(room), PacketWords(ExpectedStripPacket(AsSent(vertices, 0), c.packets))) << c.name;
        }
    });
}

// Coordinates go out as 16-bit values with 12 fraction bits, so an offset from the base must lie
// from -8 to just under 8. Adding eight to the floor puts the smallest coordinate near the low
// end: u becomes -7.5, -7 and -6.6 from base -2. For v, 10 sits at -8 from base 18, but 35 is
// still 17 away, which is reported while the packet is built all the same.
CONSOLE_TEST(KhCvtDmaTriStripCFromIdx, RaisesTheTextureBaseByEightAndReportsFarCoordinates)
{
    InFreshProcess([] {
        std::vector<MODELVTX> vertices = Vertices(3);
        // u: floor -10 lies below -8, so the base is -2; v: 35 lies more
        // than 8 past floor 10, so the base is 18 and 35 is 17 past it.
        const float u[3] = {-9.5f, -9.0f, -8.6f}, v[3] = {10.0f, 19.5f, 35.0f};
        for (int i = 0; i < 3; i++) {
            vertices[i].u = u[i];
            vertices[i].v = v[i];
        }
        KHMTL mtl = Material(-1, true);
        std::vector<short> list = StripList({{0, 1, 2}});
        unsigned int *room = Room(192), *p = room;
        // Made before the capture opens, so whatever the first report prints stays out of the
        // messages compared below. The other tests that compare messages keep the same order.
        MakeTheFirstReport();
        ConsoleCapture console;
        KhCvtDmaTriStripCFromIdx(&p, Vtx(vertices), list.data(), (int)list.size(), &mtl);
        EXPECT_EQ(console.Messages(),
                  std::vector<std::string>{"texture V out of range > 15 (17.000000) [0] <18.000000>"});
        EXPECT_EQ(PacketWords(room), PacketWords(ExpectedStripPacket(AsSent(vertices, 0), {{{{0, 1, 2}, -2, 18}}})));
    });
}

// Lighting 3 without a uv transform is the one case here whose packets leave offset mode off. With
// uvxform set, the same lighting value goes back to it, so the choice depends on both attributes
// together.
CONSOLE_TEST(KhCvtDmaTriCFromIdx, TheLitAlphaProgramAddsTheUvOffsetSoItsPacketsSkipTheRowOffset)
{
    InFreshProcess([] {
        std::vector<MODELVTX> vertices = Vertices(3);
        const struct {
            const char *name;
            int lighting, uvxform;
            bool offset_mode;
        } cases[] = {{"lit", 0, 0, true}, {"unlit", 2, 0, true}, {"lit alpha", 3, 0, false}, {"uv transform", 3, 1, true}};
        for (const auto &c : cases) {
            KHMTL mtl = Material(-1, true, c.lighting);
            mtl.attrib.uvxform = (unsigned int)c.uvxform;
            short idx[3] = {0, 1, 2};
            unsigned int *room = Room(192), *p = room;
            KhCvtDmaTriCFromIdx(&p, Vtx(vertices), idx, 3, &mtl);
            EXPECT_EQ(PacketWords(room), PacketWords(TriangleListPacket(AsSent(vertices, 0), {0, 1, 2}, c.offset_mode)))
                << c.name;
            std::vector<short> list = StripList({{0, 1, 2}});
            // The strip is written over the triangle-list packet, which has been compared by now.
            // Both forms of a single triangle must come out word for word the same, so one
            // expected packet serves for both.
            p = room;
            KhCvtDmaTriStripCFromIdx(&p, Vtx(vertices), list.data(), 4, &mtl);
            EXPECT_EQ(PacketWords(room), PacketWords(TriangleListPacket(AsSent(vertices, 0), {0, 1, 2}, c.offset_mode)))
                << c.name << ", strip";
        }
    });
}

// The shift depends on the texture id alone: -1 and 0 both count as untextured and 7 halves the
// colours. The same material goes through the triangle, face-on and stream builders, so a builder
// with a rule of its own would fail here.
CONSOLE_TEST(KhCvtColours, TexturedMaterialsHalveColoursWhateverTheBuilder)
{
    InFreshProcess([] {
        std::vector<MODELVTX> vertices = Vertices(3);
        KHFACEONSPRITE sprite = {{1, 2, 3}, 4, 5, {0x40, 0x80, 0xC0, 0xFF}}; // blue first
        const struct {
            int tid, shift;
        } cases[] = {{-1, 0}, {0, 0}, {7, 1}};
        for (const auto &c : cases) {
            KHMTL mtl = Material(c.tid, true);
            short idx[3] = {0, 1, 2};
            unsigned int *room = Room(256), *p = room;
            KhCvtDmaTriCFromIdx(&p, Vtx(vertices), idx, 3, &mtl);
            EXPECT_EQ(PacketWords(room), PacketWords(TriangleListPacket(AsSent(vertices, c.shift), {0, 1, 2}))) << c.tid;
            // The sprite packet reuses the room. Its source bytes run blue, green, red, alpha, so
            // the word expected has 0xC0 in its low byte, or 0x60 when textured; alpha is 0xFF
            // halved to 0x7F either way.
            p = room;
            KhCvtDmaFaceOn(&p, &sprite, 1, &mtl);
            // The colour word sits in the packet's last quadwords, before STCYCL and MSCAL.
            unsigned int colour = room[4 + 1 + 4 + 1 + 2 + 1 + 1 + 3 + 1 + 2 + 1];
            EXPECT_EQ(colour, (0xC0u >> c.shift) | (0x80u >> c.shift) << 8 | (0x40u >> c.shift) << 16 | 0x7Fu << 24)
                << c.tid;
            unsigned int record[40];
            p = (unsigned int *)(((uintptr_t)record + 15) & ~(uintptr_t)15);
            unsigned int *at = p;
            KhCvtTriStreamCFromIdx(&p, Vtx(vertices), idx, 3, &mtl);
            // Colour of the first corner, one channel to a word. It begins at word 12, after four
            // words of tag, the position quadword and the texture and normal quadword.
            EXPECT_EQ((std::vector<unsigned int>(at + 12, at + 16)),
                      (std::vector<unsigned int>{10u >> c.shift, 200u >> c.shift, 0x80u >> c.shift, 0x7F}))
                << c.tid;
        }
    });
}

// The colour rules where vertices carry no colour.
CONSOLE_TEST(KhCvtColours, MaterialColourOrAlphaAlone)
{
    // Lighting 2 takes the material's colour and lighting 0 carries alpha alone, with zero for the
    // channels. The vertex bytes 1, 2, 3, 4 must not show in any result. 0.5 gives 127 and 0.25
    // gives 63; alpha 0.5 gives 127, halved to 63, and the texture shift leaves it there.
    KHMTL material = Material(-1, false, 2), plain = Material(-1, false, 0), textured = Material(3, false, 2);
    const unsigned char rgba[4] = {1, 2, 3, 4};
    EXPECT_EQ(KhCvtVertexColour(&material, rgba, 0), 255u | 127u << 8 | 63u << 16 | 63u << 24);
    EXPECT_EQ(KhCvtVertexColour(&textured, rgba, KhCvtColourShift(&textured)), 127u | 63u << 8 | 31u << 16 | 63u << 24);
    EXPECT_EQ(KhCvtVertexColour(&plain, rgba, 0), 63u << 24);
}

// The bytes i, 2i and 100 + i tell blue, green and red apart from sprite 1 on, so a swapped
// channel cannot pass. Sprite 0 has height 0 and must still be sent.
static std::vector<KHFACEONSPRITE> Sprites(int n)
{
    std::vector<KHFACEONSPRITE> sprites;
    for (int i = 0; i < n; i++)
        sprites.push_back({{(float)i, 1.5f, -(float)i}, 1.0f + (float)i, 0.5f * (float)i,
                           {(unsigned char)i, (unsigned char)(2 * i), (unsigned char)(100 + i), 0xFF}});
    return sprites;
}

// The fixture's sprites: colours red first, alpha halved.
static std::vector<SPRITE> AsSent(const std::vector<KHFACEONSPRITE> &sprites)
{
    // Sprite 1 has the bytes (1, 2, 101, 255) and is expected as (101, 2, 1, 127).
    std::vector<SPRITE> sent;
    for (const KHFACEONSPRITE &s : sprites)
        sent.push_back({s.pos.x, s.pos.y, s.pos.z, s.width, s.height,
                        {s.bgra[2], s.bgra[1], s.bgra[0], (unsigned char)(s.bgra[3] >> 1)}});
    return sent;
}

// The sizes fit 16 bytes for the packet, 56 a batch and 24 a sprite, rounded up to a quadword,
// with 20 more at the start for face-Y. So 21 face-on sprites take 16 + 112 + 504 = 632, rounded
// to 640, and 11 face-Y ones 36 + 112 + 264 = 412, rounded to 416.
CONSOLE_TEST(KhCvtDmaFaceOn, BatchesOfTwentyFaceOnAndTenFaceY)
{
    InFreshProcess([] {
        KHMTL mtl = Material(0, false);
        const struct {
            bool face_y;
            int n, size;
        } cases[] = {{false, 0, 16}, {false, 1, 96}, {false, 21, 640}, {true, 0, 48}, {true, 1, 128}, {true, 11, 416}};
        for (const auto &c : cases) {
            std::vector<KHFACEONSPRITE> sprites = Sprites(c.n);
            int refs;
            int size = c.face_y ? KhCvtSizeDmaFaceY(sprites.data(), c.n, &mtl, &refs)
                                : KhCvtSizeDmaFaceOn(sprites.data(), c.n, &mtl, &refs);
            EXPECT_EQ(size, c.size) << c.face_y << " " << c.n;
            // Rounds up to whole batches: 21 face-on sprites give 40 / 20 = 2 and 11 face-Y
            // sprites 20 / 10 = 2, while none gives 0.
            int batches = (c.n + (c.face_y ? 9 : 19)) / (c.face_y ? 10 : 20);
            EXPECT_EQ(refs, 8 + 8 * batches + 8 * c.n);
            unsigned int *room = Room(c.size), *p = room;
            if (c.face_y)
                KhCvtDmaFaceY(&p, sprites.data(), c.n, &mtl);
            else
                KhCvtDmaFaceOn(&p, sprites.data(), c.n, &mtl);
            EXPECT_EQ((char *)p - (char *)room, c.size);
            EXPECT_EQ(PacketWords(room), PacketWords(SpritePacket(AsSent(sprites), c.face_y))) << c.face_y << " " << c.n;
        }
        // Both calls claim three sprites but pass no array. The first has a write pointer that is
        // null, the second no write pointer at all, and both must return null without writing.
        unsigned int *none = nullptr;
        EXPECT_EQ(KhCvtDmaFaceOn(&none, nullptr, 3, &mtl), nullptr);
        EXPECT_EQ(KhCvtDmaFaceOn(nullptr, nullptr, 3, &mtl), nullptr);
    });
}

// A patch is six indices, with its corners at 0, 3 and 5 and the control points between them at 1,
// 2 and 4. The count passed is that of the corners, so this one patch is 3. Corners carry
// position, normal, texture and colour; the control points send positions alone.
CONSOLE_TEST(KhCvtDmaBezTriCFromIdx, OnePatchAsWords)
{
    InFreshProcess([] {
        std::vector<MODELVTX> vertices = Vertices(6);
        vertices[0].rgba[0] = 1;
        vertices[0].rgba[1] = 15;
        vertices[0].rgba[2] = 16;
        vertices[0].rgba[3] = 1;
        vertices[0].u = 2.5f;
        vertices[3].u = 1.75f;
        vertices[5].u = 3.0f;
        const short idx[6] = {0, 1, 2, 3, 4, 5};
        EXPECT_EQ(KhCvtSizeDmaBezTriCFromIdx(idx, 3), 240);
        EXPECT_EQ(KhCvtSizeDmaBezTriCFromIdx(idx, 0), 16);
        EXPECT_EQ(KhCvtSizeDmaBezTriCFromIdx(idx, 12), 704) << "batches of 9 and 3 corners";
        KHMTL mtl = Material(-1, true);
        unsigned int *room = Room(240), *p = room;
        KhCvtDmaBezTriCFromIdx(&p, Vtx(vertices), idx, 3, &mtl);
        EXPECT_EQ((char *)p - (char *)room, 240);
        // Upper half of the GIF tag: the PRE bit, primitive 3 (triangle list) and three registers
        // a vertex. The register word 0x512 reads from its low digit up: ST, RGBAQ, XYZ2.
        const unsigned int tag_hi = 1u << 14 | 3u << 15 | 3u << 28;
        std::vector<unsigned int> expected = {0x1005000E, 0, 0, 0,
                                              0x6C0180D2, 3 | 0x8000, tag_hi, 0x512, 0,
                                              0x6C018001, 3 | 0x8000, tag_hi, 0x512, 0,
                                              0x6D018002, 9, 0,
                                              0x01000103,
                                              0x6C038003};
        // The cycle code 0x01000103 just before writes one quadword in every three, so positions
        // land at 3, 6 and 9. The texture unpack at 4 and the colour unpack at 5 fill the gaps
        // between them, and the next free quadword is 12, where the second tag goes.
        for (int c : {0, 3, 5}) {
            const MODELVTX &v = vertices[c];
            expected.insert(expected.end(), {FloatBits(v.x), FloatBits(v.y), FloatBits(v.z), FloatBits(v.nx)});
        }
        expected.push_back(0x6D038004);
        // s from floor(1.75) = 1: 1.5, 0.75 and 2.0 repeats.
        const int s[3] = {6144, 3072, 8192};
        for (int k = 0; k < 3; k++) {
            const MODELVTX &v = vertices[k == 0 ? 0 : k == 1 ? 3 : 5];
            uint16_t t = (uint16_t)(int16_t)((v.v - 0.0f) * 4096.0f);
            expected.push_back((uint16_t)s[k] | (uint32_t)t << 16);
            expected.push_back((uint16_t)(int16_t)(v.ny * 4096.0f) | (uint32_t)(uint16_t)(int16_t)(v.nz * 4096.0f) << 16);
        }
        expected.push_back(0x6E03C005);
        // Colour x 16, alpha x 128, capped at 255: (1, 15, 16, 1), (13, 187, 128, 254), (15, 185, 128, 254).
        expected.push_back(16u | 240u << 8 | 255u << 16 | 128u << 24);
        expected.push_back(0xFFFFFFD0);
        expected.push_back(0xFFFFFFF0);
        // The cycle returns to one quadword after another before the second tag. Left at three,
        // the control points sent to 13 would land at 13, 16 and 19 instead of side by side.
        expected.insert(expected.end(), {0x01000101, 0x6C01800C, 12 | 0x8000, tag_hi, 0x512, 0, 0x6803800D});
        for (int c : {1, 2, 4}) {
            const MODELVTX &v = vertices[c];
            expected.insert(expected.end(), {FloatBits(v.x), FloatBits(v.y), FloatBits(v.z)});
        }
        expected.insert(expected.end(), {0x14000308, 0});
        std::vector<unsigned int> got = PacketWords(room);
        // The sizes must agree before the loop, which indexes expected by the length of got.
        ASSERT_EQ(got.size(), expected.size());
        for (size_t i = 0; i < got.size(); i++)
            EXPECT_EQ(got[i], expected[i]) << "word " << i;
    });
}

// A strip of n points gives n - 2 records, so the strips of 4, 2 and 3 make 2 + 0 + 1 = 3, and the
// pair {4, 5} leaves nothing behind. A record is 160 bytes: one tag quadword and three for each
// corner. The second triangle of a strip keeps its points in strip order, 1, 2, 3.
CONSOLE_TEST(KhCvtTriStreamCFromIdx, OneRecordPerTriangleWithIntegerWords)
{
    InFreshProcess([] {
        std::vector<MODELVTX> vertices = Vertices(8);
        const struct {
            const char *name;
            int lighting;
            uint32_t flag_mask, start_flag;
            unsigned int colour[4];
        } cases[] = {
            {"vertex colours", 0, 0xFF, 1, {0, 0, 0, 0}},
            {"material colour", 2, 0xFFFF, 0x8001, {255, 127, 63, 63}},
        };
        for (const auto &c : cases) {
            KHMTL mtl = Material(-1, c.lighting == 0, c.lighting);
            std::vector<short> strips = StripList({{0, 1, 2, 3}, {4, 5}, {5, 6, 7}});
            unsigned int *room = Room(160 * 3), *p = room;
            EXPECT_EQ(KhCvtTriStripStreamCFromIdx(&p, Vtx(vertices), strips.data(), (int)strips.size(), &mtl), 3);
            EXPECT_EQ((char *)p - (char *)room, 480);
            const int triangles[3][3] = {{0, 1, 2}, {1, 2, 3}, {5, 6, 7}};
            for (int r = 0; r < 3; r++) {
                const unsigned int *record = room + 40 * r;
                // A REF tag for nine quadwords whose address is that of the words right after it,
                // so a record refers to its own data and has to be built again, or patched, if it
                // is moved. The last word unpacks the nine quadwords.
                EXPECT_EQ((std::vector<unsigned int>(record, record + 4)),
                          (std::vector<unsigned int>{0x30000009, (unsigned int)(uintptr_t)(record + 4), 0, 0x6C098003}));
                for (int k = 0; k < 3; k++) {
                    const MODELVTX &v = vertices[triangles[r][k]];
                    const unsigned int *q = record + 4 + 12 * k;
                    // Colours stay as whole words here and are not packed into bytes. With
                    // lighting 2 the material's colour replaces them, and the no-draw flag takes
                    // the low 16 bits of nx rather than 8: 0.25 is 0x3E800000, sent as 0x3E808001
                    // on the first two corners and unflagged on the third.
                    unsigned int colour[4] = {v.rgba[0], v.rgba[1], v.rgba[2], (unsigned int)(v.rgba[3] >> 1)};
                    if (c.lighting == 2)
                        memcpy(colour, c.colour, sizeof colour);
                    EXPECT_EQ((std::vector<unsigned int>(q, q + 12)),
                              (std::vector<unsigned int>{
                                  FloatBits(v.x), FloatBits(v.y), FloatBits(v.z),
                                  (FloatBits(v.nx) & ~c.flag_mask) | (k < 2 ? c.start_flag : 0),
                                  (unsigned int)(int)(v.u * 4096), (unsigned int)(int)(v.v * 4096),
                                  (unsigned int)(int)(v.ny * 4096), (unsigned int)(int)(v.nz * 4096), colour[0],
                                  colour[1], colour[2], colour[3]}))
                        << c.name << " record " << r << " vertex " << k;
                }
            }
        }
        KHMTL mtl = Material(-1, true);
        short idx[6] = {0, 1, 2, 3, 4, 5};
        unsigned int *room = Room(320), *p = room;
        EXPECT_EQ(KhCvtTriStreamCFromIdx(&p, Vtx(vertices), idx, 6, &mtl), 2);
        EXPECT_EQ((char *)p - (char *)room, 320);
        // One word past the start is no longer on a quadword boundary. The builder must report and
        // halt, not write a record there.
        p = room + 1;
        MakeTheFirstReport();
        ConsoleCapture console;
        EXPECT_THROW(KhCvtTriStreamCFromIdx(&p, Vtx(vertices), idx, 3, &mtl), HostHalted);
        EXPECT_EQ(console.Messages(), std::vector<std::string>{"Blaaargh"});
    });
}

// A block is the address of a batch's colours, their count, then two colours for each: the one in
// the packet and the dimmed one. A count of zero ends the list, so the smallest list is two zero
// words.
CONSOLE_TEST(KhCvtGeoColourRef, BlocksPerBatchEndedByTheOffsetAndRelocatedByFixup)
{
    InFreshProcess([] {
        unsigned int list[64] = {};
        KhCvtGeoBeginColourRef(list);
        EXPECT_EQ(KhCvtGeoEndColourRef(), list + 2);
        EXPECT_EQ(list[0], 0u);
        EXPECT_EQ(list[1], 0u);
        KhCvtGeoFixup(list, 0x1000);
        EXPECT_EQ(list[0], 0u) << "an empty list is left alone";

        // Colour B: the first two source bytes at 0.3.
        std::vector<MODELVTX> vertices = Vertices(3);
        KHMTL mtl = Material(-1, true);
        short idx[3] = {0, 1, 2};
        unsigned int *room = Room(192), *p = room;
        KhCvtGeoBeginColourRef(list);
        // Added to the address stored for a block, so the list can describe a packet that will
        // live elsewhere: the reference reads first_colour + 0x100 although the packet was written
        // to room.
        KhCvtGeoSetColourRefOffset(0x100);
        KhCvtDmaTriCFromIdx(&p, Vtx(vertices), idx, 3, &mtl);
        unsigned int *end = KhCvtGeoEndColourRef();
        EXPECT_EQ(end, list + 2 + 6 + 2);
        // Adds up the parts of a one-triangle packet ahead of its colours, 164 bytes in all, so
        // the three colours are words 41 to 43.
        unsigned int first_colour = (unsigned int)(uintptr_t)room + 16 + 20 + 20 + 12 + 4 + 4 + 48 + 4 + 4 + 24 + 4 + 4;
        EXPECT_EQ(list[0], first_colour + 0x100);
        EXPECT_EQ(list[1], 3u);
        // 0.3 of the first two bytes, fractions dropped: (10, 200) gives (3, 60), (11, 199) gives
        // (3, 59) and (12, 198) gives (3, 59). The third byte and the halved alpha are left alone.
        const unsigned int dimmed[3][2] = {{3, 60}, {3, 59}, {3, 59}};
        for (int k = 0; k < 3; k++) {
            EXPECT_EQ(list[2 + 2 * k], room[(first_colour - (unsigned int)(uintptr_t)room) / 4 + k]) << k;
            EXPECT_EQ(list[3 + 2 * k], dimmed[k][0] | dimmed[k][1] << 8 | 0x80u << 16 | 0x7Fu << 24) << k;
        }
        EXPECT_EQ(list[8], 0x100u) << "the end block holds the offset";
        EXPECT_EQ(list[9], 0u);
        // Relocation adds to the address of the block and must stop at the zero count: the end
        // block's first word is an offset, not an address, and stays 0x100.
        KhCvtGeoFixup(list, 0x20);
        EXPECT_EQ(list[0], first_colour + 0x120);
        EXPECT_EQ(list[8], 0x100u);
    });
}

// The geom keeps plain pointers to the material and the vertex array, so both must outlive it. The
// indices are copied into the primitive, which is why a temporary list will do for them.
static KHGEOM *RigidGeom(KHMTL *mtl, const std::vector<MODELVTX> &vertices, int type, const std::vector<short> &idx)
{
    KHGEOM *geom = KhGeomCreate();
    geom->mtl = mtl;
    geom->vtx = (void *)vertices.data();
    geom->vtx_count = (int)vertices.size();
    KHPRIM *prim = KhPrimCreate((int)idx.size(), type);
    memcpy(prim->idx, idx.data(), 2 * idx.size());
    KhGeomAddPrim(geom, prim);
    return geom;
}

// A built packet: its CNT chunks in order, then the RET that closes it.
static std::vector<unsigned int> ChunkWords(const std::vector<unsigned int *> &chunks)
{
    // Chunks may lie apart in memory here, while the loader writes them one after another.
    // Flattening them gives one run of words to compare with the geom's packet.
    std::vector<unsigned int> words;
    for (unsigned int *chunk : chunks) {
        std::vector<unsigned int> packet = PacketWords(chunk);
        words.insert(words.end(), packet.begin(), packet.end());
    }
    words.insert(words.end(), {0x60000000, 0, 0, 0});
    return words;
}

// 6,003 indices go as a chunk of 6,000 and one of 3. Strips are not split between chunks: at 41
// words each, 146 strips make 5,986, and another would bring it to 6,027.
CONSOLE_TEST(KhPs2CreateRenderStream, ChunksEachRigidGeomIntoOneAllocationWithItsReferences)
{
    InFreshProcess([] {
        static std::vector<MODELVTX> vertices = Vertices(50);
        KHMTL mtl = Material(-1, true);
        std::vector<short> list;
        for (int i = 0; i < 6003; i++)
            list.push_back((short)(i % 48));
        // 150 strips of 40: the first chunk holds 146 of them (5,986 words).
        std::vector<std::vector<int>> strip_runs(150, Run(1, 40));
        std::vector<short> strips = StripList(strip_runs);
        KHGOBJ *gobj = KhGobjCreate();
        KHGEOM *triangles = RigidGeom(&mtl, vertices, 5, list), *skinned = RigidGeom(&mtl, vertices, 8, {0, 1, 2});
        KHGEOM *stripped = RigidGeom(&mtl, vertices, 6, strips);
        // Having skin weights is what makes the loader pass this geom by. Its primitive type 8
        // would stop the load if it were converted, so the test fails loudly should the check on
        // the weights go missing.
        skinned->skin_weights = KhMemAllocFn(16, "test", __LINE__);
        KhGobjAddGeom(gobj, triangles);
        KhGobjAddGeom(gobj, skinned);
        KhGobjAddGeom(gobj, stripped);
        khgscn_generate_colourref = 1;
        KhPs2CreateRenderStream(gobj);

        unsigned int *p = Room(300000);
        std::vector<unsigned int *> chunks = {
            KhCvtDmaTriCFromIdx(&p, Vtx(vertices), list.data(), 6000, &mtl),
            KhCvtDmaTriCFromIdx(&p, Vtx(vertices), list.data() + 6000, 3, &mtl)};
        ASSERT_NE(triangles->packet, nullptr);
        EXPECT_EQ(std::vector<unsigned int>(triangles->packet, triangles->packet + triangles->packet_size / 4),
                  ChunkWords(chunks));
        EXPECT_EQ(skinned->packet, nullptr);
        chunks = {KhCvtDmaTriStripCFromIdx(&p, Vtx(vertices), strips.data(), 41 * 146, &mtl),
                  KhCvtDmaTriStripCFromIdx(&p, Vtx(vertices), strips.data() + 41 * 146, 41 * 4, &mtl)};
        EXPECT_EQ(std::vector<unsigned int>(stripped->packet, stripped->packet + stripped->packet_size / 4),
                  ChunkWords(chunks));
        // The second packet begins where the first ends: the skinned geom between them in the
        // object's list takes up no space.
        EXPECT_EQ((char *)stripped->packet, (char *)triangles->packet + triangles->packet_size);

        // The references follow the packets: one block per batch, its
        // colours where the packet holds them.
        const unsigned int *block = (const unsigned int *)gobj->colour_refs;
        EXPECT_EQ((const char *)block, (const char *)stripped->packet + stripped->packet_size);
        int blocks = 0, entries = 0;
        // A block spans two words and two more for each colour, and the walk stops at the zero
        // count. The first colour of a pair must equal the word the address leads to, which shows
        // that the addresses were relocated to the final allocation.
        for (; block[1]; block += 2 + 2 * block[1], blocks++) {
            const unsigned int *colours = (const unsigned int *)(uintptr_t)block[0];
            for (unsigned int i = 0; i < block[1]; i++)
                ASSERT_EQ(colours[i], block[2 + 2 * i]) << "block " << blocks;
            entries += (int)block[1];
        }
        // 6,000 / 42 rounds up to 143 batches. Two strips of 40 do not fit in 42 points, so each
        // of the 150 has a packet to itself.
        EXPECT_EQ(blocks, 143 + 1 + 150) << "6,000 indices, 3, and a packet per strip of 40";
        EXPECT_EQ(entries, 6003 + 6000);
        // The size takes in the two words of the end block, where the walk above has stopped.
        EXPECT_EQ(gobj->colour_refs_size, (int)((const char *)(block + 2) - (const char *)gobj->colour_refs));
        khgscn_generate_colourref = 0;

        int before = totalloc;
        KhPs2DestroyRenderStream(gobj);
        EXPECT_LT(totalloc, before);
        EXPECT_EQ(triangles->packet, nullptr);
    });
}

// The long strip is 6,000 indices and their count word, 6,001 words, one more than a chunk takes.
// As strips are not split between chunks the load halts, and the report gives the index count
// without the count word.
CONSOLE_TEST(KhPs2CreateRenderStream, OtherPrimitivesAndStripsNoChunkHoldsStopTheLoad)
{
    InFreshProcess([] {
        static std::vector<MODELVTX> vertices = Vertices(3);
        KHMTL mtl = Material(-1, false);
        std::vector<short> long_strip(6001, 0);
        long_strip[0] = 6000;
        const struct {
            int type;
            std::vector<short> idx;
            const char *message;
        } cases[] = {{8, {0, 1, 2, 0, 1, 2}, "Unsupported prim type"}, {6, long_strip, "strip too long (6000)"}};
        for (const auto &c : cases) {
            KHGOBJ *gobj = KhGobjCreate();
            KhGobjAddGeom(gobj, RigidGeom(&mtl, vertices, c.type, c.idx));
            MakeTheFirstReport();
            ConsoleCapture console;
            EXPECT_THROW(KhPs2CreateRenderStream(gobj), HostHalted);
            EXPECT_EQ(console.Messages(), std::vector<std::string>{c.message});
        }
    });
}

// Type 0 is converted as face-on and type 1 as face-Y. Type 3 is reported and skipped with its
// packet left null, and the geom after it is still converted. The alpha report comes before the
// type is judged, so the unknown geom has both messages.
CONSOLE_TEST(KhPs2CreateFaceOn, EachFaceOnGeomByItsTypeWithTheAlphaModeReported)
{
    InFreshProcess([] {
        KHMTL mtl = Material(0, false);
        mtl.attrib.alpha = 2;
        std::vector<KHFACEONSPRITE> sprites = Sprites(25);
        KHGOBJ *gobj = KhGobjCreate();
        const int types[3] = {0, 3, 1};
        KHFACEONGEOM *geoms[3];
        for (int i = 0; i < 3; i++) {
            geoms[i] = KhFaceOnGeomCreate();
            geoms[i]->mtl = &mtl;
            geoms[i]->faceon_type = types[i];
            geoms[i]->sprites = sprites.data();
            geoms[i]->sprite_count = 25;
            KhGobjAddFaceOnGeom(gobj, geoms[i]);
        }
        MakeTheFirstReport();
        ConsoleCapture console;
        KhPs2CreateFaceOn(gobj);
        EXPECT_EQ(console.Messages(),
                  (std::vector<std::string>{"mtl alpha=2", "mtl alpha=2", "unknown faceon type =3", "mtl alpha=2"}));
        unsigned int *p = Room(4096);
        // 25 face-on sprites make two batches: 16 + 112 + 600 = 728 bytes, rounded to 736, which
        // is 46 quadwords. The RET is the 47th.
        EXPECT_EQ(std::vector<unsigned int>(geoms[0]->packet, geoms[0]->packet + 4 * 47),
                  ChunkWords({KhCvtDmaFaceOn(&p, sprites.data(), 25, &mtl)}));
        EXPECT_EQ(geoms[1]->packet, nullptr);
        std::vector<unsigned int> face_y = ChunkWords({KhCvtDmaFaceY(&p, sprites.data(), 25, &mtl)});
        EXPECT_EQ(std::vector<unsigned int>(geoms[2]->packet, geoms[2]->packet + face_y.size()), face_y);
        EXPECT_EQ(gobj->colour_refs_2, nullptr);
        // The sprites belong to the local vector, so the geoms give up their pointers before it
        // goes away.
        for (KHFACEONGEOM *geom : geoms)
            geom->sprites = nullptr;
    });
}
