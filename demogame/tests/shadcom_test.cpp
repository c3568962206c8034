// Shadow data files, the palettes, shadow frames and the gradient quad.
#include "demogame/tests/shadtest.h"
#include "host/hostgs.h"
#include "kh3d/khmtl.h"
#include "kh3d/tests/animtest.h"

#include <cstring>

// An RNC method-2 header: signature, big-endian sizes, checksums left 0.
static std::string PackedHeader(unsigned int unpacked, unsigned int packed)
{
    // The literal gives four bytes, the three letters and the method number 2, with no terminator
    // added to the string.
    std::string bytes = "RNC\x02";
    // Each size goes in high byte first, unpacked before packed: 256 << 20, which is 0x10000000,
    // becomes the bytes 10 00 00 00.
    for (unsigned int value : {unpacked, packed})
        for (int shift = 24; shift >= 0; shift -= 8)
            bytes += (char)(value >> shift);
    // Six zero bytes complete the header at 4 + 8 + 6 = 18 bytes, so whatever a caller appends
    // stands where the packed stream begins.
    return bytes + std::string(6, '\0');
}

// Name, columns, rows. The order matters: the tests compare records by index, and an unknown name
// must fall back to the first record, "Rest".
static const std::vector<ShdRecord> hero = {{"Rest", 1, 1}, {"walk", 2, 3}};

CONSOLE_TEST(ShadDataLoad, TurnsOffsetsIntoPointersAndGivesEachRecordItsMaterial)
{
    InFreshProcess([] {
        StartShadows();
        PutHostFile("hero.shd", ShdFile(hero));
        SHADHDR *data = ShadDataLoad("hero.shd", nullptr);
        ASSERT_NE(data, nullptr);
        EXPECT_EQ((uintptr_t)data % 16, 0u);
        // Without a caller's buffer the data starts right behind a heap block's header. The name
        // of the allocating source lies 12 bytes past the block's own bytes.
        KHMEMBLKHDR *block = (KHMEMBLKHDR *)data - 1;
        EXPECT_STREQ((const char *)data + block->size + 12, "shadcom");
        EXPECT_EQ(block->size, (int)ShdFile(hero).size() + 256);
        ASSERT_EQ(data->count, 2);
        for (int i = 0; i < 2; i++) {
            SHADDATA *record = data->records[i];
            EXPECT_EQ(ShadNames(data)[i], hero[i].name);
            EXPECT_EQ(record->columns, hero[i].columns);
            EXPECT_EQ(record->rows, hero[i].rows);
            ASSERT_GT(record->texture, 0);
            KHMTL *mtl = record->material;
            ASSERT_NE(mtl, nullptr);
            EXPECT_EQ(mtl->tid, record->texture);
            EXPECT_EQ(mtl->diffuse[0], 1.0f);
            EXPECT_EQ(mtl->diffuse[2], 1.0f);
            EXPECT_EQ(mtl->alpha, 0.999f);
            EXPECT_EQ(mtl->attrib.alpha, 1u) << "blended";
            EXPECT_EQ(mtl->sortkey, 100);
        }
        // The lookup ignores letter case. Without a match or a name it falls back to record 0
        // rather than null, while null data gives null.
        EXPECT_EQ(ShadFindData(data, "WALK"), data->records[1]);
        EXPECT_EQ(ShadFindData(data, "run"), data->records[0]) << "unknown: the first";
        EXPECT_EQ(ShadFindData(data, nullptr), data->records[0]);
        EXPECT_EQ(ShadFindData(nullptr, "walk"), nullptr);
        // Counted after the load, so a drop of one shows that destroying the data gives back a
        // single heap block.
        int blocks = LiveBlocks();
        ShadDataDestroy(data);
        EXPECT_EQ(LiveBlocks(), blocks - 1);
    });
}

CONSOLE_TEST(ShadDataLoad, AtACallersBufferStartsOn16BytesAndMovesItsFreeAddress)
{
    InFreshProcess([] {
        StartShadows();
        std::string file = ShdFile(hero);
        PutHostFile("hero.shd", file);
        // The array's own alignment makes the expected address exact: buffer + 3 rounds up to
        // buffer + 16.
        alignas(16) static unsigned char buffer[64 * 1024];
        void *free = buffer + 3;
        SHADHDR *data = ShadDataLoad("hero.shd", &free);
        ASSERT_EQ((void *)data, buffer + 16);
        // The free address ends right behind the file's bytes and is not rounded up again; the 256
        // extra bytes of a heap load are not counted here.
        EXPECT_EQ(free, buffer + 16 + file.size());
        EXPECT_EQ(data->records[1]->columns, 2);
        void *untouched = buffer;
        EXPECT_EQ(ShadDataLoad("missing.shd", &untouched), nullptr);
        EXPECT_EQ(untouched, buffer);
    });
}

CONSOLE_TEST(ShadDataLoad, RefusesFilesWhosePartsLieOutsideThem)
{
    InFreshProcess([] {
        StartShadows();
        std::string good = ShdFile(hero);
        // With two records the count is at byte 0, the record offsets at 4 and 8, and the name
        // offsets from 12. This reads the low 16 bits of record 0's offset, enough for so small a
        // file.
        unsigned int first = (unsigned char)good[4] | (unsigned char)good[5] << 8;
        struct Case {
            const char *what;
            std::string bytes;
        } cases[] = {
            {"a count past the tables", [&] { std::string b = good; PutInt(&b, 0, 1000); return b; }()},
            {"a negative count", [&] { std::string b = good; PutInt(&b, 0, 0xFFFFFFFF); return b; }()},
            {"a record past the end", [&] { std::string b = good; PutInt(&b, 8, (unsigned int)b.size()); return b; }()},
            {"a record off 16 bytes", [&] { std::string b = good; PutInt(&b, 4, first + 4); return b; }()},
            {"a name past the end", [&] { std::string b = good; PutInt(&b, 12, 0x7FFFFFF0); return b; }()},
            {"a name without its end", [&] { std::string b = good; b.pop_back(); return b; }()},
            {"a picture cut short", good.substr(0, first + 40)},
            {"three bytes", "abc"},
            // Each of these once had its claim set aside before a byte was read.
            {"a packed header claiming 1.9 GB of no stream", PackedHeader(0x71C71C71, 0) + "x"},
            {"a packed header claiming 256 MB of a short stream", PackedHeader(256 << 20, 377) + std::string(377, 'x')},
            {"more than a level's shadow data may take", std::string(9 << 20, '\0')},
        };
        // The loader is handed an address but no length, so the 9 MB case has to be refused before
        // its bytes are put into these 64 KB.
        alignas(16) static unsigned char buffer[64 * 1024];
        for (const Case &test : cases) {
            PutHostFile("bad.shd", test.bytes);
            int blocks = LiveBlocks();
            // A new capture for each case, so that the message found below cannot come from an
            // earlier file.
            ConsoleCapture console;
            EXPECT_EQ(ShadDataLoad("bad.shd", nullptr), nullptr) << test.what;
            EXPECT_EQ(LiveBlocks(), blocks) << test.what;
            EXPECT_NE(console.Text().find("ShadDataLoad : damaged file bad.shd"), std::string::npos) << test.what;
            // The same file again by way of a caller's buffer: the refusal must also leave the
            // free address where it was.
            void *free = buffer;
            EXPECT_EQ(ShadDataLoad("bad.shd", &free), nullptr) << test.what;
            EXPECT_EQ(free, (void *)buffer) << test.what;
        }
    });
}

CONSOLE_TEST(ShadComInit, FourOneByOnePalettesEachShowingItsBitPlane)
{
    InFreshProcess([] {
        StartShadows();
        ShadComInit();
        for (int k = 0; k < SHADOW_PLANES; k++) {
            KHTEXINFO *entry;
            ASSERT_TRUE(KhTexGetPointers(palids[k], &entry, nullptr)) << k;
            EXPECT_EQ(entry->tex.type, 4);
            EXPECT_EQ(entry->tex.width, 1);
            EXPECT_EQ(entry->tex.height, 1);
            const unsigned int *pal = (const unsigned int *)entry->tex.pal;
            // Entry i is lit in palette k when bit k of i is set. Colour 5, binary 0101, shows in
            // planes 0 and 2, so one 4-bit picture holds four one-bit images and the palette picks
            // which is seen.
            for (int i = 0; i < 16; i++)
                EXPECT_EQ(pal[i], i >> k & 1 ? 0x20FFFFFFu : 0u) << "plane " << k << " colour " << i;
        }
    });
}

// The words of every CNT tag's data in the stream.
static std::vector<unsigned int> StreamData(const KHRNDRSTREAM *stream)
{
    std::vector<unsigned int> words;
    // The low 16 bits of a tag's first word count the quadwords behind it. A count of 13 copies 52
    // words, starting one quadword past the tag.
    for (const unsigned int *tag : StreamTagsWith(stream, DMATAG_CNT))
        words.insert(words.end(), tag + 4, tag + 4 + 4 * (tag[0] & 0xFFFF));
    return words;
}

static bool HasQuadword(const std::vector<unsigned int> &words, const unsigned int (&q)[4])
{
    // Tries every word offset, not just quadword boundaries. Writing the bound as i + 4 keeps it
    // right for fewer than four words, where size() - 4 would wrap around.
    for (size_t i = 0; i + 4 <= words.size(); i++)
        if (!memcmp(&words[i], q, sizeof q))
            return true;
    return false;
}

static unsigned int FloatBits(float f)
{
    // Copies the bit pattern instead of converting the value, so 1.0f gives 0x3F800000, the form
    // in which floats stand in a packet.
    unsigned int bits;
    memcpy(&bits, &f, sizeof bits);
    return bits;
}

// The TEX0 that selecting the texture with a palette writes.
static std::vector<unsigned int> Tex0With(int tid, int palid)
{
    alignas(16) static unsigned int packet[256];
    unsigned int *end = KhTexSetPal(packet, tid, palid, 0);
    // Each quadword pairs 64 bits of data with a register number in its third word; the step of
    // four words visits those numbers alone.
    for (unsigned int *q = packet; q < end; q += 4)
        if (q[2] == GS_TEX0_1)
            return {q[0], q[1], q[2], q[3]};
    // An empty result means that no TEX0 was written, which the caller's size check turns into a
    // failure.
    return {};
}

CONSOLE_TEST(ShadRndr, DrawsTheFramesCellAndBitPlane)
{
    InFreshProcess([] {
        StartShadows();
        ShadComInit();
        PutHostFile("hero.shd", ShdFile({{"walk", 2, 3}})); // 24 frames
        SHADHDR *data = ShadDataLoad("hero.shd", nullptr);
        SHADDATA *record = data->records[0];
        // Frames count from 1 and run through the four planes of a cell before moving on, cells
        // going along the row first. Frame 6 is index 5: plane 5 % 4 = 1, cell 5 / 4 = 1, so
        // column 1, row 0. Fractions are dropped, and frames outside 1 to 24 are held at the
        // nearer end.
        struct Case {
            float frame;
            int column, row, plane;
        } cases[] = {
            {1.0f, 0, 0, 0}, {6.0f, 1, 0, 1}, {6.9f, 1, 0, 1}, {24.0f, 1, 2, 3},
            {99.0f, 1, 2, 3}, {0.0f, 0, 0, 0}, {-5.0f, 0, 0, 0},
        };
        // Moves the quad 10 units along z, away from the camera's own position.
        KHMTX at = khmtx_identity;
        at.m[3][2] = 10.0f;
        for (const Case &test : cases) {
            // Empties the stream, since corners and palettes left by the case before would
            // otherwise satisfy the searches below.
            record->material->rstream = {};
            ShadRndr(&at, record, test.frame, 2.0f);
            std::vector<unsigned int> words = StreamData(&record->material->rstream);
            float left = test.column / 2.0f, right = (test.column + 1) / 2.0f;
            float top = test.row / 3.0f, bottom = (test.row + 1) / 3.0f;
            // Each corner is x, z, u, v. A size of 2 reaches 1 to either side of the centre, and
            // the upper edge of the cell lies at +z.
            const float corners[4][4] = {{-1, 1, left, top}, {1, 1, right, top}, {-1, -1, left, bottom}, {1, -1, right, bottom}};
            for (const auto &c : corners) {
                bool found = false;
                // Positions are compared as float bits with y at 0, texture coordinates as fixed
                // point with 4096 for 1.0: a u of 0.5 is stored as 2048. The words not compared
                // may hold anything.
                for (size_t i = 0; i + 8 <= words.size() && !found; i++)
                    found = words[i] == FloatBits(c[0]) && words[i + 1] == 0 && words[i + 2] == FloatBits(c[1]) &&
                            words[i + 4] == (unsigned int)(int)(c[2] * 4096.0f) &&
                            words[i + 5] == (unsigned int)(int)(c[3] * 4096.0f);
                EXPECT_TRUE(found) << "frame " << test.frame << " corner " << c[0] << "," << c[1];
            }
            // All four palettes are looked for, so drawing the right plane together with another
            // one fails as well.
            for (int k = 0; k < SHADOW_PLANES; k++) {
                std::vector<unsigned int> tex0 = Tex0With(record->texture, palids[k]);
                ASSERT_EQ(tex0.size(), 4u);
                unsigned int q[4] = {tex0[0], tex0[1], tex0[2], tex0[3]};
                EXPECT_EQ(HasQuadword(words, q), k == test.plane) << "frame " << test.frame << " plane " << k;
            }
        }
    });
}

CONSOLE_TEST(ShadRndr, DrawsNothingWithoutAMaterialOrCells)
{
    InFreshProcess([] {
        StartShadows();
        ShadComInit();
        PutHostFile("flat.shd", ShdFile({{"none", 0, 1}}));
        SHADHDR *data = ShadDataLoad("flat.shd", nullptr);
        ASSERT_NE(data, nullptr) << "read, though it holds no frame";
        SHADDATA *record = data->records[0];
        ASSERT_NE(record->material, nullptr);
        ShadRndr(&khmtx_identity, record, 1.0f, 1.0f);
        EXPECT_EQ(record->material->rstream.base, nullptr);
        // Neither a null record nor one without a material leaves a stream to look at; returning
        // at all is what these two calls test.
        ShadRndr(&khmtx_identity, nullptr, 1.0f, 1.0f);
        SHADDATA bare = {1, 1, nullptr, 0, 0};
        ShadRndr(&khmtx_identity, &bare, 1.0f, 1.0f);
    });
}

CONSOLE_TEST(AddShadow, AppendsOneThirteenQuadwordStripToTheShadowMaterial)
{
    InFreshProcess([] {
        StartShadows();
        // AddShadow draws into this global material, so it must be created before the first call.
        ShadowMat = KhMtlCreate(1);
        KhMtlUpdate(ShadowMat);
        KHVEC ahead = {0, -2, 10}, behind = {0, -2, -10};
        AddShadow(&behind, 0x40302010, 0, 0, 0, 1.0f);
        EXPECT_TRUE(StreamTagsWith(&ShadowMat->rstream, DMATAG_CNT).empty()) << "a clipped centre";
        AddShadow(&ahead, 0x40302010, 0, 0x4000, 0, 1.0f);
        std::vector<const unsigned int *> tags = StreamTagsWith(&ShadowMat->rstream, DMATAG_CNT);
        const unsigned int *tag = nullptr;
        // The word that ends a DMA tag carries a VIF code, and 0x50 in its top byte is DIRECT,
        // which passes the data on to the GIF.
        for (const unsigned int *t : tags)
            if (t[3] >> 24 == 0x50)
                tag = t;
        ASSERT_NE(tag, nullptr) << "a DIRECT packet";
        // One GIF tag and four vertices of three registers each: 1 + 4 * 3 = 13.
        EXPECT_EQ(tag[0] & 0xFFFF, 13u) << "the GIF packet of 13 quadwords behind its tag";
        EXPECT_EQ(tag[3] & 0xFFFF, 13u);
        const unsigned int *gif = tag + 4;
        EXPECT_EQ(gif[0] & 0x7FFF, 4u) << "four vertices";
        EXPECT_EQ(gif[0] >> 15 & 1, 1u);
        EXPECT_EQ(gif[1] >> 28, 3u) << "three registers";
        EXPECT_EQ(gif[1] >> 14 & 1, 1u) << "with a primitive";
        // Comparing all eleven primitive bits with 4 also requires the shading, texture and
        // blending flags among them to be 0.
        EXPECT_EQ(gif[1] >> 15 & 0x7FF, 4u) << "a strip";
        EXPECT_EQ(gif[2], (unsigned int)(GS_ST | GS_RGBAQ << 4 | GS_XYZ2 << 8));
        const float uv[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
        int xs[4], ys[4];
        for (int i = 0; i < 4; i++) {
            // Skips the GIF tag's four words, then takes three quadwords per vertex, in the order
            // ST, RGBAQ, XYZ2. Vertex 3 starts at gif + 40.
            const unsigned int *v = gif + 4 + 12 * i;
            EXPECT_EQ(v[0], FloatBits(uv[i][0])) << i;
            EXPECT_EQ(v[1], FloatBits(uv[i][1])) << i;
            EXPECT_EQ(v[2], FloatBits(1.0f)) << "Q " << i;
            // The colour 0x40302010 is taken apart from its low byte up, so red is 0x10 and alpha
            // 0x40, one component per word.
            EXPECT_EQ(v[4], 0x10u);
            EXPECT_EQ(v[5], 0x20u);
            EXPECT_EQ(v[6], 0x30u);
            EXPECT_EQ(v[7], 0x40u);
            xs[i] = (int)v[8];
            ys[i] = (int)v[9];
        }
        // Turned a quarter about y, corners 0 and 2 lie at one depth on the
        // ground below the camera, 1 and 3 at another.
        EXPECT_EQ(ys[0], ys[2]);
        EXPECT_EQ(ys[1], ys[3]);
        EXPECT_NE(ys[0], ys[1]);
        // Corners 0 and 2 share a screen height, so they must differ across the screen or the quad
        // would have collapsed.
        EXPECT_NE(xs[0], xs[2]);
    });
}
