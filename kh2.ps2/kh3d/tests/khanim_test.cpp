// Animation data: the records and their ownership, the .ani stream, the
// loader through stream buffer 0, and the library image's fix-up.
#include "kh3d/khanim.h"

#include "host/testsupport/consoletest.h"
#include "kh3d/khnode.h"
#include "kh3d/khstream.h"
#include "kh3d/tests/animtest.h"
#include "khcore/tests/filetest.h"
#include "khcore/tests/firstreport.h"
#include "khcore/tests/rncpack.h"
#include "khcore/rnc.h"

#include <vector>

// No name, one chunk, one nine-channel set whose rotation y is a two-key
// curve, the rest constants.
static Bytes SmallStream(void)
{
    // Builds the stream in the reader's order: name, end time, chunk count, then for the chunk its
    // key pool, its curve records and its sets.
    Bytes s;
    // A name size of 0 means no name follows.
    s.Int(0).Float(3.0f).Int(1);
    // One set slot and a pool of two keys, shared by the curves of the chunk.
    s.Int(1).Int(2).Key(1, 1, 0, 0).Key(2, 0, 0.5f, 1.5f);
    // One curve record: mask 0x3 for keys at frames 1 and 2, first key 0 of the pool, two keys, no
    // flags.
    s.Int(1).Int(0x3).Int(0).Int(2).Int(0);
    // A set opens with its channel count in one byte, then its flags.
    s.Byte(9).Int(KHANIMSET_ROTATE);
    for (int c = 0; c < 9; c++)
        s.Float(c == 4 ? AnimatedChannel() : 0.25f * c);
    return s;
}

// Tests that compare LiveBlocks call this before taking their first count, so that blocks made
// during start-up do not look like leaks.
static void StartFiles(void)
{
    KhFileInit(KHFILE_HOST);
    MakeTheFirstReport();
}

// Returns what the reader returns: null for a refused stream, else data the caller must destroy.
// The file is closed either way, unless the reader halts on an assert.
static KHANIMDATA *ReadStream(const std::string &bytes)
{
    PutHostFile("IN.ANI", bytes);
    KHFILE file = KhFileOpen("in.ani", KHFILE_READ);
    KHANIMDATA *data = KhAnimDataRead(file);
    KhFileClose(file);
    return data;
}

// The file is closed before its bytes are fetched, so that the whole stream has reached the host.
static std::string WrittenStream(const KHANIMDATA *data)
{
    KHFILE file = KhFileOpen("out.ani", KHFILE_WRITE);
    KhAnimDataWrite(file, data);
    KhFileClose(file);
    return HostFileBytes("OUT.ANI");
}

// Two nulls count as equal, which is how constant channels compare. Keys are compared bit for bit,
// after the counts are known to match so that memcmp stays inside both arrays. A failed ASSERT
// leaves this helper but not the test that called it.
static void ExpectSameCurve(const KHANIMCURVE *a, const KHANIMCURVE *b)
{
    ASSERT_EQ(a == nullptr, b == nullptr);
    if (!a)
        return;
    EXPECT_EQ(a->mask, b->mask);
    EXPECT_EQ(a->flags, b->flags);
    ASSERT_EQ(a->key_count, b->key_count);
    EXPECT_EQ(memcmp(a->keys, b->keys, a->key_count * sizeof(KHANIMKEY)), 0);
}

// Compares end times, chunks, sets and curves in depth. Node names and the chunks' own curve
// counts are not compared; a test that cares about them checks them itself.
static void ExpectSameData(const KHANIMDATA *a, const KHANIMDATA *b)
{
    EXPECT_EQ(a->end_time, b->end_time);
    ASSERT_EQ(a->chunk_count, b->chunk_count);
    for (int c = 0; c < a->chunk_count; c++) {
        const KHANIMDATACHUNK *ca = a->chunks[c], *cb = b->chunks[c];
        ASSERT_EQ(ca->set_count, cb->set_count);
        for (int s = 0; s < ca->set_count; s++) {
            const KHANIMCURVESET *sa = ca->sets[s], *sb = cb->sets[s];
            ASSERT_EQ(sa == nullptr, sb == nullptr) << "set " << s;
            if (!sa)
                continue;
            EXPECT_EQ(sa->flags, sb->flags);
            ASSERT_EQ(sa->curve_count, sb->curve_count);
            // Bitwise, so the mark of an animated channel has to survive unchanged too.
            EXPECT_EQ(memcmp(sa->constants, sb->constants, sa->curve_count * sizeof(float)), 0);
            for (int ch = 0; ch < sa->curve_count; ch++)
                ExpectSameCurve(sa->curves[ch], sb->curves[ch]);
        }
    }
}

TEST(KhAnimDataRead, ReadsTheSmallStreamAndWritesItBackByteForByte)
{
    StartFiles();
    std::string bytes = SmallStream().data;
    KHANIMDATA *data = ReadStream(bytes);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->node_name, nullptr);
    EXPECT_EQ(data->end_time, 3.0f);
    ASSERT_EQ(data->chunk_count, 1);
    const KHANIMDATACHUNK *chunk = data->chunks[0];
    EXPECT_EQ(chunk->set_count, 1);
    EXPECT_EQ(chunk->curve_count, 1);
    const KHANIMCURVESET *set = chunk->sets[0];
    EXPECT_EQ(set->flags, (unsigned)KHANIMSET_ROTATE);
    EXPECT_EQ(set->curve_count, 9);
    EXPECT_EQ(set->constants[3], 0.75f);
    EXPECT_EQ(memcmp(&set->constants[4], "\xFF\xFF\x7F\x7F", 4), 0) << "an animated channel keeps its mark";
    for (int c = 0; c < 9; c++)
        EXPECT_EQ(set->curves[c] != nullptr, c == 4) << "channel " << c;
    const KHANIMCURVE *curve = set->curves[4];
    // Curves that were read live in one block per chunk, and so do their keys. The first curve and
    // its first key therefore sit at the start of those blocks and cannot be freed on their own.
    EXPECT_EQ(curve, chunk->curve_block);
    EXPECT_EQ(curve->keys, chunk->key_block);
    EXPECT_EQ(curve->mask, 3u);
    EXPECT_EQ(curve->key_count, 2);
    EXPECT_EQ(curve->keys[1].value, 1.5f);
    EXPECT_EQ(WrittenStream(data), bytes);
    KhAnimDataDestroy(data);
}

TEST(KhAnimDataRead, LeavesASlotOfByteZeroEmptyAndBindsCurvesInSlotThenChannelOrder)
{
    StartFiles();
    Bytes s;
    // The size counts the terminating zero: four letters and one more byte.
    s.Int(5).data += std::string("hips\0", 5);
    s.Float(40.0f).Int(1);
    // Three set slots and three pooled keys, whose values 1, 2 and 3 tell them apart below.
    s.Int(3).Int(3).Key(1, 0, 0, 1).Key(1, 0, 0, 2).Key(1, 0, 0, 3);
    // Two curve records, each of mask, first key, key count and flags: the first takes pool key 0,
    // the second takes keys 1 and 2 and has flag 1.
    s.Int(2).Int(1).Int(0).Int(1).Int(0).Int(1).Int(0).Int(2).Int(1);
    // A channel count of zero is the whole entry of an empty slot; no flags or constants follow
    // it.
    s.Byte(0);
    // Channels do not name their curve record. The reader gives the next unused record to the next
    // marked channel, so this set's channel 0 gets the first record and its constant 7 uses none
    // up.
    s.Byte(2).Int(0).Float(AnimatedChannel()).Float(7);
    s.Byte(1).Int(0).Float(AnimatedChannel());
    KHANIMDATA *data = ReadStream(s.data);
    ASSERT_NE(data, nullptr);
    EXPECT_STREQ(data->node_name, "hips");
    const KHANIMDATACHUNK *chunk = data->chunks[0];
    EXPECT_EQ(chunk->sets[0], nullptr);
    EXPECT_EQ(chunk->sets[1]->curves[0]->keys[0].value, 1.0f);
    EXPECT_EQ(chunk->sets[1]->curves[1], nullptr);
    EXPECT_EQ(chunk->sets[2]->curves[0]->key_count, 2);
    // The second record's run begins at pool key 1, so its second key is pool key 2, with value 3.
    EXPECT_EQ(chunk->sets[2]->curves[0]->keys[1].value, 3.0f);
    EXPECT_EQ(chunk->sets[2]->curves[0]->flags, 1u);
    EXPECT_EQ(WrittenStream(data), s.data);
    KhAnimDataDestroy(data);
}

TEST(KhAnimDataWrite, HandBuiltDataReadsBackEqual)
{
    StartFiles();
    int before = LiveBlocks();
    KHANIMDATA *data = KhAnimDataCreate(2);
    data->end_time = 50.0f;
    // The name is an allocated copy because it is released together with the data, as the block
    // count at the end confirms.
    data->node_name = KhNodeStrCpy("root");
    for (int c = 0; c < 2; c++) {
        const float constants[9] = {1, 2, 3, 0, 0, 0, 1, 1, 1};
        KHANIMCURVESET *set = ConstantSet(KHANIMSET_ROTATE | KHANIMSET_SCALE, constants);
        // The mark in the constant is what makes the reader bind a curve to a channel, so the mark
        // and the curve are set together. Chunk 0 animates channel 3 and chunk 1 channel 4.
        set->constants[3 + c] = AnimatedChannel();
        // Keys at 1 and 33 for chunk 0, at 33 and 65 for chunk 1: a curve's last key lies on the
        // first frame of the following chunk.
        set->curves[3 + c] = TwoKeyCurve(1 + 32 * c, 0.5f, 33 + 32 * c, -0.5f);
        set->curves[3 + c]->flags = c;
        data->chunks[c] = KhAnimDataChunkCreate(2);
        // Slot 0 stays empty, so the writer's form of an empty slot is covered as well.
        data->chunks[c]->sets[1] = set;
    }
    KHANIMDATA *back = ReadStream(WrittenStream(data));
    ASSERT_NE(back, nullptr);
    EXPECT_STREQ(back->node_name, "root");
    ExpectSameData(back, data);
    KhAnimDataDestroy(back);
    KhAnimDataDestroy(data);
    EXPECT_EQ(LiveBlocks(), before) << "hand-built curves freed one by one, read ones with their blocks";
}

// Damaged streams are refused with nothing left allocated.
TEST(KhAnimDataRead, RefusesDamagedStreams)
{
    // The check is the text in brackets that the reader prints, so a case passes only when the
    // intended test refused the stream.
    struct Case {
        const char *name;
        std::string bytes;
        const char *check;
    };
    Bytes key_total_past_end, unbound_channel, key_run_past_block, name_past_end, cut_set;
    // Claims 1000 keys where one follows.
    key_total_past_end.Int(0).Float(3).Int(1).Int(1).Int(1000).Key(1, 0, 0, 0);
    // The channel is marked as animated but the chunk holds zero curve records to bind to it.
    unbound_channel.Int(0).Float(3).Int(1).Int(1).Int(0).Int(0).Byte(1).Int(0).Float(AnimatedChannel());
    key_run_past_block.Int(0).Float(3).Int(1).Int(1).Int(1).Key(1, 0, 0, 0);
    // The pool has one key, while the record asks for two starting at key 0.
    key_run_past_block.Int(1).Int(1).Int(0).Int(2).Int(0).Byte(1).Int(0).Float(AnimatedChannel());
    // A name of 100 bytes with four left in the stream.
    name_past_end.Int(100).Int(0);
    // The first of two sets declares nine channels and supplies one.
    cut_set.Int(0).Float(3).Int(1).Int(2).Int(0).Int(0).Byte(9).Int(0).Float(1);
    const Case cases[] = {
        {"a key total past the end", key_total_past_end.data, "key total"},
        {"an animated channel without a curve record", unbound_channel.data, "curve records"},
        {"a key run past the block", key_run_past_block.data, "key block"},
        {"a name past the end", name_past_end.data, "name size"},
        {"a set cut short", cut_set.data, "set"},
        {"a chunk count past the end", Bytes().Int(0).Float(3).Int(2).data, "chunk count"},
    };
    StartFiles();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Counted anew for each case. Some of these streams fail after the reader could already
        // have allocated, so a refusal has to give back whatever was made up to that point.
        int before = LiveBlocks();
        ConsoleCapture console;
        EXPECT_EQ(ReadStream(c.bytes), nullptr);
        EXPECT_EQ(EngineMessages(console),
                  std::vector<std::string>{std::string("KhAnimDataRead : damaged stream (") + c.check + ")"});
        EXPECT_EQ(LiveBlocks(), before);
    }
}

TEST(KhAnimDataRead, BuildsTheBitCountTableOnFirstRead)
{
    // The table and its flag belong to the whole process. A read in an earlier test would already
    // have built them, so the starting value of 0 can be relied on only in a new process.
    InFreshProcess([] {
        StartFiles();
        EXPECT_EQ(isBitCountTable, 0);
        KhAnimDataDestroy(ReadStream(SmallStream().data));
        EXPECT_EQ(isBitCountTable, 1);
        EXPECT_EQ(BitCountTable[0], 0);
        // 0x5A is 01011010 in binary, which has four bits set.
        EXPECT_EQ(BitCountTable[0x5A], 4);
        EXPECT_EQ(BitCountTable[0xFF], 8);
    });
}

TEST(KhAnimData, CountsBelowOneAreAsserts)
{
    // The cases are kept as functions so that nothing runs until the new process calls them.
    std::vector<std::pair<const char *, std::function<void()>>> cases = {
        {"a chunk of no sets", [] { KhAnimDataChunkCreate(0); }},
        {"a curve of no keys", [] { KhAnimCurveCreate(0); }},
        {"a stream chunk of no sets",
         [] { ReadStream(Bytes().Int(0).Float(3).Int(1).Int(0).Int(0).Int(0).Byte(0).data); }},
        {"a bound curve of no keys",
         [] {
             // One set, an empty key pool and one curve record whose key count is 0. The marked
             // channel binds that record, which leads to the assert.
             ReadStream(Bytes().Int(0).Float(3).Int(1).Int(1).Int(0).Int(1).Int(1).Int(0).Int(0).Int(0).Byte(1).Int(0)
                            .Float(AnimatedChannel())
                            .data);
         }},
    };
    // An assert throws out of the middle of a call, and in the stream cases that skips closing the
    // file. The separate process keeps such leftovers away from other tests.
    InFreshProcess([&cases] {
        StartFiles();
        for (const auto &c : cases) {
            SCOPED_TRACE(c.first);
            ConsoleCapture console;
            EXPECT_THROW(c.second(), HostHalted);
            EXPECT_EQ(EngineMessages(console), std::vector<std::string>{"assert"});
        }
    });
    // A set of no channels is not an assert, unlike a chunk of no sets or a curve of no keys: the
    // result is null.
    EXPECT_EQ(KhAnimCurveSetCreate(0), nullptr);
}

TEST(KhAnimCurveScale, StretchesTimesAndSlopes)
{
    KHANIMCURVE *curve = KhAnimCurveCreate(1);
    curve->keys[0] = {2, 1, 4, 9};
    // Times become time * 2 + 1, so 2 turns into 5. The gap between keys doubles, so its inverse
    // goes from 1 to 0.5 and the slope from 4 to 2, while the value stays 9.
    KhAnimCurveScale(curve, 2, 1);
    EXPECT_EQ(curve->keys[0].time, 5.0f);
    EXPECT_EQ(curve->keys[0].inv_dt, 0.5f);
    EXPECT_EQ(curve->keys[0].slope, 2.0f);
    EXPECT_EQ(curve->keys[0].value, 9.0f);
    KhAnimCurveDestroy(curve);
}

TEST(KhAnimCurveSetWrite, WritesNineChannelsThatTheCurveReaderTakesBack)
{
    StartFiles();
    const float constants[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    KHANIMCURVESET *set = ConstantSet(KHANIMSET_SCALE, constants);
    // The constant of channel 2 is left at 3, without the mark. This writer puts out constants and
    // curves independently, so both come back.
    set->curves[2] = TwoKeyCurve(1, 0, 4, 1, 0x9);
    KHFILE file = KhFileOpen("set.bin", KHFILE_WRITE);
    // A null set is written as a single 0. A present one starts with 1, then has flags, nine
    // constants and nine curve entries, the order in which it is read back below.
    KhAnimCurveSetWrite(file, nullptr);
    KhAnimCurveSetWrite(file, set);
    KhFileClose(file);
    file = KhFileOpen("set.bin", KHFILE_READ);
    EXPECT_EQ(KhFileReadInt(file), 0);
    EXPECT_EQ(KhFileReadInt(file), 1);
    EXPECT_EQ(KhFileReadInt(file), KHANIMSET_SCALE);
    for (int c = 0; c < 9; c++)
        EXPECT_EQ(KhFileReadFloat(file), constants[c]);
    // Channels without a curve still have an entry, which reads back as null. Skipping them would
    // shift the later channels.
    for (int c = 0; c < 9; c++) {
        KHANIMCURVE *curve = KhAnimCurveRead(file);
        ExpectSameCurve(curve, set->curves[c]);
        if (curve)
            KhAnimCurveDestroy(curve);
    }
    KhFileClose(file);
    KhAnimCurveSetDestroy(set, 1);
}

// Loading borrows stream buffer 0.

alignas(16) static unsigned char stream_buffer[4096];

// The loader works in the buffer these globals describe. Passing a size below the array's real one
// lets a test try the limit without another buffer.
static void UseStreamBuffer(int size)
{
    rndrstream_a = stream_buffer;
    khrndr_maxstreamsize = size;
}

TEST(KhAnimDataLoad, LoadsPlainAndPackedFilesThroughStreamBufferZero)
{
    StartFiles();
    UseStreamBuffer(sizeof stream_buffer);
    std::string bytes = SmallStream().data;
    PutHostFile("PLAIN.ANI", bytes);
    // Both names end in .ani, so nothing in the name tells the loader that this copy is packed.
    PutHostFile("PACKED.ANI", RncPack(bytes));
    // The same bytes read through an open file serve as the reference for both loads.
    KHANIMDATA *expected = ReadStream(bytes);
    for (const char *name : {"plain.ani", "packed.ani"}) {
        SCOPED_TRACE(name);
        ConsoleCapture console;
        KHANIMDATA *data = KhAnimDataLoad(name);
        ASSERT_NE(data, nullptr);
        ExpectSameData(data, expected);
        KhAnimDataDestroy(data);
    }
    KhAnimDataDestroy(expected);
}

TEST(KhAnimDataLoad, RefusesMissingEmptyDamagedAndOversizedFiles)
{
    StartFiles();
    std::string bytes = SmallStream().data;
    PutHostFile("WALK.ANI", bytes);
    PutHostFile("EMPTY.ANI", "");
    // Cuts off the last channel's constant, so the stream breaks inside its set.
    PutHostFile("CUT.ANI", bytes.substr(0, bytes.size() - 4));
    // Missing and empty files give null without a message; a damaged or oversized one is reported.
    // The oversized case offers one byte less than the file plus KHPP_SLACK.
    struct Case {
        const char *name;
        int buffer_size;
        std::vector<std::string> messages;
    };
    const Case cases[] = {
        {"missing.ani", 4096, {}},
        {"empty.ani", 4096, {}},
        {"cut.ani", 4096, {"KhAnimDataRead : damaged stream (set)"}},
        {"walk.ani", (int)bytes.size() + KHPP_SLACK - 1, {"KhAnimLoad : walk.ani does not fit the stream buffer"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        UseStreamBuffer(c.buffer_size);
        int before = LiveBlocks();
        ConsoleCapture console;
        EXPECT_EQ(KhAnimDataLoad(c.name), nullptr);
        EXPECT_EQ(EngineMessages(console), c.messages);
        EXPECT_EQ(LiveBlocks(), before);
    }
    // One byte more than the refused size above, which pins the limit from both sides.
    UseStreamBuffer((int)bytes.size() + KHPP_SLACK);
    KHANIMDATA *data = KhAnimDataLoad("walk.ani");
    EXPECT_NE(data, nullptr) << "a file that just fits";
    KhAnimDataDestroy(data);
}

TEST(KhAnimDataLoad, ReportsAFileItCannotOpenInMemory)
{
    StartFiles();
    UseStreamBuffer(sizeof stream_buffer);
    PutHostFile("WALK.ANI", SmallStream().data);
    std::vector<KHFILE> taken;
    static unsigned char other[16];
    // Opens memory files until none can be had and the result is 0. The loader then finds the file
    // on disk but cannot open its contents in memory.
    while (KHFILE handle = KhMemFileOpen(other, sizeof other, KHFILE_READ))
        taken.push_back(handle);
    ConsoleCapture console;
    EXPECT_EQ(KhAnimDataLoad("walk.ani"), nullptr);
    EXPECT_EQ(EngineMessages(console),
              std::vector<std::string>{"KhAnimLoad : Failed to open animation file walk.ani!"});
    // The handles are shared by the process, so later loads would fail if these stayed open.
    for (KHFILE handle : taken)
        KhMemFileClose(handle);
}

// The library image as the scene converter writes it: records and tables
// through the block writer's address placeholders, padded with 0xFE.

static void WriteLibraryImage(KHFILE file, KHANIMDATA *const *slots, int count)
{
    // Clears the address table left by an earlier image. FieldOf reads the same table after the
    // writing, so it holds the entries of the latest image.
    KhFileResetAddress();
    KhFileWriteInt(file, count);
    KhFileWriteInt(file, 0);
    int present = 0;
    for (int i = 0; i < count; i++) {
        // Writes a placeholder remembered under the pointer's value. KhFileSetAddress later
        // records where that object lands, and the final patch joins the two.
        KhFileWriteAddress(file, slots[i]);
        present += slots[i] != nullptr;
    }
    KhFileAlign(file, 15);
    // The number of filled slots follows the padded slot table, ahead of the first record.
    KhFileWriteInt(file, present);
    for (int i = 0; i < count; i++) {
        const KHANIMDATA *data = slots[i];
        if (!data)
            continue;
        KhFileSetAddress(file, data);
        KhFileWriteFloat(file, data->end_time);
        // The node name is written as null, whatever the data holds.
        KhFileWriteInt(file, 0);
        KhFileWriteInt(file, data->chunk_count);
        KhFileWriteAddress(file, data->chunks);
        KhFileSetAddress(file, data->chunks);
        for (int c = 0; c < data->chunk_count; c++)
            KhFileWriteAddress(file, data->chunks[c]);
        KhFileAlign(file, 15);
        for (int c = 0; c < data->chunk_count; c++) {
            const KHANIMDATACHUNK *chunk = data->chunks[c];
            KhFileSetAddress(file, chunk);
            KhFileWriteInt(file, chunk->set_count);
            KhFileWriteInt(file, chunk->curve_count);
            KhFileWriteAddress(file, chunk->sets);
            KhFileWriteInt(file, 0);
            KhFileWriteInt(file, 0);
            KhFileAlign(file, 15);
            KhFileSetAddress(file, chunk->sets);
            for (int s = 0; s < chunk->set_count; s++)
                KhFileWriteAddress(file, chunk->sets[s]);
            KhFileAlign(file, 15);
            for (int s = 0; s < chunk->set_count; s++) {
                const KHANIMCURVESET *set = chunk->sets[s];
                // An empty slot has its null entry in the table above and no record.
                if (!set)
                    continue;
                KhFileSetAddress(file, set);
                // The set's header is flags, address of the constants, address of the curve table
                // and channel count. The damage cases below count on the field order of these
                // records.
                KhFileWriteUnsignedInt(file, set->flags);
                KhFileWriteAddress(file, set->constants);
                KhFileWriteAddress(file, set->curves);
                KhFileWrite(file, &set->curve_count, 4);
                KhFileSetAddress(file, set->curves);
                for (int ch = 0; ch < set->curve_count; ch++)
                    KhFileWriteAddress(file, set->curves[ch]);
                KhFileAlign(file, 15);
                // The records of the set's curves are written together and their keys follow in a
                // second pass, so the records form one unbroken run.
                for (int ch = 0; ch < set->curve_count; ch++) {
                    const KHANIMCURVE *curve = set->curves[ch];
                    if (!curve)
                        continue;
                    KhFileSetAddress(file, curve);
                    KhFileWriteUnsignedInt(file, curve->mask);
                    KhFileWriteAddress(file, curve->keys);
                    KhFileWriteInt(file, curve->key_count);
                    KhFileWriteUnsignedInt(file, curve->flags);
                }
                KhFileAlign(file, 15);
                for (int ch = 0; ch < set->curve_count; ch++) {
                    const KHANIMCURVE *curve = set->curves[ch];
                    if (!curve)
                        continue;
                    KhFileSetAddress(file, curve->keys);
                    for (int k = 0; k < curve->key_count; k++)
                        KhAnimKeyWrite(file, &curve->keys[k]);
                }
                // The constants come last in the set, although the header names them before the
                // curves.
                KhFileSetAddress(file, set->constants);
                for (int ch = 0; ch < set->curve_count; ch++)
                    KhFileWriteFloat(file, set->constants[ch]);
                KhFileAlign(file, 15);
            }
        }
    }
    // Has to come last: placeholders can refer to objects further on, whose positions are known
    // only after everything is written.
    KhFilePatchAddress(file);
}

// Two animations (the second of two chunks) in slots 0 and 2 of three.
struct LibraryFixture {
    // Kept alive for the whole test: they are the expected values, and their addresses are the
    // keys by which FieldOf finds a field.
    KHANIMDATA *first, *second;
    // The fixed image has to hold everything the writer puts out, since the copy in the
    // constructor does not check the size.
    alignas(16) unsigned char image[4096];
    int size;

    LibraryFixture()
    {
        StartFiles();
        first = ReadStream(SmallStream().data);
        second = KhAnimDataCreate(2);
        second->end_time = 64.0f;
        for (int c = 0; c < 2; c++) {
            const float constants[9] = {1, 2, 3, 0.5f, 0, 0, 1, 1, 1};
            KHANIMCURVESET *set = ConstantSet(KHANIMSET_ROTATE, constants);
            // The constant of channel 0 stays unmarked. In the image a curve is reached through
            // its address in the curve table, not through the mark.
            set->curves[0] = TwoKeyCurve(1 + 32 * c, 1, 33 + 32 * c, 2, 0x11);
            second->chunks[c] = KhAnimDataChunkCreate(3);
            // Chunk 0 fills slot 2 and chunk 1 fills slot 1, so a mix-up of chunks or slots shows
            // in the comparison.
            second->chunks[c]->sets[2 - c] = set;
        }
        KHANIMDATA *slots[3] = {first, nullptr, second};
        KHFILE file = KhFileOpen("alib.bin", KHFILE_WRITE);
        WriteLibraryImage(file, slots, 3);
        KhFileClose(file);
        std::string bytes = HostFileBytes("ALIB.BIN");
        size = (int)bytes.size();
        memcpy(image, bytes.data(), bytes.size());
    }
    ~LibraryFixture()
    {
        KhAnimDataDestroy(first);
        KhAnimDataDestroy(second);
    }
    // Where the writer put the field that pointed at target.
    int FieldOf(const void *target) const
    {
        // Positions in the file equal offsets into the image, because the image is copied from the
        // start of the file.
        for (int i = 0; i < ref_count; i++)
            if (addr_ref[i].pointer == target)
                return addr_ref[i].position;
        return -1;
    }
    void SetWord(int at, int value) { memcpy(image + at, &value, 4); }
};

TEST(KhAnimLibFixup, FixesTheConvertersImageUpToTheStreamReadRecords)
{
    LibraryFixture library;
    KHANIMDATA **slots = KhAnimLibFixup(library.image, library.size);
    // The slot table starts after two words, the count and a zero. The result points into the
    // image itself, so it is valid no longer than the image.
    ASSERT_EQ((void *)slots, (void *)(library.image + 8));
    ExpectSameData(slots[0], library.first);
    EXPECT_EQ(slots[1], nullptr);
    ExpectSameData(slots[2], library.second);
    EXPECT_EQ(slots[2]->chunks[1]->sets[1]->curves[1], nullptr) << "a constant channel stays null";
    EXPECT_EQ(slots[0]->node_name, nullptr);
}

TEST(KhAnimLibFixup, RefusesADamagedImageAndLeavesItAsItWas)
{
    struct Case {
        const char *name;
        std::function<void(LibraryFixture &)> damage;
    };
    const Case cases[] = {
        {"a slot past the end", [](LibraryFixture &l) { l.SetWord(8, l.size - 8 + 4); }},
        {"keys past the end",
         [](LibraryFixture &l) {
             // Stored addresses are relative to the field that holds them, hence the subtraction.
             // The target is 16 bytes before the end, room for one key of four floats, but this
             // curve has two.
             int field = l.FieldOf(l.second->chunks[1]->sets[1]->curves[0]->keys);
             l.SetWord(field, l.size - 16 - field);
         }},
        {"a chunk before the image", [](LibraryFixture &l) {
             int field = l.FieldOf(l.second->chunks[0]);
             // Field plus offset comes to -32, which is before the first byte.
             l.SetWord(field, -field - 32);
         }},
        {"a misaligned set",
         [](LibraryFixture &l) {
             int field = l.FieldOf(l.second->chunks[0]->sets[2]);
             int offset;
             memcpy(&offset, l.image + field, 4);
             // Two bytes further on, the target still lies within the image but no longer on a
             // word boundary.
             l.SetWord(field, offset + 2);
         }},
        {"two chunks sharing a set table",
         [](LibraryFixture &l) {
             int field = l.FieldOf(l.second->chunks[1]->sets);
             // The field for slot 2 is the third word of chunk 0's set table, so 8 bytes back is
             // the table's start. Chunk 1 is then pointed at the same table.
             int shared = l.FieldOf(l.second->chunks[0]->sets[2]) - 8;
             l.SetWord(field, shared - field);
         }},
        {"a negative set count", [](LibraryFixture &l) { l.SetWord(l.FieldOf(l.second->chunks[0]->sets) - 8, -1); }},
        {"a curve of no keys",
         [](LibraryFixture &l) { l.SetWord(l.FieldOf(l.first->chunks[0]->sets[0]->curves[4]->keys) + 4, 0); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new image for each case, so that damage does not add up.
        LibraryFixture library;
        c.damage(library);
        // Taken after the damage and compared after the refusal. The fix-up works in place, so a
        // fault found late must not leave some offsets already turned into pointers.
        std::string before((char *)library.image, library.size);
        EXPECT_EQ(KhAnimLibFixup(library.image, library.size), nullptr);
        EXPECT_EQ(std::string((char *)library.image, library.size), before);
    }
}
