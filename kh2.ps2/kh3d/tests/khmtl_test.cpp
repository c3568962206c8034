// Materials: the state block for each setting, the list order, the file
// record, the pool, uv animation, switching a stream to a material and the
// material-sorted stream that the scene end builds.
#include "kh3d/tests/scenetest.h"

#include "host/hostgs.h"
#include "khcore/tests/filetest.h"
#include "khcore/tests/firstreport.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

// Checks materials against the renderer running on the host. Each test body runs through
// InFreshProcess and calls StartRenderer first, because the material list, the force switches and
// the render streams are globals that would otherwise carry over to the next test. The usual path
// is to create a material, set its fields, call KhMtlUpdate and compare the words it built, or to
// read the material from a host file first. The stream tests go one step further and follow the
// tags that call those blocks, up to the order in which they are sent.
static unsigned int Bits(float f)
{
    unsigned int b;
    // Copying the bytes gives the exact bit pattern without breaking the aliasing rules, as
    // reading the float through an integer pointer would.
    memcpy(&b, &f, sizeof b);
    return b;
}

// The block is viewed as 32-bit words, so quadword n starts at word 4n; the tests below use both
// ways of counting.
static const unsigned int *Block(const KHMTL *mtl) { return (const unsigned int *)mtl->stateblock; }

// A register write in the block is one quadword: the 64-bit value in words 0 and 1, the register's
// address in word 2. A wrong address is reported but does not stop the test, so the value is still
// returned and compared.
static uint64_t RegisterValue(const KHMTL *mtl, int qword, unsigned int reg)
{
    const unsigned int *p = Block(mtl) + 4 * qword;
    EXPECT_EQ(p[2], reg) << "register at quadword " << qword;
    return Word64(p);
}

TEST(KhMtlUpdate, BuildsTheStateBlockForEachBlendAndZSetting)
{
    // The low bit of zmode masks z writes and the next bit swaps the depth test from 2 (greater or
    // equal) to 1 (always pass): zmode 3 gives zmsk 1 and ztst 1. The zupd column is -1 where
    // writes are on and 0 where they are masked. Alpha 9 lies past the values with a blend of
    // their own; it gets the blend of 0 and 1 but, being nonzero, still turns blending on.
    const struct {
        int alpha, zmode;
        uint64_t blend;
        int abe, zmsk, ztst, zupd;
    } cases[] = {
        {0, 0, 0x44, 0, 0, 2, -1}, {1, 1, 0x44, 1, 1, 2, 0}, {2, 2, 0x48, 1, 0, 1, -1},
        {3, 3, 0x42, 1, 1, 1, 0},  {4, 0, 0x49, 1, 0, 2, -1}, {5, 0, 0x46, 1, 0, 2, -1},
        {6, 0, 0x89, 1, 0, 2, -1}, {9, 0, 0x44, 1, 0, 2, -1},
    };
    InFreshProcess([&] {
        StartRenderer();
        uint64_t zbuf;
        // The depth buffer's address and format belong to the renderer, so the expected register
        // is built from its current value and only the mask bit comes from the material.
        KhPs2GetCurrentZBuffer(&zbuf);
        for (const auto &c : cases) {
            KHMTL *mtl = KhMtlCreate(1);
            mtl->attrib.alpha = (unsigned int)c.alpha;
            mtl->attrib.zmode = (unsigned int)c.zmode;
            mtl->diffuse[0] = 1.0f;
            mtl->diffuse[1] = 0.5f;
            mtl->diffuse[2] = 0.25f;
            mtl->alpha = 0.5f;
            KhMtlUpdate(mtl);
            const unsigned int *p = Block(mtl);
            // The nine quadwords are one GIF tag, four register writes and four quadwords of VIF
            // words. DIRECT covers only the first five of them, so its count has to change along
            // with the number of registers.
            EXPECT_EQ(p[0], 0x60010009u) << c.alpha << ": RET, mark 1, 9 quadwords follow";
            EXPECT_EQ(p[2], 0x10000000u) << "FLUSHE";
            EXPECT_EQ(p[3], 0x50000005u) << "DIRECT 5";
            EXPECT_EQ(Word64(p + 4), 0x1000000000008004ull) << "NLOOP 4, EOP, PACKED, one register";
            EXPECT_EQ(p[6], 0xEu);
            // Bit 3 is Gouraud shading, which a new material has on; bit 6 is the blend enable.
            EXPECT_EQ(RegisterValue(mtl, 2, GS_PRMODE), (uint64_t)(8 | c.abe << 6)) << c.alpha;
            EXPECT_EQ(RegisterValue(mtl, 3, GS_ALPHA_1), c.blend) << c.alpha;
            EXPECT_EQ(RegisterValue(mtl, 4, GS_ZBUF_1), (zbuf & 0x0F0001FF) | (uint64_t)c.zmsk << 32) << c.zmode;
            // The alpha test is enabled together with blending, while its method 5, reference 127
            // and fail mode 3 are the values KhMtlCreate sets and stay in the word even when the
            // test is off. For alpha 0 and zmode 0 the sum is 0x537FA.
            uint64_t test = (uint64_t)c.abe | 5 << 1 | 127 << 4 | 3 << 12 | 1 << 16 | (uint64_t)c.ztst << 17;
            EXPECT_EQ(RegisterValue(mtl, 5, GS_TEST_1), test) << c.alpha << " " << c.zmode;
            // Colours go to the VU scaled by 128, so diffuse 1, 0.5, 0.25 and alpha 0.5 become
            // 128, 64, 32 and 64. The UNPACK code in the second word carries two quadwords, the
            // colour and then the uv offsets; after them comes STROW with its four row words,
            // which start at zero.
            const unsigned int vif[] = {0x01000101, 0x6C020013, Bits(128.0f), Bits(64.0f), Bits(32.0f), Bits(64.0f),
                                        0, 0, 0, 0, 0x30000000, 0, 0, 0, 0, 0};
            for (int i = 0; i < 16; i++)
                EXPECT_EQ(p[24 + i], vif[i]) << "VIF word " << i;
            // Word 30 is the first of the uv offsets: 24 for the start of the VIF words, two codes
            // and four colour words. From there the row words begin at index 5, past four offsets
            // and the STROW code, and KhMtlAnimate writes to both places.
            EXPECT_EQ((unsigned int *)mtl->uvdata, p + 30);
            EXPECT_EQ(KhMtlGetZupd(mtl), c.zupd) << c.zmode;
        }
    });
}

TEST(KhMtlUpdate, ChoosesTheProgramByLightingAndTheForceSwitches)
{
    // The table keeps the address of each program variable and reads it only at the comparison,
    // after StartRenderer. The switches can rewrite the material: with lighting disabled, a
    // lighting of 0 becomes 2 and stays 2 in the attribute, while 3 is left alone; force_lit turns
    // 2 back into 0.
    const struct {
        int lighting, colour, uvxform, disabled, force_lit;
        unsigned int **mpg;
        unsigned int flags;
        int lighting_after;
    } cases[] = {
        {0, 0, 0, 0, 0, &vu_load_tri_mpg, 61, 0},      {0, 1, 0, 0, 0, &vu_load_tric_mpg, 61, 0},
        {1, 0, 0, 0, 0, &vu_load_xformuv_mpg, 62, 1},  {2, 0, 0, 0, 0, &vu_load_tricu_mpg, 60, 2},
        {3, 0, 0, 0, 0, &vu_load_trica_mpg, 61, 3},    {0, 0, 1, 0, 0, &vu_load_xformuv_mpg, 124, 0},
        {0, 0, 0, 1, 0, &vu_load_tricu_mpg, 60, 2},    {3, 0, 0, 1, 0, &vu_load_trica_mpg, 61, 3},
        {2, 0, 0, 0, 1, &vu_load_tri_mpg, 61, 0},
    };
    InFreshProcess([&] {
        StartRenderer();
        for (const auto &c : cases) {
            KHMTL *mtl = KhMtlCreate(1);
            mtl->attrib.lighting = (unsigned int)c.lighting;
            mtl->attrib.colour = (unsigned int)c.colour;
            mtl->attrib.uvxform = (unsigned int)c.uvxform;
            // Both switches are globals read by KhMtlUpdate, so they are set for each case, zeros
            // included, or a case would inherit the previous one's.
            khmtl_lighting_disabled = c.disabled;
            khmtl_force_lit = c.force_lit;
            KhMtlUpdate(mtl);
            EXPECT_EQ(mtl->rstream.mpg, *c.mpg) << c.lighting << " " << c.colour << " " << c.uvxform;
            EXPECT_EQ(mtl->rstream.flags, c.flags) << c.lighting;
            EXPECT_EQ((int)mtl->attrib.lighting, c.lighting_after) << c.lighting;
        }
    });
}

// The linked material is never passed to KhMtlUpdate itself; its z update value comes from
// updating the material that points to it. With zmode 2 z writes are on, hence -1.
TEST(KhMtlUpdate, RecomputesTheLinkedMaterialsZUpdate)
{
    InFreshProcess([] {
        StartRenderer();
        KHMTL *mtl = KhMtlCreate(1), *link = KhMtlCreate(1);
        link->attrib.zmode = 2;
        mtl->linkmtl = link;
        KhMtlUpdate(mtl);
        EXPECT_EQ(KhMtlGetZupd(link), -1);
    });
}

TEST(KhTexWriteMaterialSettings, WritesFilterMipAndWrapForTheContext)
{
    // Only a wrap value of 1 sets a clamp bit, at bit 0 for u and bit 2 for v, so 1 and 1 give 5
    // while the 0, 2 and 3 used here give 0. The context picks which of the two register sets is
    // addressed. In the forced mipmap case the material's own mipl of 1 and mipk of -90 are
    // replaced by 0 and -69.
    struct Case {
        int filter, utc, vtc, context, force_mipmap;
        unsigned int tex1_lo, tex1_hi, tex1_reg, clamp, clamp_reg;
    };
    const Case cases[] = {
        // MXL 3; mipl 1 at bit 19; mipk -90
        {2, 1, 0, 0, 0, 3 << 2 | 1 << 5 | 5 << 6 | 1 << 19, 0xFFFFFFA6, GS_TEX1_1, 1, GS_CLAMP_1},
        {1, 0, 1, 1, 0, 3 << 2 | 1 << 5 | 1 << 6 | 1 << 19, 0xFFFFFFA6, GS_TEX1_2, 1 << 2, GS_CLAMP_2},
        {0, 3, 2, 0, 0, 3 << 2 | 1 << 19, 0xFFFFFFA6, GS_TEX1_1, 0, GS_CLAMP_1},
        {3, 1, 1, 0, 1, 3 << 2, 0xFFFFFFBB, GS_TEX1_1, 5, GS_CLAMP_1}, // L 0, K -69
    };
    InFreshProcess([&] {
        StartRenderer();
        static unsigned int pixels[128 * 128 * 2];
        KHTEX desc = {3, 128, 128, 4, pixels, nullptr};
        int id = KhTexCreate(&desc);
        ASSERT_GT(id, 0);
        KHPS2TEX *gs;
        KhTexGetPointers(id, nullptr, &gs);
        // The highest mip level in the expected TEX1 words is 3, one less than this count, so the
        // table holds only for a four-level texture.
        ASSERT_EQ(gs->level_count, 4);
        for (const Case &c : cases) {
            KHMTL *mtl = KhMtlCreate(1);
            mtl->tid = id;
            mtl->attrib.filter = (unsigned int)c.filter;
            mtl->attrib.utc = (unsigned int)c.utc;
            mtl->attrib.vtc = (unsigned int)c.vtc;
            mtl->context = (unsigned char)c.context;
            mtl->mipl = 1;
            khmtl_force_mipmap = c.force_mipmap;
            alignas(16) unsigned int packet[16] = {};
            // Three quadwords are written, for TEXFLUSH, TEX1 and CLAMP, and the returned pointer
            // is where the next write would go.
            EXPECT_EQ(KhTexWriteMaterialSettings(packet, mtl), packet + 12);
            const unsigned int expected[] = {1, 0, GS_TEXFLUSH, 0, c.tex1_lo, c.tex1_hi, c.tex1_reg, 0,
                                             c.clamp, 0, c.clamp_reg, 0};
            for (int i = 0; i < 12; i++)
                EXPECT_EQ(packet[i], expected[i]) << "filter " << c.filter << " word " << i;
        }
        // The last case left the switch on, and it would also shape the block built next.
        khmtl_force_mipmap = 0;
        KHMTL *mtl = KhMtlCreate(1);
        mtl->tid = id;
        KhMtlUpdate(mtl);
        // The three texture registers sit in the same GIF packet, so both counts grow by three: 9
        // to 12 quadwords after the tag, and 4 to 7 register writes. All that follows them in the
        // block moves by twelve words.
        EXPECT_EQ(Block(mtl)[0] & 0xFFFF, 12u) << "textured: three more registers";
        EXPECT_EQ(Block(mtl)[4] & 0x7FFF, 7u);
        EXPECT_EQ(Word64(Block(mtl) + 8), (uint64_t)(8 | 1 << 4)) << "TME";
    });
}

// Each material's key is sort key and texture; the list runs by key.
TEST(KhMtlInsert, KeepsTheListInKeyOrderNewestFirstAmongEquals)
{
    InFreshProcess([] {
        StartRenderer();
        // Destroying the head must unlink it, or this loop would not end. The walk below compares
        // the whole list, so the default materials have to be gone.
        while (smlist)
            KhMtlDestroy(smlist); // the defaults
        // The key is sortkey times 65536 plus the texture id, so the texture orders materials of
        // equal sort key: 3 with -4, 2 and 7 gives 196604, 196610 and 196615. The two entries with
        // 5 and 0 tie, and the later one comes first.
        const struct {
            int sortkey, tid;
        } made[] = {{5, 0}, {3, 7}, {3, 2}, {5, 0}, {-1, 0}, {3, -4}, {32768, 0}};
        std::vector<KHMTL *> mtls;
        for (const auto &m : made) {
            KHMTL *mtl = KhMtlCreate(1);
            mtl->sortkey = m.sortkey;
            mtl->tid = m.tid;
            // The sort key is set after creation, so the list order seen below depends on
            // KhMtlUpdate moving the material to its new place.
            KhMtlUpdate(mtl);
            mtls.push_back(mtl);
        }
        // 32768 * 65536 wraps to the most negative key.
        const int order[] = {6, 4, 5, 2, 1, 3, 0};
        // KhMtlIterate(1) starts again at the head and KhMtlIterate(0) steps on from the last
        // result, so the position is shared state and two walks cannot be interleaved. Past the
        // end it keeps returning null.
        KHMTL *at = KhMtlIterate(1);
        for (size_t n = 0; n < std::size(order); n++) {
            EXPECT_EQ(at, mtls[order[n]]) << n;
            EXPECT_EQ(at ? at->prev : nullptr, n ? mtls[order[n - 1]] : nullptr) << n;
            at = KhMtlIterate(0);
        }
        EXPECT_EQ(at, nullptr);
        EXPECT_EQ(KhMtlIterate(0), nullptr);
        EXPECT_EQ(KhMtlCreate(0), nullptr);
        EXPECT_EQ(KhMtlIterate(1), mtls[6]) << "nothing made for 0";
    });
}

TEST(KhMtlCreate, GivesTheDefaults)
{
    InFreshProcess([] {
        StartRenderer();
        KHMTL *mtl = KhMtlCreate(1);
        // With no pool set up through KhMtlInitEx in this test, the material comes from the heap.
        // The pool test below sees the two flags the other way round.
        EXPECT_TRUE(mtl->flags.used && mtl->flags.heap && !mtl->flags.pooled);
        EXPECT_EQ(mtl->alpha, 1.0f);
        EXPECT_EQ(mtl->mipk, -90);
        EXPECT_EQ(mtl->vspeed, 1.0f);
        EXPECT_EQ(mtl->attrib.filter, 1u);
        EXPECT_EQ(mtl->attrib.atst, 5u);
        EXPECT_EQ(mtl->attrib.aref, 127u);
        EXPECT_EQ(mtl->attrib2.afail, 3u);
        EXPECT_EQ(mtl->attrib2.gouraud, 1u);
        // This is the largest sort key whose product with 65536 still fits a signed 32-bit
        // integer, so a new material sorts towards the end of the list until its key is set.
        EXPECT_EQ(mtl->sortkey, 32767);
        EXPECT_EQ(mtl->rstream.flags, 61u);
        EXPECT_EQ(mtl->rstream.mtl, mtl);
        EXPECT_EQ(khmtl_defaultmtl3d->attrib.zmode, 3u);
        EXPECT_EQ(khmtl_defaultmtl3d->mipk, -100);
        EXPECT_EQ(khmtl_defaultmtl3d->diffuse[1], 0.5f);
        EXPECT_EQ(khmtl_defaultmtl2d->attrib.reserved_a, 2u);
        EXPECT_EQ(khmtl_defaultmtl2d->attrib.zmode, 3u);
    });
}

// An 84-byte record with the attribute word's fields at the file's bits.
struct RECORD {
    int alpha = 0, filter = 1, utc = 0, vtc = 0, zmode = 0, lighting = 0, atst = 5, aref = 127, afail = 0,
        uvcoords = 0;
    float diffuse = 1.0f;
    // A texture of -1 stands for none; 0 is already a valid index, as the textured case shows.
    int texture = -1, sortkey = 10;
    int mipk = 0, mipl = 0;
    std::string Bytes() const
    {
        // The fields are shifted without masking, so a value wider than its field spills into the
        // next one. Alpha has two bits, 32 and 33, before the filter begins; aref has bits 53 to
        // 60, which 255 fills exactly.
        uint64_t word = (uint64_t)alpha << 32 | (uint64_t)filter << 34 | (uint64_t)utc << 38 |
                        (uint64_t)vtc << 40 | (uint64_t)zmode << 44 | (uint64_t)lighting << 46 |
                        (uint64_t)atst << 50 | (uint64_t)aref << 53 | (uint64_t)afail << 61 |
                        (uint64_t)uvcoords << 63;
        // Bytes that are not set below stay zero, so the reader sees zero in the rest of the
        // record.
        std::string b(84, '\0');
        memcpy(&b[0], &word, 8);
        for (int i = 0; i < 3; i++)
            memcpy(&b[20 + 4 * i], &diffuse, 4);
        float opaque = 1.0f;
        memcpy(&b[52], &opaque, 4);
        memcpy(&b[56], &texture, 4);
        // Both values are cut to 16 bits here, so the largest sort key a record can hold is 32767,
        // and a mipk of 65535 is stored as -1.
        short key = (short)sortkey, k = (short)mipk;
        memcpy(&b[60], &key, 2);
        memcpy(&b[64], &k, 2);
        b[66] = (char)mipl;
        b[67] = 0x21;
        return b;
    }
};

TEST(KhMtlRead, SetsTheFieldsFromTheFilesRecord)
{
    // The cases show what the reader changes. Blending adds one to the sort key, even past the
    // 16-bit range of the file. A blended material that tests greater or equal against 255 gets
    // reference 127 and arefcut instead; changing either the blend or the test keeps 255. A
    // texture halves the diffuse colour. Fail mode 1 becomes 3, while 0 and 2 are kept.
    struct Case {
        const char *name;
        RECORD record;
        int aref, arefcut, sortkey, afail;
        float diffuse, ambmtl;
    };
    auto with = [](auto change) {
        RECORD r;
        change(r);
        return r;
    };
    const Case cases[] = {
        {"opaque", RECORD{}, 127, 0, 10, 0, 1.0f, 128.0f},
        {"blended GEQUAL 255", with([](RECORD &r) { r.alpha = 2; r.aref = 255; }), 127, 1, 11, 0, 1.0f, 128.0f},
        {"blended LESS 255", with([](RECORD &r) { r.alpha = 1; r.aref = 255; r.atst = 2; }), 255, 0, 11, 0, 1.0f,
         128.0f},
        {"opaque GEQUAL 255", with([](RECORD &r) { r.aref = 255; }), 255, 0, 10, 0, 1.0f, 128.0f},
        {"textured", with([](RECORD &r) { r.texture = 0; }), 127, 0, 10, 0, 0.5f, 64.0f},
        {"fail FB_ONLY", with([](RECORD &r) { r.afail = 1; }), 127, 0, 10, 3, 1.0f, 128.0f},
        {"fail ZB_ONLY", with([](RECORD &r) { r.afail = 2; }), 127, 0, 10, 2, 1.0f, 128.0f},
        {"blended at the top key", with([](RECORD &r) { r.alpha = 1; r.sortkey = 32767; }), 127, 0, 32768, 0, 1.0f,
         128.0f},
        {"negative key", with([](RECORD &r) { r.sortkey = -3; }), 127, 0, -3, 0, 1.0f, 128.0f},
    };
    InFreshProcess([&] {
        StartRenderer();
        KhFileInit(KHFILE_HOST);
        std::string all;
        // The records lie end to end in one file, so a reader that took more or fewer than 84
        // bytes would spoil the cases after it.
        for (const Case &c : cases)
            all += c.record.Bytes();
        PutHostFile("mtls.bin", all);
        KHFILE file = KhFileOpen("mtls.bin", KHFILE_READ);
        for (const Case &c : cases) {
            KHMTL *mtl = KhMtlRead(file);
            EXPECT_EQ((int)mtl->attrib.aref, c.aref) << c.name;
            EXPECT_EQ((int)mtl->attrib2.arefcut, c.arefcut) << c.name;
            EXPECT_EQ(mtl->sortkey, c.sortkey) << c.name;
            EXPECT_EQ((int)mtl->attrib2.afail, c.afail) << c.name;
            EXPECT_EQ(mtl->attrib2.gouraud, 1u) << c.name;
            EXPECT_EQ(mtl->diffuse[0], c.diffuse) << c.name;
            EXPECT_EQ(mtl->tid, c.record.texture) << c.name << ": the file's index, kept";
            EXPECT_EQ(mtl->mipk, -90) << c.name;
            EXPECT_EQ(mtl->uvmode, 0x21) << c.name;
            // The id is still an index from the file, not a texture that exists here. Zero also
            // gives the untextured block, the layout in which word 26 is the red component.
            mtl->tid = 0;
            KhMtlUpdate(mtl);
            EXPECT_EQ(Block(mtl)[26], Bits(c.ambmtl)) << c.name << ": VU_AMBMTL red";
        }
        KhFileClose(file);
    });
}

TEST(KhMtlRead, AddsMipKAndLModuloTheirWidth)
{
    InFreshProcess([] {
        StartRenderer();
        KhFileInit(KHFILE_HOST);
        RECORD r;
        r.mipk = 65535; // -1
        r.mipl = 2;
        r.filter = 2;
        PutHostFile("mtl.bin", r.Bytes());
        KHFILE file = KhFileOpen("mtl.bin", KHFILE_READ);
        KHMTL *mtl = KhMtlRead(file);
        KhFileClose(file);
        // The file's value is added to the default of -90 rather than replacing it: -90 plus -1 is
        // -91.
        EXPECT_EQ(mtl->mipk, -91);
        EXPECT_EQ(mtl->mipl, 2);
        EXPECT_EQ(mtl->attrib.filter, 2u);
        EXPECT_EQ(mtl->specref, nullptr);
    });
}

// A raw image holds another run's pointers; at most one record is read.
TEST(KhMtlRead, ReadsARawImageOfAtMostOneRecordAndRelinksIt)
{
    InFreshProcess([] {
        StartRenderer();
        KhFileInit(KHFILE_HOST);
        KHMTL *a = KhMtlCreate(1), *b = KhMtlCreate(1);
        a->sortkey = 4;
        a->attrib.alpha = 1;
        b->sortkey = 9;
        KhMtlUpdate(a);
        KhMtlUpdate(b);
        KHFILE out = KhFileOpen("raw.bin", KHFILE_WRITE);
        EXPECT_EQ(KhMtlWrite(out, a), 464);
        EXPECT_EQ(KhMtlWrite(out, b), 464);
        KhFileClose(out);

        // A nonzero size switches KhMtlRead to raw images. This one is far larger than the 464
        // bytes of a material, so it shows that the copy is capped and that the file position
        // advances by the capped amount.
        khmtl_force_mtlsize = 100000;
        KHFILE file = KhFileOpen("raw.bin", KHFILE_READ);
        KHMTL *first = KhMtlRead(file), *second = KhMtlRead(file);
        KhFileClose(file);
        khmtl_force_mtlsize = 0;
        EXPECT_EQ(first->sortkey, 5) << "blended: one more";
        EXPECT_EQ(second->sortkey, 9) << "the second record starts where the first ends";
        // The pointers in the image belong to the materials that were written. The stream must
        // name the new material, and the stream base and uv pointer stay null.
        for (KHMTL *mtl : {first, second}) {
            EXPECT_TRUE(mtl->flags.used && mtl->flags.heap && !mtl->flags.pooled);
            EXPECT_EQ(mtl->rstream.mtl, mtl);
            EXPECT_EQ(mtl->rstream.base, nullptr);
            EXPECT_EQ(mtl->uvdata, nullptr);
            EXPECT_EQ(mtl->specref, nullptr);
        }
        // Counting over the whole list shows that both materials are linked exactly once, without
        // assuming where they fall among the others.
        int listed = 0;
        for (KHMTL *at = KhMtlIterate(1); at; at = KhMtlIterate(0))
            listed += at == first || at == second;
        EXPECT_EQ(listed, 2);
        KhMtlDestroy(first);
        KhMtlDestroy(second);
    });
}

TEST(KhMtlInitEx, HoldsAtMostThePoolsSlots)
{
    InFreshProcess([] {
        StartRenderer();
        MakeTheFirstReport();
        alignas(16) static unsigned char buffer[4 * 464 + 16];
        // Starting four bytes in forces the rounding up to 16. The buffer has exactly 16 bytes
        // more than the four slots, so the pool then ends at its last byte.
        void *cursor = buffer + 4;
        KhMtlInitEx(&cursor, 4);
        EXPECT_EQ(cursor, buffer + 16 + 4 * 464) << "rounded up to 16, then past the pool";
        EXPECT_EQ(KhMtlGetSysBuffSize(4), 4 * 464);
        KHMTL *pool = (KHMTL *)(buffer + 16);
        // The two default materials are made again inside the pool and use up two slots, leaving
        // two for callers.
        EXPECT_EQ(khmtl_defaultmtl3d, &pool[0]);
        EXPECT_EQ(khmtl_defaultmtl2d, &pool[1]);
        EXPECT_EQ(KhMtlCreate(1), &pool[2]);
        KHMTL *last = KhMtlCreate(1);
        EXPECT_EQ(last, &pool[3]);
        EXPECT_TRUE(last->flags.pooled && !last->flags.heap);

        KhMtlDestroy(last);
        ConsoleCapture console;
        KhMtlDestroy(last);
        EXPECT_EQ(console.Messages(), std::vector<std::string>{"Attempted to release a material that is already free"});
        EXPECT_EQ(KhMtlIterate(1), &pool[2]) << "the list is as it was";

        // The free slot is the one handed out last: the search never looks at it.
        EXPECT_THROW(KhMtlCreate(1), HostHalted);
        EXPECT_NE(console.Text().find("Unable to allocate material"), std::string::npos);
    });
}

TEST(KhMtlUpdateAll, ReportsAnError)
{
    InFreshProcess([] {
        StartRenderer();
        MakeTheFirstReport();
        ConsoleCapture console;
        // The stop reaches the test as an exception, which lets it go on to look at the console
        // text.
        EXPECT_THROW(KhMtlUpdateAll(), HostHalted);
        EXPECT_NE(console.Text().find("Potentially dangerous - do not use"), std::string::npos);
    });
}

TEST(KhMtlAnimate, WritesTheUvWordsAndTheRowWords)
{
    InFreshProcess([] {
        StartRenderer();
        KHMTL *mtl = KhMtlCreate(1);
        mtl->uvmode = 0x12; // u scrolls, v fixed
        mtl->uspeed = 0.75f;
        mtl->voff = 0.25f;
        KhMtlUpdate(mtl);
        const int *row = (const int *)mtl->uvdata;
        EXPECT_EQ(mtl->uvdata[1], 0.25f) << "built with the fixed offset";
        EXPECT_EQ(row[6], 1024);
        const struct {
            float u;
            int row;
        } steps[] = {{0.75f, 3072}, {0.5f, 2048}, {0.25f, 1024}};
        // The offset grows by 0.75 a second and wraps at 1: 0.75, then 1.5 becomes 0.5, then 1.25
        // becomes 0.25. The row words hold the same offset in units of 1/4096, so 0.75 is 3072.
        for (const auto &s : steps) {
            KhMtlAnimate(1.0f);
            EXPECT_EQ(mtl->uvdata[0], s.u);
            EXPECT_EQ(row[5], s.row);
            EXPECT_EQ(mtl->uoff, s.u);
        }
        KHMTL *swing = KhMtlCreate(1);
        swing->uvmode = 0x43;
        swing->uoff = swing->voff = 2.0f;
        swing->uspeed = swing->vspeed = 0.25f; // a quarter turn a second
        KhMtlUpdate(swing);
        // The time is shared by the materials and counts the three steps above too, so 0.25 turns
        // a second over 4 seconds is one full turn. The sine is then 0 and the cosine 1, which
        // leaves u at 0 and v at its amplitude of 2, or 8192 in the row word.
        KhMtlAnimate(1.0f); // the running time is now 4 s: a whole turn
        EXPECT_NEAR(swing->uvdata[0], 0.0f, 1e-4);
        EXPECT_NEAR(swing->uvdata[1], 2.0f, 1e-4);
        EXPECT_EQ(((int *)swing->uvdata)[6], 8192);
    });
}

// A stream as the drawing operations have it: open, flags for materials.
TEST(KhRndrStreamAddMtl, SwitchesOnlyWhatChanges)
{
    InFreshProcess([] {
        StartRenderer();
        KhRndrStreamSetZBState(0x2000, 1, 0);
        static unsigned int pixels[16 * 16];
        KHTEX desc = {3, 16, 16, 0, pixels, nullptr};
        int tid = KhTexCreate(&desc);
        KHMTL *a = KhMtlCreate(1), *b = KhMtlCreate(1), *c = KhMtlCreate(1), *d = KhMtlCreate(1);
        b->attrib.zmode = 1;
        c->tid = d->tid = tid;
        for (KHMTL *mtl : {a, b, c, d})
            KhMtlUpdate(mtl);
        // Static storage keeps the address valid after KhMtlDestroy, so the stream can still be
        // given this material below.
        static KHMTL gone; // a record of a loaded image, destroyed
        KhMtlAdd(&gone);
        KhMtlUpdate(&gone);
        KhMtlDestroy(&gone);
        KHRNDRSTREAM *stream = rndrstream_3d_u;
        KhRndrStreamLink(stream);
        // The order of the cases matters, since each starts from the stream state the one before
        // left. Null makes the stream forget its material, so the next one is sent in full again,
        // while a destroyed material returns 0 and leaves the current one in place.
        const struct {
            const char *name;
            KHMTL *mtl;
            int result, qwords;
            KHMTL *after;
        } cases[] = {
            {"a", a, 1, 1 + 3, a}, // the CALL, then the z state
            {"a again", a, 1, 0, a},
            {"b, same texture", b, 1, 1 + 3, b},
            {"null", nullptr, 1, 0, nullptr},
            {"a after null", a, 1, 1 + 3, a},
            {"gone", &gone, 0, 0, a},
            {"textured", c, 1, -1, c},
            {"same texture", d, 1, 1 + 3, d},
            {"untextured again", a, 1, 1 + 3, a},
        };
        for (const auto &t : cases) {
            unsigned int *before = stream->ptr;
            EXPECT_EQ(KhRndrStreamAddMtl(stream, t.mtl), t.result) << t.name;
            EXPECT_EQ(stream->mtl, t.after) << t.name;
            EXPECT_EQ(stream->tid, t.after ? t.after->tid : 0) << t.name;
            int qwords = (int)(stream->ptr - before) / 4;
            if (t.qwords < 0) {
                EXPECT_GT(qwords, 1 + 3) << t.name << ": the upload and selection first";
                // The length of a texture upload is not fixed here, so the check moves to the last
                // four quadwords, the CALL and the z state, which close the sequence.
                before = stream->ptr - 16;
            } else {
                EXPECT_EQ(qwords, t.qwords) << t.name;
            }
            if (t.qwords) {
                EXPECT_EQ(before[0], 0x50000000u) << t.name << ": CALL";
                // The CALL goes to the material's own address, so the state block has to stay at
                // the very start of KHMTL.
                EXPECT_EQ(before[1], (unsigned int)(uintptr_t)t.mtl) << t.name;
                EXPECT_EQ(before[4 + 9], t.mtl == b ? 0xFFFFFFFFu : 0u) << t.name << ": z writes by the material";
            }
        }
        KhRndrStreamClose(stream);

        KhRndrStreamLink(rndrstream_system);
        unsigned int *before = rndrstream_system->ptr;
        EXPECT_EQ(KhRndrStreamAddMtl(rndrstream_system, b), 1);
        EXPECT_EQ(rndrstream_system->ptr, before) << "a stream that takes no materials only names it";
        EXPECT_EQ(rndrstream_system->mtl, b);
        KhRndrStreamClose(rndrstream_system);
    });
}

// Drawn materials chain through their own streams in list order; one with
// an empty stream adds nothing, and every stream is re-armed.
TEST(KhMtlBuildRenderList, ChainsTheDrawnMaterialsThroughTheirStreams)
{
    InFreshProcess([] {
        StartRenderer();
        KhRndrStreamSetZBState(0x2000, 1, 0);
        KHMTL *a = KhMtlCreate(1), *empty = KhMtlCreate(1), *b = KhMtlCreate(1);
        a->sortkey = 1;
        empty->sortkey = 2;
        b->sortkey = 3;
        for (KHMTL *mtl : {a, empty, b})
            KhMtlUpdate(mtl);
        unsigned int *a_draw = AppendGsWrite(&a->rstream, GS_TEST_1, 1);
        unsigned int *b_draw = AppendGsWrite(&b->rstream, GS_TEST_1, 2);
        // The end pointers are saved now because building the list resets them to null; the
        // closing tags they point to are filled in by the build.
        unsigned int *a_end = a->rstream.ptr, *b_end = b->rstream.ptr;
        // Even a material that draws nothing must have its matrix ids reset, and this value would
        // show it if that were skipped.
        empty->rstream.local_mtx_id = 5;

        KhMtlBuildRenderList();
        const unsigned int *p = rndrstream_mtl_sort->base;
        auto address = [](const void *at) { return (unsigned int)(uintptr_t)at; };
        EXPECT_EQ(p[0], 0x50000000u) << "CALL the program";
        EXPECT_EQ(p[1], address(a->rstream.mpg));
        EXPECT_EQ(p[4], 0x50000000u) << "CALL the state block";
        EXPECT_EQ(p[5], address(a));
        EXPECT_EQ(p[8] >> 16 & 0xFF, 12u) << "the z state";
        EXPECT_EQ(p[17], 0u) << "z writes on";
        EXPECT_EQ(p[20], 0x20000000u) << "NEXT into the material's stream";
        EXPECT_EQ(p[21], address(a_draw));
        // The first material takes six quadwords: program, state block, three for the z state, and
        // the link. The second needs no program load and takes five, which puts the closing tag 20
        // words further on.
        const unsigned int *second = p + 24;
        EXPECT_EQ(a_end[1], address(second)) << "the stream comes back where b starts";
        EXPECT_EQ(second[0], 0x50000000u) << "b's state block: same program, no load";
        EXPECT_EQ(second[1], address(b));
        EXPECT_EQ(second[13], 0u);
        EXPECT_EQ(second[16], 0x20000000u);
        EXPECT_EQ(second[17], address(b_draw));
        const unsigned int *closing = second + 20;
        EXPECT_EQ(b_end[1], address(closing));
        EXPECT_EQ(rndrstream_mtl_sort->ptr, closing);
        EXPECT_EQ(closing[0] >> 28, 2u) << "a NEXT the join fills in";
        EXPECT_EQ(rndrstream_free, (unsigned char *)(closing + 4));
        for (KHMTL *mtl : {a, empty, b}) {
            EXPECT_EQ(mtl->rstream.base, nullptr);
            EXPECT_EQ(mtl->rstream.ptr, nullptr);
            EXPECT_EQ(mtl->rstream.local_mtx_id, -2);
            EXPECT_EQ(mtl->rstream.view_mtx_id, -2);
            EXPECT_EQ(mtl->rstream.dir_light_id, -2);
            EXPECT_EQ(mtl->rstream.spare_id, -2);
        }

        KhRndrStreamFlush();
        std::vector<unsigned int> sent;
        for (const SENTTAG &tag : Kick())
            sent.push_back(tag.address);
        // A tag that was not sent gives the size of the list as its position. The first comparison
        // therefore also proves that a was sent, and the second that b was.
        auto at = [&](const void *tag) { return std::find(sent.begin(), sent.end(), address(tag)) - sent.begin(); };
        EXPECT_LT(at(a_draw), at(b_draw)) << "both drawn, in list order";
        EXPECT_LT(at(b_draw), (long)sent.size());
    });
}

TEST(KhMtlBuildRenderList, UploadsAndSelectsASharedTextureOnce)
{
    InFreshProcess([] {
        StartRenderer();
        static unsigned int pixels[16 * 16];
        KHTEX desc = {3, 16, 16, 0, pixels, nullptr};
        int tid = KhTexCreate(&desc);
        KHMTL *x = KhMtlCreate(1), *y = KhMtlCreate(1);
        x->sortkey = 1;
        y->sortkey = 2;
        x->tid = y->tid = tid;
        KhMtlUpdate(x);
        KhMtlUpdate(y);
        AppendGsWrite(&x->rstream, GS_TEST_1, 1);
        AppendGsWrite(&y->rstream, GS_TEST_1, 2);
        unsigned int *x_end = x->rstream.ptr;
        KhMtlBuildRenderList();
        // The tag holds a 32-bit address, so turning it back into a pointer works only while
        // stream memory lies in the low 4 GB on the host.
        const unsigned int *second = (const unsigned int *)(uintptr_t)x_end[1];
        EXPECT_GT((second - rndrstream_mtl_sort->base) / 4, 3) << "upload, selection, program, block, link";
        // No z state appears between the two, unlike in the test above, which calls
        // KhRndrStreamSetZBState first.
        EXPECT_EQ((rndrstream_mtl_sort->ptr - second) / 4, 2) << "only the block and the link";
        EXPECT_EQ(second[1], (unsigned int)(uintptr_t)y);
    });
}
