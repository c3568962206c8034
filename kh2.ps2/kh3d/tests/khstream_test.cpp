// The render streams: the fixed streams and their join order, the frame's
// chain as flushes join the streams and the hand-over sends it, uploads
// only where the program changes, and the frame buffer's bounds.
#include "kh3d/tests/streamtest.h"

#include "host/hostgs.h"
#include "khcore/tests/firstreport.h"
#include "khps2/ps2video.h"

#include <cstring>

TEST(KhRndrStreamInit, AllocatesTheFixedStreamsInTheirJoinOrder)
{
    InFreshProcess([] {
        StartStreams();
        // The table runs from the highest drawpri to the lowest, and its order inside a tie
        // matters too: rndrstream_3d_l stands before rndrstream_3d_u although both hold
        // 0x10000000. The mpg pointers are read here, after StartStreams, so they are the values
        // the streams were given.
        const struct {
            KHRNDRSTREAM *stream;
            unsigned int drawpri;
            const unsigned int *mpg;
            unsigned int flags;
        } order[] = {
            {rndrstream_system, 0x7FFFFFFF, nullptr, 0},
            {rndrstream_stars, 0x10000001, vu_load_stars_mpg, 60},
            {rndrstream_3d_l, 0x10000000, vu_load_tric_mpg, 61},
            {rndrstream_3d_u, 0x10000000, vu_load_tricu_mpg, 60},
            {rndrstream_faceon, 0x01000000, vu_load_faceon_mpg, 60},
            {rndrstream_mtl_sort, 0x01000000, nullptr, 61},
            {rndrstream_ot_sort, 0x00FFFFFF, nullptr, 61},
            {rndrstream_fx, 0x00FFFFFF, vu_load_fx_mpg, 60},
            {rndrstream_ptl, 0x00FFFFFF, vu_load_ptl_mpg, 60},
            {rndrstream_2d, 0x00100000, nullptr, 16},
        };
        // A wrong count ends the lambda here, before the loop reads ten slots of sortstreams.
        ASSERT_EQ(numstreams, 10);
        for (int i = 0; i < 10; i++) {
            EXPECT_EQ(sortstreams[i], order[i].stream) << i;
            EXPECT_EQ(order[i].stream->drawpri, order[i].drawpri) << i;
            EXPECT_EQ(order[i].stream->mpg, order[i].mpg) << i;
            EXPECT_EQ(order[i].stream->flags, order[i].flags) << i;
        }
        // If the streams started before the programs were loaded, both sides of the mpg comparison
        // above could be null and still match. This check rules that out for the stars program.
        EXPECT_NE(vu_load_stars_mpg, nullptr) << "the programs are loaded before the streams start";
        EXPECT_EQ(rndrstream_system, &rndrstreams[0]) << "allocation order";
    });
}

TEST(KhRndrStreamAllocStream, JoinsEqualPrioritiesLaterFirstAndRefusesA33rd)
{
    InFreshProcess([] {
        StartStreams();
        // The ten fixed streams fill slots 0 to 9, with rndrstream_2d last. The first new stream
        // takes slot 9 and moves it to 10; the second takes slot 9 again, which leaves first at 10
        // and rndrstream_2d at 11.
        KHRNDRSTREAM *first = KhRndrStreamAllocStream(0x00100000, nullptr, 16);
        KHRNDRSTREAM *second = KhRndrStreamAllocStream(0x00100000, nullptr, 16);
        EXPECT_EQ(sortstreams[9], second);
        EXPECT_EQ(sortstreams[10], first);
        EXPECT_EQ(sortstreams[11], rndrstream_2d) << "equal to the 2D stream: in front of it";
        EXPECT_EQ(first->local_mtx_id, -1);
        EXPECT_EQ(first->view_mtx_id, -1);
        EXPECT_EQ(first->dir_light_id, -1);

        // With sorting off a stream is appended whatever its priority: even 0xFFFFFFFF lands in
        // slot 12, just behind the twelve streams there already.
        sortstreams_enabled = 0;
        KHRNDRSTREAM *unsorted = KhRndrStreamAllocStream(0xFFFFFFFF, nullptr, 0);
        EXPECT_EQ(sortstreams[12], unsorted) << "allocation order";
        // The loop ends only because each allocation raises numstreams. The call after it must
        // return null and leave the count as it was.
        while (numstreams < RNDRSTREAM_MAX)
            KhRndrStreamAllocStream(1, nullptr, 0);
        EXPECT_EQ(KhRndrStreamAllocStream(1, nullptr, 0), nullptr);
        EXPECT_EQ(numstreams, RNDRSTREAM_MAX);
    });
}

CONSOLE_TEST(KhRndrStreamFlush, AnEmptyFrameIsTheOpeningPacketAndAnEnd)
{
    InFreshProcess([] {
        StartStreams();
        unsigned int *opening = (unsigned int *)frame_base;
        KhRndrStreamFlush();
        EXPECT_EQ(rndrstream_start, opening);
        // Each expected entry is the tag's place, its first word and its address word. The first
        // word has the tag kind in its top digit and the payload's quadwords in its low half, so
        // 0x10000002 covers the tag and two quadwords, 12 words, and the next tag is at opening +
        // 12.
        EXPECT_EQ(Kick(), (std::vector<SENTTAG>{
                              {opening, 0x10000002, 0},       // CNT: FLUSHA, DIRECT 2
                              {opening + 12, 0x700D0000, 0}, // END, mark 13
                          }));
        // Words 2 and 3 of a tag's quadword hold the VIF codes sent along with it. The 2 in DIRECT
        // has to match the tag's own quadword count, or VIF1 would take the wrong amount of data
        // as GS input.
        EXPECT_EQ(opening[2], 0x13000000u);
        EXPECT_EQ(opening[3], 0x50000002u);
        EXPECT_EQ(opening[14], 0x13000000u) << "the END waits for VU1";
        std::vector<HOSTTRACEENTRY> writes = Traced(HOST_TRACE_GS_WRITE);
        ASSERT_EQ(writes.size(), 1u);
        EXPECT_EQ(writes[0].address, (unsigned int)GS_PRMODECONT);
        EXPECT_EQ(writes[0].value, 0u);
    });
}

CONSOLE_TEST(KhRndrStreamFlush, A2dFrameLinksTheSystemStreamToThe2dPackets)
{
    InFreshProcess([] {
        StartStreams();
        unsigned int *opening = (unsigned int *)frame_base;
        unsigned int *quad = AppendGsWrite(rndrstream_2d, GS_TEST_1, 0x3000F);
        KhRndrStreamFlush();
        // Where the empty frame had its END, at opening + 12, there is now a NEXT (top digit 2)
        // holding the packet's address. The END has moved to the tag slot behind the last stream
        // joined, quad + 12.
        EXPECT_EQ(Kick(), (std::vector<SENTTAG>{
                              {opening, 0x10000002, 0},
                              {opening + 12, 0x20000000, Address(quad)}, // the system stream's link tag
                              {quad, 0x10000002, 0},
                              {quad + 12, 0x700D0000, 0},
                          }));
        EXPECT_EQ(HostGsRegisterValue(GS_TEST_1), 0x3000Fu);
    });
}

CONSOLE_TEST(KhRndrStreamLink, ContinuesInPlaceOverTheLastLinkTagElseAtTheFreePointer)
{
    InFreshProcess([] {
        StartStreams();
        // A packet is 12 words with the stream's link tag behind it. Nothing else has been
        // allocated when the second one starts, so it overwrites that tag and the two packets run
        // on without a jump.
        unsigned int *a1 = AppendGsWrite(rndrstream_2d, GS_TEST_1, 1);
        unsigned int *a2 = AppendGsWrite(rndrstream_2d, GS_TEST_1, 2);
        EXPECT_EQ(a2, a1 + 12) << "over the old link tag";
        KHRNDRSTREAM *other = KhRndrStreamAllocStream(1, nullptr, 0);
        unsigned int *b = AppendGsWrite(other, GS_TEST_1, 3);
        // The other stream's packet now lies behind a2's link tag, so this stream cannot grow in
        // place. b takes 12 words and its link tag 4, which puts the free pointer at b + 16.
        // a2[13] is the address word of the tag at a2 + 12.
        unsigned int *a3 = AppendGsWrite(rndrstream_2d, GS_TEST_1, 4);
        EXPECT_EQ(a3, b + 16) << "behind the other stream's link tag";
        EXPECT_EQ(a2[13], Address(a3)) << "the old link tag points there";

        KhRndrStreamFlush();
        std::vector<SENTTAG> tags = Kick();
        // Nine tags: the opening packet and the system stream's link, a1, a2 and its link, a3 and
        // its link, b, and the END.
        ASSERT_EQ(tags.size(), 9u);
        EXPECT_EQ(tags[2], (SENTTAG{a1, 0x10000002, 0}));
        EXPECT_EQ(tags[3], (SENTTAG{a2, 0x10000002, 0}));
        EXPECT_EQ(tags[4], (SENTTAG{a2 + 12, 0x20000000, Address(a3)}));
        EXPECT_EQ(tags[5], (SENTTAG{a3, 0x10000002, 0}));
        EXPECT_EQ(tags[6], (SENTTAG{a3 + 12, 0x20000000, Address(b)})) << "then the other stream";
        std::vector<uint64_t> values;
        // The filter drops the opening packet's PRMODECONT write. The values arrive as 1, 2, 4, 3
        // because the chain follows stream priority, not the order of writing: the other stream
        // has priority 1, below the 2D stream's 0x00100000.
        for (const HOSTTRACEENTRY &write : Traced(HOST_TRACE_GS_WRITE))
            if (write.address == GS_TEST_1)
                values.push_back(write.value);
        EXPECT_EQ(values, (std::vector<uint64_t>{1, 2, 4, 3}));
    });
}

// Streams of the test's own between the system stream and the rest, with
// load packets that only return.
CONSOLE_TEST(KhRndrStreamFlush, UploadsAProgramOnlyWhereItChangesAlongTheChain)
{
    InFreshProcess([] {
        StartStreams();
        MainMemory programs(2);
        unsigned int *p = programs.Quadword(0), *q = programs.Quadword(1);
        // Each program is a lone RET tag, so a CALL to it comes straight back and the trace shows
        // where uploads happen without any VU code being sent.
        vpDmaTag_Ret(p);
        vpDmaTag_Ret(q);
        KHRNDRSTREAM *s1 = KhRndrStreamAllocStream(0x70000004, p, 0);
        KHRNDRSTREAM *s2 = KhRndrStreamAllocStream(0x70000003, p, 0);
        KHRNDRSTREAM *s3 = KhRndrStreamAllocStream(0x70000002, nullptr, 0);
        KHRNDRSTREAM *s4 = KhRndrStreamAllocStream(0x70000001, q, 0);
        unsigned int *d1 = AppendGsWrite(s1, GS_TEST_1, 1);
        unsigned int *d2 = AppendGsWrite(s2, GS_TEST_1, 2);
        unsigned int *d3 = AppendGsWrite(s3, GS_TEST_1, 3);
        unsigned int *d4 = AppendGsWrite(s4, GS_TEST_1, 4);
        // Read before the flush, which builds its upload joins at the free pointer. Each join is
        // two tags, a CALL to the program and a NEXT to the stream's data, so the second join
        // starts 8 words after the first.
        unsigned int *joins = (unsigned int *)rndrstream_free;
        KhRndrStreamFlush();

        unsigned int *call_p = joins, *call_q = joins + 8;
        // After a RET the transfer goes on at the tag behind the CALL, hence call_p + 4. The
        // stream that names no program needs no join of its own, while q differs from p and gets
        // one.
        EXPECT_EQ(Kick(), (std::vector<SENTTAG>{
                              {rndrstream_start, 0x10000002, 0},
                              {rndrstream_start + 12, 0x20000000, Address(call_p)},
                              {call_p, 0x50000000, Address(p)},
                              {p, 0x60000000, 0},
                              {call_p + 4, 0x20000000, Address(d1)},
                              {d1, 0x10000002, 0},
                              {d1 + 12, 0x20000000, Address(d2)}, // same program: no upload
                              {d2, 0x10000002, 0},
                              {d2 + 12, 0x20000000, Address(d3)}, // none named: none
                              {d3, 0x10000002, 0},
                              {d3 + 12, 0x20000000, Address(call_q)},
                              {call_q, 0x50000000, Address(q)},
                              {q, 0x60000000, 0},
                              {call_q + 4, 0x20000000, Address(d4)},
                              {d4, 0x10000002, 0},
                              {d4 + 12, 0x700D0000, 0},
                          }));
    });
}

CONSOLE_TEST(KhRndrStreamFlush, ASecondFlushTurnsTheEndIntoALinkToWhatItJoins)
{
    InFreshProcess([] {
        StartStreams();
        unsigned int *first = AppendGsWrite(rndrstream_2d, GS_TEST_1, 1);
        KhRndrStreamFlush();
        unsigned int *end = rndrstream_end;
        EXPECT_EQ(end, first + 12);

        // A flush with nothing to join must leave the END in place, or the chain would lose its
        // terminator.
        KhRndrStreamFlush();
        EXPECT_EQ(rndrstream_end, end) << "nothing written since: the chain is unchanged";
        EXPECT_EQ(end[0], 0x700D0000u);

        unsigned int *second = AppendGsWrite(rndrstream_2d, GS_TEST_1, 2);
        KhRndrStreamFlush();
        // Only the tag kind of the old END changes, from 7 to 2, and its mark 0x000D stays. The
        // second packet does not overwrite that tag as an append before a flush would, because the
        // chain already ends there and needs it as the link.
        EXPECT_EQ(Kick(), (std::vector<SENTTAG>{
                              {rndrstream_start, 0x10000002, 0},
                              {rndrstream_start + 12, 0x20000000, Address(first)},
                              {first, 0x10000002, 0},
                              {end, 0x200D0000, Address(second)},
                              {second, 0x10000002, 0},
                              {second + 12, 0x700D0000, 0},
                          }));
    });
}

CONSOLE_TEST(KhRndrVu1Draw, AFrameNeverFlushedSendsNothingButRestartsTheTimingBars)
{
    InFreshProcess([] {
        StartStreams();
        // Copied first because Kick flips both display indices, and the loop below compares
        // against the values from before.
        int display[2] = {sys_tb->display[0], sys_tb->display[1]};
        sys_tb->start[0] = sys_tb->start[1] = 0x12345; // no 16-bit count
        EXPECT_TRUE(Kick().empty());
        for (int slot = 0; slot < 2; slot++) {
            EXPECT_EQ(sys_tb->display[slot], 1 - display[slot]) << slot;
            EXPECT_NE(sys_tb->start[slot], 0x12345u) << slot;
        }
    });
}

CONSOLE_TEST(KhRndrSwapStreamBuffers, BuildsEachFrameInTheOtherBuffer)
{
    InFreshProcess([] {
        StartStreams();
        EXPECT_EQ(KhStreamGetOutputBuffer(0), (void *)rndrstream_a);
        EXPECT_EQ(KhStreamGetOutputBuffer(1), (void *)rndrstream_b);
        EXPECT_EQ(frame_base, rndrstream_a);
        AppendGsWrite(rndrstream_2d, GS_TEST_1, 1);
        KhRndrStreamFlush();
        KhRndrSwapStreamBuffers();
        EXPECT_EQ(frame_base, rndrstream_b);
        EXPECT_EQ(rndrstream_start, nullptr);
        EXPECT_EQ(rndrstream_2d->base, nullptr);
        EXPECT_EQ(rndrstream_system->base, (unsigned int *)rndrstream_b) << "the opening packet";
        // The free pointer counts bytes: the opening packet takes 48 and the system stream's link
        // tag 16, so the new frame's first free byte is at 64.
        EXPECT_EQ(rndrstream_free, rndrstream_b + 64);
        KhRndrSwapStreamBuffers();
        EXPECT_EQ(frame_base, rndrstream_a);
    });
}

TEST(KhRndrInitStreams, TheStartOffsetMovesEveryTenFramesWhenAutomoveIsOn)
{
    InFreshProcess([] {
        StartStreams();
        stream_start_offset = 5;
        KhRndrInitStreams();
        EXPECT_EQ(frame_base, rndrstream_a + 16) << "rounded up to a quadword";
        stream_start_offset = 0;
        stream_start_automove = 1;
        stream_start_automove_range = 3;
        std::vector<int> offsets;
        // The first call moves the offset from 0 to 1, and it then holds for ten calls. Call 10
        // makes it 2, call 20 makes it 3, which wraps to 0 in a range of 3, and call 30 makes it 1
        // again.
        for (int i = 0; i < 31; i++) {
            KhRndrInitStreams();
            offsets.push_back(stream_start_offset);
        }
        EXPECT_EQ(offsets[0], 1);
        EXPECT_EQ(offsets[9], 1);
        EXPECT_EQ(offsets[10], 2);
        EXPECT_EQ(offsets[20], 0) << "modulo the range";
        EXPECT_EQ(offsets[30], 1);
    });
}

// Nothing past the buffer's end is handed out, whichever way the free
// pointer gets there.
CONSOLE_TEST(KhRndrStreamAlloc, HaltsRatherThanRunPastTheBuffer)
{
    struct Case {
        const char *name;
        void (*overflow)(void);
    };
    // Static so that the lambda below can use the table without capturing it. Each case starts
    // with the free pointer exactly at the buffer's end and adjusts it to reach one particular
    // check.
    static const Case cases[] = {
        {"an allocation", [] { KhRndrStreamAlloc(1); }},
        {"a link", [] {
             rndrstream_free += 16;
             KhRndrStreamLink(rndrstream_2d);
         }},
        {"a close", [] {
             // Giving back one quadword lets the link itself succeed. Moving the stream's pointer
             // on then leaves the closing link tag no room.
             rndrstream_free -= 16;
             KhRndrStreamLink(rndrstream_2d);
             rndrstream_2d->ptr += 4;
             KhRndrStreamClose(rndrstream_2d);
         }},
        {"a flush", [] {
             rndrstream_free += 16;
             KhRndrStreamFlush();
         }},
        {"an upload joined", [] {
             alignas(16) static unsigned int program[4];
             KHRNDRSTREAM *stream = KhRndrStreamAllocStream(1, program, 0);
             // The 64 bytes given back are just enough for the packet's 48 and its link tag's 16.
             // The append therefore fits, and the overflow comes from the flush, which needs two
             // more tags to call the program.
             rndrstream_free -= 64;
             AppendGsWrite(stream, GS_TEST_1, 1);
             KhRndrStreamFlush();
         }},
    };
    InFreshProcess([] {
        StartPlatform();
        MakeTheFirstReport();
        for (const Case &c : cases) {
            // Every case gets new streams, since the one before it halted partway and left the
            // pointers past or at the end.
            KhRndrStreamInit(0x1000);
            unsigned char *end = rndrstream_a + khrndr_maxstreamsize;
            // The allocator counts in quadwords, so the bytes left are divided by 16. Filling the
            // buffer to its last byte must not halt; only going beyond it does.
            KhRndrStreamAlloc((int)(end - rndrstream_free) / 16);
            EXPECT_EQ(rndrstream_free, end) << c.name << ": up to the end is fine";
            ConsoleCapture console;
            EXPECT_THROW(c.overflow(), HostHalted) << c.name;
            EXPECT_NE(console.Text().find("Stream buffer overflow - crash soon"), std::string::npos) << c.name;
        }
    });
}

TEST(KhRndrStreamInit, HaltsWhenAFrameBufferCannotBeAllocated)
{
    InFreshProcess([] {
        StartPlatform();
        MakeTheFirstReport();
        ConsoleCapture console;
        // 0x4000000 bytes is 64 MiB, twice the console's main memory, so the allocation has to
        // fail.
        EXPECT_THROW(KhRndrStreamInit(0x4000000), HostHalted);
        EXPECT_NE(console.Text().find("Alloc failed"), std::string::npos);
        EXPECT_NE(console.Text().find("No memory for a stream buffer"), std::string::npos);
    });
}

TEST(CheckRndrStream, ReportsEveryNonZeroByteOfBothBuffers)
{
    InFreshProcess([] {
        StartStreams(256);
        // The opening packet has already been written at the start of buffer a and would be
        // reported as well. Buffer b has not been built in yet and is left as it is.
        memset(rndrstream_a, 0, 256);
        // The first and last bytes test both ends of the scan. One message is expected for each
        // non-zero byte, so buffer a is named twice and buffer b once.
        rndrstream_a[0] = 1;
        rndrstream_a[255] = 0x80;
        rndrstream_b[17] = 2;
        MakeTheFirstReport();
        ConsoleCapture console;
        CheckRndrStream();
        EXPECT_EQ(console.Messages(), (std::vector<std::string>{"trashed stream a", "trashed stream a",
                                                                "trashed stream b"}));
    });
}
