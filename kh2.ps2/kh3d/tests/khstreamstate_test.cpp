// Stream state: each stream gets a packet only for a value it has not had,
// constant blocks are copied once per chain segment and referred to after,
// every flush re-arms the streams, and the packets land in VU1 and the GS.
#include "kh3d/tests/streamtest.h"

#include "host/hostgs.h"
#include "host/hostvu.h"
#include "kh3d/khcamera.h"
#include "khcore/tests/firstreport.h"
#include "khmath/khtrig.h"

#include <cmath>
#include <cstring>

// Sixteen consecutive values, row by row: Filled(1) holds 1 to 16 and Filled(100) holds 100 to
// 115. The starts used in these tests lie far enough apart that no two matrices share a value, so
// a byte comparison at an address also tells which matrix landed there.
static KHMTX Filled(float first)
{
    KHMTX m;
    for (int i = 0; i < 16; i++)
        m.m[i / 4][i % 4] = first + (float)i;
    return m;
}

// With the three unit axes, each direction row of the light block has its 1 in a different column.
static const KHVEC dirs[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
static const KHVEC cols[3] = {{0.5f, 0.25f, 0.125f}, {1, 2, 3}, {4, 5, 6}};
static const KHVEC ambient = {0.1f, 0.2f, 0.3f};

// Every current value set once, with an identity camera.
static void SetEveryValue(void)
{
    KhMtxSetIdentity(&global_camera.mtx);
    KHMTX view = Filled(100), clip_viewport = Filled(200), clip_scissor = Filled(300), local = Filled(1);
    KhRndrSetViewMtx(&view, &clip_viewport, &clip_scissor);
    KhRndrSetLocalMtx(&local, 1);
    KhRndrSetDirectionalLights(&dirs[0], &cols[0], &dirs[1], &cols[1], &dirs[2], &cols[2]);
    KhRndrSetAmbientLight(&ambient);
    KHMTX fx = Filled(400);
    KhRndrSetFxMtx(&fx);
    KhRndrSetSpecularLight(nullptr, nullptr);
    KhRndrSetScissor(0, 0, 639, 223);
    // GS offsets are 12.4 fixed point, hence the shifts by 4. 1728 is 2048 - 320 and 1936 is 2048
    // - 112, so the point 2048, 2048 falls on the centre of the 640 by 224 picture whose inclusive
    // corners the scissor gives.
    KhRndrSetXYOffset(1728 << 4, 1936 << 4);
}

// Sets a stream up as object drawing does and returns the quadwords it got.
static int SetUpStream(KHRNDRSTREAM *stream)
{
    KhRndrStreamLink(stream);
    // Read after the link and compared before the close, so that anything those two calls write
    // stays out of the count.
    unsigned int *start = stream->ptr;
    KhRndrStreamSetMisc(stream);
    KhRndrStreamSetViewMtx(stream);
    KhRndrStreamSetLocalMtx(stream);
    int qwords = (int)(stream->ptr - start) / 4;
    KhRndrStreamClose(stream);
    return qwords;
}

TEST(KhRndrStreamSetMisc, SendsEachValueOncePerStreamAndAgainAfterAFlush)
{
    // Bits 1, 2 and 64 pick the constant block. A block costs its tag plus its data: 1 + 7
    // quadwords lit, 1 + 5 specular, 1 + 4 for the fx matrix. Flags 16 ask for no block and get
    // neither a view nor a local packet.
    const struct {
        unsigned int flags;
        int qwords; // scissor and offset 4, constant block, view 10, local 7
    } cases[] = {
        {16, 4},               // 2D
        {60, 4 + 10 + 7},      // unlit
        {61, 4 + 8 + 10 + 7},  // lit
        {62, 4 + 6 + 10 + 7},  // specular
        {124, 4 + 5 + 10 + 7}, // fx matrix
    };
    InFreshProcess([&cases] {
        StartStreams();
        KHRNDRSTREAM *streams[std::size(cases)];
        for (size_t i = 0; i < std::size(cases); i++)
            streams[i] = KhRndrStreamAllocStream(1, nullptr, cases[i].flags);
        KhRndrInitStreams(); // the frame start arms them
        SetEveryValue();
        for (size_t i = 0; i < std::size(cases); i++) {
            const auto &c = cases[i];
            KHRNDRSTREAM *stream = streams[i];
            EXPECT_EQ(SetUpStream(stream), c.qwords) << c.flags;
            EXPECT_EQ(SetUpStream(stream), 0) << c.flags << ": nothing changed";
            // In a new segment the stream may not count on what the last one sent. Its packets all
            // go again, and the constant block is copied anew: a mere reference would make the
            // next count smaller.
            KhRndrStreamFlush();
            EXPECT_EQ(SetUpStream(stream), c.qwords) << c.flags << ": the next segment";
            KhRndrStreamFlush();
        }
    });
}

// Both streams are set up within one segment, so the second can point at the data the first has
// copied. Only a newly set value forces another copy.
CONSOLE_TEST(KhRndrStreamSetMisc, CopiesTheLightBlockOnceAndRefersToThatCopy)
{
    InFreshProcess([] {
        StartStreams();
        SetEveryValue();
        KHRNDRSTREAM *first = KhRndrStreamAllocStream(2, nullptr, 61), *second = KhRndrStreamAllocStream(1, nullptr, 61);
        KhRndrInitStreams();
        EXPECT_EQ(SetUpStream(first), 29);
        unsigned int *copy = first->const_addr;
        EXPECT_EQ(copy, first->base + 4 * 5) << "behind the scissor packet and the block's tag";
        // Linking and closing without a packet in between shows where the second stream will write
        // next. Its scissor packet takes 4 quadwords from there, so the block's tag must stand
        // right behind them.
        KhRndrStreamLink(second);
        unsigned int *ref = second->ptr + 4 * 4;
        KhRndrStreamClose(second);
        // One REF tag replaces the tag and 7 quadwords of the copy: 22 quadwords instead of 29.
        EXPECT_EQ(SetUpStream(second), 4 + 1 + 10 + 7);
        EXPECT_EQ(second->const_addr, copy);
        EXPECT_EQ(ref[0], 0x30150007u) << "REF, mark 21, 7 quadwords";
        EXPECT_EQ(ref[1], Address(copy));
        EXPECT_EQ(ref[3], 0x6C07000Cu) << "UNPACK V4-32 7 to 12";

        // A new value is copied again by the next stream that needs it.
        KhRndrSetAmbientLight(&ambient);
        // The ambient light was set to the same numbers as before and still counts as new, as the
        // setter does not compare. The scissor, view and local packets are not due, which leaves
        // the block's tag and 7 quadwords.
        EXPECT_EQ(SetUpStream(second), 8);
        EXPECT_NE(second->const_addr, copy);

        KhRndrStreamFlush();
        // Kick runs the flushed chain and gives back the tags it sent. Finding the REF tag among
        // them, at its own place in memory and with the copy's address, shows that the transfer
        // really went through the second stream.
        std::vector<SENTTAG> tags = Kick();
        EXPECT_NE(std::find(tags.begin(), tags.end(), SENTTAG(ref, 0x30150007, Address(copy))), tags.end());
        const float(*vu)[4] = (const float(*)[4])HostVu(1)->data;
        EXPECT_EQ(vu[12][0], 1.0f);
        EXPECT_EQ(vu[13][1], 1.0f);
        EXPECT_EQ(vu[14][2], 1.0f);
        EXPECT_EQ(vu[14][3], 0.0f);
        // KhRndrSetDirectionalLights takes colours of three components; the fourth ones in the
        // block become 0, 0 and 1. The colours occupy addresses 15 to 17, behind the directions at
        // 12 to 14 and in front of the ambient row at 18.
        const float light_cols[3][4] = {{0.5f, 0.25f, 0.125f, 0}, {1, 2, 3, 0}, {4, 5, 6, 1}};
        EXPECT_EQ(memcmp(vu[15], light_cols, sizeof light_cols), 0);
        const float ambient_col[4] = {0.1f, 0.2f, 0.3f, 1.0f};
        EXPECT_EQ(memcmp(vu[18], ambient_col, sizeof ambient_col), 0);
    });
}

CONSOLE_TEST(KhRndrStreamSetLocalMtx, AnObjectsSetUpLandsAtItsVu1Addresses)
{
    InFreshProcess([] {
        StartStreams();
        KHRNDRSTREAM *stream = KhRndrStreamAllocStream(1, nullptr, 61);
        KhRndrInitStreams();
        SetEveryValue();
        SetUpStream(stream);
        KhRndrStreamFlush();
        Kick();
        const uint32_t(*vu)[4] = HostVu(1)->data;
        // Local matrix, view matrix and viewport clip matrix, four quadwords each. The scissor
        // clip matrix, Filled(300), is not among them, because the ordinary view packet does not
        // carry it.
        const struct {
            unsigned int address;
            KHMTX matrix;
        } matrices[] = {{0, Filled(1)}, {4, Filled(100)}, {8, Filled(200)}};
        for (const auto &m : matrices)
            EXPECT_EQ(memcmp(vu[m.address], &m.matrix, 64), 0) << m.address;
        EXPECT_EQ(vu[23][0], 1u) << "the lit control word";
    });
}

TEST(KhRndrSetDirectionalLights4, KeepsTheColoursFourthComponents)
{
    InFreshProcess([] {
        StartStreams();
        SetEveryValue();
        const KHVEC4 cols4[3] = {{1, 2, 3, 0.25f}, {4, 5, 6, 0.5f}, {7, 8, 9, 0.75f}};
        // The fourth components 0.25, 0.5 and 0.75 differ from the 0, 0 and 1 that the
        // three-component setter fills in, so a mix-up of the two setters would show.
        KhRndrSetDirectionalLights4(&dirs[0], &cols4[0], &dirs[1], &cols4[1], &dirs[2], &cols4[2]);
        KHRNDRSTREAM *stream = KhRndrStreamAllocStream(1, nullptr, 61);
        SetUpStream(stream);
        // The colours start 3 quadwords into the block, behind the three directions.
        EXPECT_EQ(memcmp(stream->const_addr + 4 * 3, cols4, sizeof cols4), 0);
    });
}

TEST(KhRndrStreamSetViewMtxScissorClip, IsSentEveryTimeAndMakesTheViewportPacketGoAgain)
{
    InFreshProcess([] {
        StartStreams();
        SetEveryValue();
        KHRNDRSTREAM *stream = KhRndrStreamAllocStream(1, nullptr, 60);
        KhRndrStreamLink(stream);
        unsigned int *start = stream->ptr;
        // The stream is new and the values were set before it was allocated, yet the packet is
        // due: a stream that has had nothing needs everything.
        EXPECT_EQ(KhRndrStreamSetViewMtx(stream), 1);
        EXPECT_EQ(KhRndrStreamSetViewMtx(stream), 0);
        EXPECT_EQ(KhRndrStreamSetViewMtxScissorClip(stream), 1);
        // The scissor call does not record the current view's id but leaves -2, which does not
        // match it. That is why the ordinary call further down sends its packet again although no
        // matrix was set in between.
        EXPECT_EQ(stream->view_mtx_id, -2);
        EXPECT_EQ(KhRndrStreamSetViewMtxScissorClip(stream), 1);
        EXPECT_EQ(KhRndrStreamSetViewMtx(stream), 1);
        // Four of the five calls returned 1, at 10 quadwords each. The second packet therefore
        // starts at quadword 10, and the clip matrix compared below lies 6 quadwords into it.
        EXPECT_EQ(stream->ptr - start, 4 * 40);
        KHMTX clip_scissor = Filled(300);
        EXPECT_EQ(memcmp(start + 4 * 16, &clip_scissor, 64), 0) << "the scissor packet's clip matrix";
        KhRndrStreamClose(stream);
    });
}

TEST(KhRndrSetZFix, MovesTheViewAlongZOnlyWhenTheValueChanges)
{
    InFreshProcess([] {
        StartStreams();
        SetEveryValue();
        int id = rndrstream_view_mtx_id;
        KhRndrSetZFix(0);
        EXPECT_EQ(rndrstream_view_mtx_id, id) << "0.0 is the value in force";
        // A changed z fix gives the view a new id, and by that id the streams notice that their
        // view packet is out of date.
        KhRndrSetZFix(7);
        EXPECT_NE(rndrstream_view_mtx_id, id);
        KHRNDRSTREAM *stream = KhRndrStreamAllocStream(1, nullptr, 60);
        KhRndrStreamLink(stream);
        unsigned int *packet = stream->ptr;
        KhRndrStreamSetViewMtx(stream);
        KhRndrStreamClose(stream);
        // The view times a z translation of 7: each row's z gains 7 w.
        KHMTX view = Filled(100);
        // The matrix follows the packet's tag quadword. In row 0 the view holds 100, 101, 102,
        // 103, so the z sent is 102 + 7 * 103 = 823 while the other three values stay as they are.
        const float *sent = (const float *)(packet + 4);
        for (int i = 0; i < 16; i++)
            EXPECT_NEAR(sent[i], view.m[i / 4][i % 4] + (i % 4 == 2 ? 7.0f * view.m[i / 4][3] : 0.0f), 1e-3f) << i;
    });
}

TEST(KhRndrStreamSetLocalMtx, CarriesTheControlWordAndTheSetUpEntry)
{
    // The lit bit gives control word 1, the specular and the fx bit both give 4, and none of them
    // gives 0. The clip argument chooses the entry independently of that: 1 starts the program at
    // 0 and 2 starts it at 2.
    const struct {
        unsigned int flags;
        int clip;
        unsigned int control, mscal;
    } cases[] = {
        {61, 1, 1, 0x14000000}, {62, 2, 4, 0x14000002}, {124, 1, 4, 0x14000000}, {60, 2, 0, 0x14000002},
        {44, 1, 0, 0x14000000},
    };
    InFreshProcess([&cases] {
        StartStreams();
        KHRNDRSTREAM *stream = KhRndrStreamAllocStream(1, nullptr, 60);
        KhRndrStreamLink(stream);
        // This holds because SetEveryValue has not been called here; with it a local matrix would
        // already be set.
        EXPECT_EQ(KhRndrStreamSetLocalMtx(stream), 0) << "no local matrix yet";
        KhRndrStreamClose(stream);
        KHMTX local = Filled(1);
        for (const auto &c : cases) {
            // Setting the same matrix again makes the packet due for each case, so one stream can
            // serve them all with its flags rewritten.
            KhRndrSetLocalMtx(&local, c.clip);
            stream->flags = c.flags;
            KhRndrStreamLink(stream);
            unsigned int *packet = stream->ptr;
            EXPECT_EQ(KhRndrStreamSetLocalMtx(stream), 1);
            KhRndrStreamClose(stream);
            // One V4-16 vector goes to VU1 address 0x17, that is 23: the control word in the first
            // halfword, zeros in the others. MSCAL then starts the program at the chosen entry,
            // MSCNT continues it from where it stopped, and VIF NOPs fill the quadword.
            const unsigned int tail[8] = {0x6D010017, c.control, 0, c.mscal, 0x17000000, 0, 0, 0};
            EXPECT_EQ(packet[0], 0x10140006u) << "CNT, mark 20";
            // The upper half of the tag quadword holds VIF codes. This one unpacks the 4 quadwords
            // of the matrix to address 0; with the 2 quadwords of the tail they make up the 6 that
            // the tag counts.
            EXPECT_EQ(packet[3], 0x6C040000u);
            EXPECT_EQ(memcmp(packet + 20, tail, sizeof tail), 0) << c.flags;
        }

        KhRndrSetLocalMtx(&local, 1);
        KhRndrStreamLink(stream);
        // The ordinary local packet takes 7 quadwords, so the face set-up is expected right behind
        // it.
        unsigned int *face = stream->ptr + 4 * 7;
        EXPECT_EQ(KhRndrStreamSetLocalMtxEx(stream, 1), 1);
        EXPECT_EQ(stream->ptr, face + 4);
        EXPECT_EQ(KhRndrStreamSetLocalMtxEx(stream, 1), 0) << "nothing new: no face set-up either";
        KhRndrStreamClose(stream);
        // A CNT tag without data: the work is done by the two VIF codes in its upper half, an
        // MSCAL of entry 10 and an MSCNT.
        const unsigned int face_tag[4] = {0x10000000, 0, 0x1400000A, 0x17000000};
        EXPECT_EQ(memcmp(face, face_tag, sizeof face_tag), 0);
    });
}

TEST(KhRndrStreamSetMisc, HaltsOnAnInvalidAttributeCombination)
{
    InFreshProcess([] {
        StartStreams();
        SetEveryValue();
        MakeTheFirstReport();
        // Each of these has at least two of the bits 1, 2 and 64 set, such as 65 = 64 + 1, and so
        // asks for more than one constant block.
        for (unsigned int flags : {3u, 65u, 66u, 67u}) {
            // The halt leaves the stream linked and unclosed, so each pass takes another one.
            KHRNDRSTREAM *stream = KhRndrStreamAllocStream(1, nullptr, flags);
            KhRndrStreamLink(stream);
            ConsoleCapture console;
            EXPECT_THROW(KhRndrStreamSetMisc(stream), HostHalted) << flags;
            EXPECT_NE(console.Text().find("Invalid attribute combination in stream"), std::string::npos) << flags;
        }
    });
}

// The specular block with a camera turned a quarter about x, so that the
// light's camera-space z differs from its world z.
TEST(KhRndrSetSpecularLight, FadesTheIntensityAsTheLightComesFromBehind)
{
    // The values fit 0.8 * min(1, 2 * (1 - z)): at 0.75 that is 0.8 * 0.5 = 0.4, and from 0.5
    // downward the full 0.8 is kept. At 1 nothing is left.
    const struct {
        float camera_z; // of the light's direction
        float w;
    } cases[] = {{1.0f, 0.0f}, {0.75f, 0.4f}, {0.5f, 0.8f}, {0.4f, 0.8f}, {-1.0f, 0.8f}};
    InFreshProcess([&cases] {
        StartStreams();
        SetEveryValue();
        KhMtxSetRotationX(&global_camera.mtx, 0x4000);
        const KHVEC4 intensity = {1, 1, 1, 0.8f};
        KhRndrSetSpecularLight(nullptr, &intensity);
        KHRNDRSTREAM *stream = KhRndrStreamAllocStream(1, nullptr, 62);
        for (const auto &c : cases) {
            // The y component makes the direction unit length for the chosen z. It is built in
            // camera space and then turned by the camera matrix, since the setter takes a world
            // direction.
            KHVEC local = {0, sqrtf(1 - c.camera_z * c.camera_z), c.camera_z}, dir;
            KhVecMtxRotate(&dir, &local, &global_camera.mtx);
            // A null argument keeps the value in force, so the intensity of 0.8 set before the
            // loop applies to every direction.
            KhRndrSetSpecularLight(&dir, nullptr);
            SetUpStream(stream);
            const float(*block)[4] = (const float(*)[4])stream->const_addr;
            EXPECT_NEAR(block[4][3], c.w, 1e-5f) << c.camera_z;
            EXPECT_EQ(block[4][0], 1.0f);

            // Row 2 is the negated half vector, in world space.
            KHVEC half = {local.x * 0.5f, local.y * 0.5f, local.z * 0.5f - 0.5f}, world;
            KhVecMtxRotate(&world, &half, &global_camera.mtx);
            // For z = 0.5 the half vector is 0, 0.433, -0.25 before the turn, with length 0.5, so
            // scaling is needed. For z = 1 it is zero, and the expected row is what KhVecNorm
            // makes of a zero vector.
            KhVecNorm(&world, &world);
            EXPECT_NEAR(block[2][0], -world.x, 1e-5f) << c.camera_z;
            EXPECT_NEAR(block[2][1], -world.y, 1e-5f) << c.camera_z;
            EXPECT_NEAR(block[2][2], -world.z, 1e-5f) << c.camera_z;
            for (int row = 0; row < 3; row++)
                EXPECT_EQ(block[row][3], 0.0f);
            const float row3[4] = {0.5f, 0.5f, 0, 1};
            EXPECT_EQ(memcmp(block[3], row3, sizeof row3), 0);
            KhRndrStreamFlush();
        }
    });
}

CONSOLE_TEST(KhRndrStreamSetMisc, PutsTheScissorAndOffsetIntoTheGs)
{
    InFreshProcess([] {
        StartStreams();
        SetEveryValue();
        KHRNDRSTREAM *stream = KhRndrStreamAllocStream(1, nullptr, 16);
        KhRndrInitStreams();
        SetUpStream(stream);
        KhRndrSetXYOffset(1000, 2000);
        // Scissor and offset share one packet, so a change of either sends both.
        EXPECT_EQ(SetUpStream(stream), 4) << "the offset alone changed";
        KhRndrStreamFlush();
        Kick();
        // SCISSOR_1 has x0, x1, y0 and y1 at bits 0, 16, 32 and 48. Both zero corners drop out of
        // the expression.
        EXPECT_EQ(HostGsRegisterValue(GS_SCISSOR_1), 639ull << 16 | 223ull << 48);
        EXPECT_EQ(HostGsRegisterValue(GS_XYOFFSET_1), 1000ull | 2000ull << 32);
        unsigned short *scissor = (unsigned short *)KhRndrStreamGetScissor();
        EXPECT_EQ(scissor[1], 639) << "x1";
        EXPECT_EQ(KhRndrStreamGetOffset()[1], 2000);
    });
}

TEST(KhRndrStreamAddZBState, CopiesTheZBufferStateWithZWritesMaskedOrOn)
{
    InFreshProcess([] {
        alignas(16) unsigned int p[4 * 4] = {};
        EXPECT_EQ(KhRndrStreamAddZBState(p, 1), p) << "no state: nothing";
        KhRndrStreamSetZBState(0x1C0 * 32, 0x31, 1);
        // Zero masks z writes by setting the whole upper word, whose lowest bit is the register's
        // ZMSK. Both 1 and -1 leave the word clear.
        const struct {
            int zupd;
            unsigned int high;
        } cases[] = {{0, 0xFFFFFFFF}, {1, 0}, {-1, 0}};
        for (const auto &c : cases) {
            EXPECT_EQ(KhRndrStreamAddZBState(p, c.zupd), p + 12);
            // A CNT tag of 2 quadwords with FLUSH and DIRECT, a GIF tag for one A+D write, and the
            // write itself to register 0x4E, ZBUF_1. The address was given in blocks and the
            // register counts pages of 32 blocks, so 0x1C0 * 32 becomes 0x1C0.
            const unsigned int expected[12] = {0x100C0002, 0, 0x11000000, 0x50000002, 0x8001, 0x10000000, 14, 0,
                                               0x1C0 | 0x31 << 24, c.high, 0x4E, 0};
            EXPECT_EQ(memcmp(p, expected, sizeof expected), 0) << c.zupd;
        }
        KhRndrStreamClearZBState();
        EXPECT_EQ(KhRndrStreamAddZBState(p, 1), p);
    });
}

CONSOLE_TEST(FaceYDirStream, PutsTheCameraYawIntoVu1ThroughTheSystemStream)
{
    InFreshProcess([] {
        StartStreams();
        FaceYDirStream(0x2000);
        KhRndrStreamFlush();
        Kick();
        const float *face = (const float *)HostVu(1)->data[22];
        // The first component is read 0x4000, a quarter turn, further on in the table than the
        // third: 0x2000 + 0x4000 = 0x6000. Both come straight from the table, so exact comparison
        // works.
        EXPECT_EQ(face[0], KhTrigTable[0x6000]);
        EXPECT_EQ(face[1], 0.0f);
        EXPECT_EQ(face[2], -KhTrigTable[0x2000]);
    });
}

CONSOLE_TEST(KhRndrStreamFxMPG, CallsTheFxProgramOnlyWhenItChanges)
{
    InFreshProcess([] {
        StartStreams();
        KhRndrStreamLink(rndrstream_fx);
        unsigned int *start = rndrstream_fx->ptr;
        KhRndrStreamFxMPG(0);
        EXPECT_EQ(rndrstream_fx->ptr, start) << "the stream's own program";
        KhRndrStreamFxMPG(1);
        KhRndrStreamFxMPG(1);
        // Two calls for the same program leave a single quadword, a CALL tag without data of its
        // own.
        EXPECT_EQ(rndrstream_fx->ptr, start + 4);
        EXPECT_EQ(start[0], 0x50000000u);
        EXPECT_EQ(start[1], Address(vu_load_fx2_mpg));
        KhRndrStreamClose(rndrstream_fx);
        KhRndrStreamFlush();
        // The flush puts the record back to the stream's own program, so the other one has to be
        // called again in the next segment.
        EXPECT_EQ(rndrstream_fx_microcode, vu_load_fx_mpg) << "every flush";
    });
}
