// The ordering table: the set-up packets, a batch's subroutine in chunks
// of 14 triangles, batches drawn far to near with state sent on change,
// and keys that fall outside the buckets.
#include "kh3d/tests/scenetest.h"

#include "host/hostmem.h"
#include "kh3d/khcamera.h"

#include <cmath>
#include <limits>
#include <vector>

// Triangle records as geometry conversion writes them, every vertex at the
// given depth.
struct TRIANGLES {
    std::vector<float> depths;
    // Owned here and freed by the destructor, so helpers take the struct by reference. Each record
    // is 40 words, or 160 bytes: one DMA tag quadword, then 9 quadwords of vertex data.
    unsigned int *records;
    // The body reads depths and not z, because z has already been moved from when it runs.
    explicit TRIANGLES(std::vector<float> z) : depths(std::move(z))
    {
        records = (unsigned int *)aligned_alloc(16, 160 * depths.size() + 16);
        memset(records, 0, 160 * depths.size());
        for (size_t i = 0; i < depths.size(); i++) {
            unsigned int *r = Record((int)i);
            // The REF tag points at the record's own data, 4 words further on, and its count of 9
            // covers three vertices of three quadwords each. Insertion copies this tag but goes on
            // referring to the data, so the records must outlive any check on the packet.
            vpDmaTag_Set(r, 9, DMATAG_REF, r + 4);
            // V4-32 UNPACK of 9 quadwords to address 3, relative to the current buffer. This is
            // the right address for the first triangle of a chunk; ExpectChunk shows that the
            // copied tags get 3 + 9 * k instead.
            r[3] = 0x6C098003;
            for (int v = 0; v < 3; v++) {
                float *position = (float *)(r + 4 + 12 * v);
                // x holds the triangle's index, which tells records of equal depth apart in a
                // memory dump.
                position[0] = (float)i;
                position[2] = depths[i];
                position[3] = 1.0f;
            }
        }
    }
    ~TRIANGLES() { free(records); }
    unsigned int *Record(int i) const { return records + 40 * i; }
    int Count(void) const { return (int)depths.size(); }
};

static void StartTable(void)
{
    StartRenderer();
    // With an identity camera, the z that TRIANGLES writes decides the sort order by itself, so a
    // test picks its order through the depths alone.
    KhMtxSetIdentity(&global_camera.mtx);
    KhRndrBeginScene(-1);
}

TEST(KhRndrOTInit, BuildsTheClipFanAndTriangleTemplates)
{
    InFreshProcess([] {
        StartTable();
        // The first quadword is a REF to the second, which is the GIF tag it uploads: PRE set,
        // primitive 5 (triangle fan) and registers ST, RGBAQ, XYZ2 from 0x512. NLOOP is 0 here,
        // with only the EOP bit in 0x8000.
        const unsigned int clip[2][4] = {
            {0x30000001, Address(ot_cliptritag[1]), 0, 0x6C010056},
            {0x8000, 0x30000000 | 1u << 14 | 5u << 15, 0x512, 0},
        };
        // The same layout with primitive 4, a triangle strip, and NLOOP 3. The REF covers two
        // quadwords, because the GIF tag is followed by a small V4-16 header whose first value is
        // 9, the quadwords of one triangle, and by the MSCAL that starts the program.
        const unsigned int tri[3][4] = {
            {0x30000002, Address(ot_tritag[1]), 0, 0x6C0180D2},
            {0x8003, 0x30000000 | 1u << 14 | 4u << 15, 0x512, 0},
            {0x6D018002, 9, 0, 0x1400030A},
        };
        for (int q = 0; q < 2; q++)
            for (int w = 0; w < 4; w++)
                EXPECT_EQ(ot_cliptritag[q][w], clip[q][w]) << q << " " << w;
        for (int q = 0; q < 3; q++)
            for (int w = 0; w < 4; w++)
                EXPECT_EQ(ot_tritag[q][w], tri[q][w]) << q << " " << w;
        EXPECT_EQ(otitembuffcnt, 1024);
        // The largest template is three quadwords, hence the 48 bytes.
        for (const void *tag : {(const void *)ot_cliptritag, (const void *)ot_tritag})
            EXPECT_TRUE(Address(tag) >= HOST_MAIN_MEM_START && Address(tag) + 48 <= HOST_MAIN_MEM_END)
                << "REF tags point here, and DMA reads only main memory";
    });
}

TEST(KhRndrOTFlush, WritesNothingWithoutABatch)
{
    InFreshProcess([] {
        StartTable();
        // The write position and the sort stream's base are checked separately: an empty table
        // must neither take stream memory nor open a chain.
        unsigned char *free = rndrstream_free;
        KhRndrOTFlush();
        EXPECT_EQ(rndrstream_free, free);
        EXPECT_EQ(rndrstream_ot_sort->base, nullptr);
    });
}

// The chunk's header words: the GIF tag to the upload buffer, then the
// upload header and STCYCL.
static const unsigned int *ExpectChunk(const unsigned int *p, const TRIANGLES &tris, int first, int count)
{
    EXPECT_EQ(p[0], 0x10000002u);
    EXPECT_EQ(p[3], 0x6C0180D2u) << "V4-32 1 to the GIF packet slot, relative";
    EXPECT_EQ(p[4], 0x8000u | (unsigned int)(3 * count)) << "NLOOP";
    EXPECT_EQ(p[5], 0x30000000u | 1u << 14 | 4u << 15);
    EXPECT_EQ(p[6], 0x512u);
    // The V4-16 header gives the quadwords of vertex data, 9 for each triangle, and a 1 beside it
    // in the upper half: 14 triangles give 126 | 1 << 16.
    const unsigned int header[4] = {0x6D018002, (unsigned int)(9 * count) | 1u << 16, 0, 0x01000101};
    for (int w = 0; w < 4; w++)
        EXPECT_EQ(p[8 + w], header[w]) << "header word " << w;
    p += 12;
    for (int k = 0; k < count; k++, p += 4) {
        const unsigned int *record = tris.Record(first + k);
        EXPECT_EQ(p[0], record[0]) << k;
        EXPECT_EQ(p[1], Address(record + 4)) << k << ": the record's data, not copied";
        // 0x8000 makes the address relative to the current buffer. Triangle 0 lands at 3, triangle
        // 1 at 12 and triangle 13 at 120, so the data lies without gaps behind the three quadwords
        // in front.
        EXPECT_EQ(p[3], 0x6C090000u | 0x8000u | (unsigned int)(3 + 9 * k)) << k;
    }
    EXPECT_EQ(p[0], 0x10000000u) << "the kick";
    EXPECT_EQ(p[3], 0x14000300u);
    return p + 4;
}

TEST(KhRndrOTInsertTriBatch, BuildsChunksOf14WithCopiedTags)
{
    InFreshProcess([] {
        StartTable();
        // One more than a full chunk, so the split into 14 and 1 is exercised. Equal depths keep
        // the batch order, which lets ExpectChunk go through the records in sequence.
        TRIANGLES tris(std::vector<float>(15, 10.0f));
        unsigned char *free = rndrstream_free;
        KhRndrOTInsertTriBatch(nullptr, 1, nullptr, tris.records, tris.Count());
        // Items are handed out from the top of the buffer downwards: the first batch gets index
        // 1023, the next 1022.
        ASSERT_EQ(otitembuffcnt, 1023);
        const KHOTITEM *item = &otitembuff[1023];
        EXPECT_EQ((unsigned char *)item->mtx, free) << "the matrix copy first";
        EXPECT_EQ(item->mtx->m[2][2], 1.0f) << "the identity for a world-space batch";
        const unsigned int *p = ExpectChunk(item->packet, tris, 0, 14);
        p = ExpectChunk(p, tris, 14, 1);
        EXPECT_EQ(p[0] >> 28, 6u) << "RET";
        // The RET tag is the last thing written, so the stream's free pointer must stand right
        // behind it.
        EXPECT_EQ(rndrstream_free, (unsigned char *)(p + 4));
        // The triangle buckets are shared by all batches. They must be empty again after each one,
        // or the next batch would pick up its predecessor's triangles.
        EXPECT_EQ(ot_highest, 0);
        for (OTTRINODE *bucket : ot_tri)
            EXPECT_EQ(bucket, nullptr) << "emptied on the way";
    });
}

TEST(KhRndrOTInsertTriBatch, DrawsTrianglesFarToNearInBatchOrderWithinABucket)
{
    InFreshProcess([] {
        StartTable();
        // Triangles 0 and 2 share a bucket. They must come out as 0 then 2, so filing them may not
        // reverse the order within a bucket.
        TRIANGLES tris({1.0f, 100.0f, 1.0f, 50.0f});
        KhRndrOTInsertTriBatch(nullptr, 1, nullptr, tris.records, tris.Count());
        // Skips the chunk's 12 header words to reach the copied REF tags. Word 1 of each is the
        // data address, which identifies the triangle.
        const unsigned int *p = otitembuff[1023].packet + 12;
        const int order[] = {1, 3, 0, 2};
        for (int k = 0; k < 4; k++)
            EXPECT_EQ(p[4 * k + 1], Address(tris.Record(order[k]) + 4)) << k;
    });
}

TEST(KhRndrOTInsertTriBatch, DropsBatchesOverTheLimits)
{
    InFreshProcess([] {
        StartTable();
        // One triangle more than the 2048 nodes of ot_tribuff. The batch is dropped whole, before
        // an item or any stream memory is taken.
        TRIANGLES big(std::vector<float>(2049, 1.0f));
        unsigned char *free = rndrstream_free;
        KhRndrOTInsertTriBatch(nullptr, 1, nullptr, big.records, big.Count());
        EXPECT_EQ(otitembuffcnt, 1024);
        EXPECT_EQ(rndrstream_free, free);
        TRIANGLES one({1.0f});
        // All the batches may share one record, since insertion copies its tag and leaves the
        // record alone. The first 1024 use up the items and the last finds the count at 0.
        for (int i = 0; i < 1025; i++)
            KhRndrOTInsertTriBatch(nullptr, 1, nullptr, one.records, 1);
        EXPECT_EQ(otitembuffcnt, 0) << "the 1025th is not filed";
        KhRndrOTFlush();
        EXPECT_EQ(otitembuffcnt, 1024);
    });
}

// Keys saturate before the clamp: NaN and huge keys stay defined.
TEST(OTTriInsert, ClampsKeysToTheEndBuckets)
{
    // Keys inside the range are truncated, not rounded: 17.7 goes to 17 and 4095.9 to 4095. NaN
    // goes to the near end, bucket 0.
    const struct {
        float key;
        int bucket;
    } cases[] = {
        {0.0f, 0},
        {4095.9f, 4095},
        {17.7f, 17},
        {-3.0f, 0},
        {1e30f, 4095},
        {-1e30f, 0},
        {std::numeric_limits<float>::infinity(), 4095},
        {std::numeric_limits<float>::quiet_NaN(), 0},
    };
    InFreshProcess([&] {
        StartTable();
        // Nodes are taken downwards from the end of ot_tribuff, so this makes all 2048 available.
        ot_free = ot_tribuff + 2048;
        for (const auto &c : cases) {
            // Clears the buckets and ot_highest between cases. Without it the 17.7 case would
            // still see the 4095 left by the case before.
            OTTriInit();
            static int data;
            EXPECT_EQ(OTTriInsert(&data, c.key), 1) << c.key;
            ASSERT_NE(ot_tri[c.bucket], nullptr) << c.key;
            EXPECT_EQ(ot_tri[c.bucket]->tri, &data);
            EXPECT_EQ(ot_highest, c.bucket) << c.key;
        }
        // With the pointer at the start of the buffer no node remains, and insertion reports that
        // with 0.
        ot_free = ot_tribuff;
        EXPECT_EQ(OTTriInsert(nullptr, 1.0f), 0) << "no node left";
    });
}

// Counts the packets of a flush by what they are.
struct FLUSHED {
    int material_calls = 0, program_calls = 0, matrix_packets = 0, batch_calls = 0;
    std::vector<unsigned int> batches;
};

// Call it after the flush and before the next insertion: a flush resets the item count but leaves
// the items' contents, which is what lets the last batches be recognised by address. Calls to
// materials other than mtl are not counted.
static FLUSHED Flushed(const KHMTL *mtl, int batches)
{
    FLUSHED f;
    auto is_batch = [batches](unsigned int address) {
        // Items fill from the top, so the newest flush of two batches used 1022 and 1023.
        for (int i = 1024 - batches; i < 1024; i++)
            if (address == Address(otitembuff[i].packet))
                return true;
        return false;
    };
    const unsigned int *p = rndrstream_ot_sort->base;
    while (p != rndrstream_ot_sort->ptr) {
        unsigned int id = p[0] >> 28 & 7, qwc = p[0] & 0xFFFF, mark = p[0] >> 16 & 0xFF;
        if (id == DMATAG_CALL) {
            if (is_batch(p[1])) {
                f.batch_calls++;
                f.batches.push_back(p[1]);
            } else if (mtl && p[1] == Address(mtl)) {
                f.material_calls++;
            } else if (mtl && p[1] == Address(mtl->rstream.mpg)) {
                f.program_calls++;
            }
        }
        if (mark == 20)
            f.matrix_packets++;
        // A CNT packet carries its data inline and is skipped whole, while the other tags take one
        // quadword. The loop ends only on meeting ptr exactly, so a wrong step would run past the
        // end.
        p += 4 * (id == DMATAG_CNT ? 1 + qwc : 1);
    }
    return f;
}

TEST(KhRndrOTFlush, SendsMaterialProgramAndMatrixOnlyOnChange)
{
    InFreshProcess([] {
        StartTable();
        KHMTL *mtl = KhMtlCreate(1), *other = KhMtlCreate(1);
        mtl->attrib.lighting = 2;
        KhMtlUpdate(mtl);
        KhMtlUpdate(other);
        TRIANGLES near({10.0f}), far({1000.0f});
        KHMTX local;
        KhMtxSetIdentity(&local);
        // A sideways shift makes the matrix differ from the identity without changing the depth
        // that sorts the batch.
        local.m[3][0] = 5.0f;
        // The near batch goes in first, so a far-first result must come from sorting and not from
        // the order of insertion.
        KhRndrOTInsertTriBatch(&local, 1, mtl, near.records, 1);
        KhRndrOTInsertTriBatch(&local, 1, mtl, far.records, 1);
        KhRndrOTFlush();
        FLUSHED f = Flushed(mtl, 2);
        EXPECT_EQ(f.material_calls, 1);
        EXPECT_EQ(f.program_calls, 1);
        EXPECT_EQ(f.matrix_packets, 1);
        ASSERT_EQ(f.batch_calls, 2);
        EXPECT_EQ(f.batches[0], Address(otitembuff[1022].packet)) << "the far batch first";
        EXPECT_EQ(otitembuffcnt, 1024);

        // Sends off the first chain, so that the walk from base counts just the second flush. The
        // earlier matrix packet would otherwise bring the total to 4.
        KhRndrStreamFlush();
        // Three batches at one depth: the second changes only the clip mode, and the third changes
        // the matrix and the material but keeps the clip mode. That makes three matrix packets but
        // one call of mtl.
        KhRndrOTInsertTriBatch(&local, 1, mtl, near.records, 1);
        KhRndrOTInsertTriBatch(&local, 2, mtl, near.records, 1);
        KhRndrOTInsertTriBatch(nullptr, 2, other, near.records, 1);
        KhRndrOTFlush();
        f = Flushed(mtl, 3);
        EXPECT_EQ(f.material_calls, 1);
        EXPECT_EQ(f.matrix_packets, 3) << "the clip mode and the matrix each count";
        EXPECT_EQ(f.batch_calls, 3);
    });
}

TEST(KhRndrOTInsertTriBatch, FilesABatchBehindTheRangeInTheFarBucket)
{
    InFreshProcess([] {
        StartTable();
        TRIANGLES behind({1e9f, 2e9f}), near({0.5f});
        // Inserted first and therefore item 1023. The batch behind the range becomes 1022, and
        // must still be drawn before it.
        KhRndrOTInsertTriBatch(nullptr, 1, nullptr, near.records, 1);
        KhRndrOTInsertTriBatch(nullptr, 1, nullptr, behind.records, 2);
        EXPECT_EQ(otitem[4095].next, &otitembuff[1022]);
        KhRndrOTFlush();
        FLUSHED f = Flushed(nullptr, 2);
        ASSERT_EQ(f.batch_calls, 2);
        EXPECT_EQ(f.batches[0], Address(otitembuff[1022].packet)) << "drawn first";
    });
}
