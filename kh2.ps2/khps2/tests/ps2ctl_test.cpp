// Pads: set-up of each kind of controller, decoding, dead zones, and the
// recording and replay of pad 0.
#include "host/hostpad.h"
#include "host/testsupport/consoletest.h"
#include "khcore/tests/filetest.h"
#include "khps2/ps2ctl.h"
#include "khps2/tests/platform.h"

#include <cstring>
#include <filesystem>
#include <vector>

namespace fs = std::filesystem;

static constexpr int GAME_FRAMES = 3600; // the game's recording buffer

// A raw record: the buttons held (bits of the button word), the sticks'
// bytes; the record's button bytes are active low.
static std::string Held(unsigned int buttons, int left_x = 0x80, int left_y = 0x80, int right_x = 0x80,
                        int right_y = 0x80)
{
    // Bytes 0 and 1 stay 0. The button word is split high byte first and inverted, so 0x1235 gives
    // 0xED and 0xCA, and no button gives 0xFF twice. The right stick comes before the left in the
    // record, unlike in the arguments.
    std::string record(KHPAD_FRAME_SIZE, 0);
    record[2] = (char)~(buttons >> 8);
    record[3] = (char)~buttons;
    record[4] = (char)right_x;
    record[5] = (char)right_y;
    record[6] = (char)left_x;
    record[7] = (char)left_y;
    return record;
}

// Byte 2 at 0 would mean eight buttons held at once and serves as the mark of a frame without
// input. Held(0) has 0xFF there and is a real reading.
static const std::string no_input(KHPAD_FRAME_SIZE, 0); // byte 2 is 0

static void Script(int port, const std::vector<std::string> &records)
{
    std::string bytes;
    for (const std::string &record : records)
        bytes += record;
    HostPadSetScript(port, (const unsigned char *)bytes.data(), (int)records.size());
}

// A .pad file: the header (the cursor and mode a save leaves, the count
// given) and the frames.
static std::string DemoFile(int count, const std::vector<std::string> &frames)
{
    KHPADREC header = {count, PAD_RECORD, count, GAME_FRAMES - 2};
    std::string bytes((const char *)&header, sizeof header);
    for (const std::string &frame : frames)
        bytes += frame;
    return bytes;
}

static std::string Frame(const KHPAD *pad)
{
    return std::string((const char *)pad->read_data, KHPAD_FRAME_SIZE);
}

// Starts each test with pressure pads, no faults and no script, and afterwards ends the recording
// or replay and closes the pads got through Open. A test that opens a pad with KhPs2OpenPad
// directly must close it itself, or the port stays taken.
class Pads : public testing::Test
{
  protected:
    alignas(16) static unsigned char pad_data[GAME_FRAMES * KHPAD_FRAME_SIZE];
    std::vector<KHPAD *> opened;

    void SetUp() override
    {
        // The IOP's modules where the pads' start looks first on the host device.
        for (const char *name : disc_sys_files)
            PutHostFile(std::string("SYS/") + name, "placeholder");
        // The host pads keep their faults and count reads for the whole run.
        for (int port = 0; port < HOST_PADS; port++) {
            HostPadConnect(port, HOST_PAD_PRESSURE);
            HostPadSetScript(port, nullptr, 0);
            HostPadBusyAnswers(port, 0);
            HostPadFailRequests(port, 0);
            HostPadRefuseAnalog(port, 0);
            HostPadFailReads(port, 0);
            reads_before[port] = HostPadReads(port);
        }
    }

    int reads_before[HOST_PADS] = {};
    int ReadsSinceSetUp(int port) { return HostPadReads(port) - reads_before[port]; }

    void TearDown() override
    {
        PadPlayOff();
        for (KHPAD *pad : opened)
            KhPs2ClosePad(pad);
    }

    KHPAD *Open(int port)
    {
        KHPAD *pad = KhPs2OpenPad(port, 0);
        if (pad)
            opened.push_back(pad);
        return pad;
    }

    // The set-up states after each read until the pad is ready.
    static std::vector<int> SetupStates(KHPAD *pad)
    {
        std::vector<int> states;
        // The limit of 30 ends the loop for a pad that does not get ready. A state is noted after
        // its read, so the starting 0 is not in the list, and a pad that is ready already gives an
        // empty one.
        while (pad->setup_state < KHPAD_READY && states.size() < 30) {
            KhPs2ReadPad(pad);
            states.push_back(pad->setup_state);
        }
        return states;
    }

    KHPAD *OpenReady(int port)
    {
        KHPAD *pad = Open(port);
        // These reads take nothing from the script, so the caller's next read gets its first
        // record.
        if (pad)
            SetupStates(pad);
        return pad;
    }
};

alignas(16) unsigned char Pads::pad_data[GAME_FRAMES * KHPAD_FRAME_SIZE];

TEST_F(Pads, OpenGivesARecordWithTheDefaultsOrNullWhenThePortDoesNotOpen)
{
    KHPAD *pad = Open(0);
    ASSERT_NE(pad, nullptr);
    EXPECT_EQ(pad->setup_state, 0);
    EXPECT_EQ(pad->left_x_scale, 1.0f);
    EXPECT_EQ(pad->right_y_dead, 0.1f);
    // Bytes 0 and 1 place the small and the large motor in the data sent to the pad; 0xFF marks a
    // place with no motor.
    const unsigned char align[6] = {0, 1, 0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(memcmp(pad->actuator_align, align, 6), 0);
    EXPECT_EQ(KhPs2OpenPad(0, 0), nullptr) << "the port is open already";
    EXPECT_EQ(KhPs2OpenPad(2, 0), nullptr);
    EXPECT_EQ(KhPs2OpenPad(1, 1), nullptr);
}

TEST_F(Pads, SetupWalksEachKindOfControllerToReady)
{
    // An analog controller passes through 0 again: states 2 and 3 ask for analog mode and wait for
    // it, then the set-up begins anew in that mode. Without motors 4 goes straight to 9; otherwise
    // 5 and 6 come between, and 7 and 8 follow only for the pressure pad.
    struct Case {
        int kind;
        std::vector<int> states;
        int id;
        unsigned int flags;
    } cases[] = {
        {HOST_PAD_DIGITAL, {1, 9}, PAD_ID_DIGITAL, 0},
        {HOST_PAD_ANALOG, {1, 2, 3, 0, 4, 5, 6, 9}, PAD_ID_ANALOG, KHPAD_ANALOG},
        {HOST_PAD_ANALOG_NO_MOTORS, {1, 2, 3, 0, 4, 9}, PAD_ID_ANALOG, KHPAD_ANALOG},
        {HOST_PAD_PRESSURE, {1, 2, 3, 0, 4, 5, 6, 7, 8, 9}, PAD_ID_ANALOG, KHPAD_ANALOG | KHPAD_PRESSURE},
    };
    for (const Case &c : cases) {
        HostPadConnect(0, c.kind);
        KHPAD *pad = KhPs2OpenPad(0, 0);
        ASSERT_NE(pad, nullptr);
        EXPECT_EQ(SetupStates(pad), c.states) << c.kind;
        EXPECT_EQ(pad->id, c.id) << c.kind;
        EXPECT_EQ(pad->flags & (KHPAD_ANALOG | KHPAD_PRESSURE), c.flags) << c.kind;
        EXPECT_EQ(ReadsSinceSetUp(0), 0) << "nothing is read during the set-up";
        KhPs2ClosePad(pad);
    }
}

TEST_F(Pads, BusyRequestsWaitAndFailedOnesGoBack)
{
    // A failed request falls back one state, from 3 to 2, 5 to 4 or 8 to 7, and is made again.
    // With three busy answers, one read in state 3 uses up two and stays there; the next uses the
    // third, gets its answer and moves on to 0.
    struct Case {
        int kind;
        int from_state;
        int busy_answers;
        int failing_requests;
        std::vector<int> states;
    } cases[] = {
        {HOST_PAD_ANALOG, 0, 3, 0, {1, 2, 3, 3, 0, 4, 5, 6, 9}}, // each wait asks twice
        {HOST_PAD_ANALOG, 0, 0, 1, {1, 2, 3, 2, 3, 0, 4, 5, 6, 9}},
        {HOST_PAD_ANALOG, 4, 0, 1, {5, 4, 5, 6, 9}},
        {HOST_PAD_PRESSURE, 7, 0, 1, {8, 7, 8, 9}},
        {HOST_PAD_PRESSURE, 7, 2, 0, {8, 8, 9}},
    };
    for (const Case &c : cases) {
        HostPadConnect(0, c.kind);
        KHPAD *pad = KhPs2OpenPad(0, 0);
        ASSERT_NE(pad, nullptr);
        for (int read = 0; pad->setup_state != c.from_state && read < 30; read++)
            KhPs2ReadPad(pad);
        HostPadBusyAnswers(0, c.busy_answers);
        HostPadFailRequests(0, c.failing_requests);
        EXPECT_EQ(SetupStates(pad), c.states) << c.kind << " from " << c.from_state;
        KhPs2ClosePad(pad);
    }
}

TEST_F(Pads, AControllerRefusingAnalogModeIsNotReadUntilItAccepts)
{
    HostPadConnect(0, HOST_PAD_ANALOG);
    HostPadRefuseAnalog(0, 1);
    Script(0, {Held(KHPAD_CROSS)});
    KHPAD *pad = Open(0);
    std::vector<int> states;
    // While analog mode is refused the set-up swings between 2 and 3. These reads return 0 and
    // take nothing from the script, so Cross is still the first record once the pad accepts.
    for (int read = 0; read < 10; read++) {
        EXPECT_EQ(KhPs2ReadPad(pad), 0);
        states.push_back(pad->setup_state);
    }
    EXPECT_EQ(states, (std::vector<int>{1, 2, 3, 2, 3, 2, 3, 2, 3, 2}));
    EXPECT_EQ(ReadsSinceSetUp(0), 0);

    HostPadRefuseAnalog(0, 0);
    EXPECT_EQ(SetupStates(pad), (std::vector<int>{3, 0, 4, 5, 6, 9}));
    EXPECT_EQ(KhPs2ReadPad(pad), -1);
    EXPECT_EQ(pad->buttons, (unsigned int)KHPAD_CROSS);
}

TEST_F(Pads, ButtonsDecodeIntoHeldAndNewlyPressedWords)
{
    Script(0, {Held(KHPAD_CROSS), Held(KHPAD_CROSS | KHPAD_UP), Held(KHPAD_UP), Held(0),
               Held(KHPAD_START | KHPAD_L2)});
    KHPAD *pad = OpenReady(0);
    // A press is a button held now but not in the reading before: Cross, then Cross with Up, gives
    // Up alone. After the read buttons_previous already equals the new word, so presses cannot be
    // worked out from it later.
    struct Expected {
        unsigned int held, pressed;
    } reads[] = {
        {KHPAD_CROSS, KHPAD_CROSS},
        {KHPAD_CROSS | KHPAD_UP, KHPAD_UP},
        {KHPAD_UP, 0},
        {0, 0},
        {KHPAD_START | KHPAD_L2, KHPAD_START | KHPAD_L2},
    };
    for (const Expected &expected : reads) {
        EXPECT_EQ(KhPs2ReadPad(pad), -1);
        EXPECT_EQ(pad->buttons, expected.held);
        EXPECT_EQ(pad->buttons_pressed, expected.pressed);
        EXPECT_EQ(pad->buttons_previous, expected.held);
    }
}

TEST_F(Pads, SticksAreCentredWithYUpAndScaledWithADeadCentre)
{
    // x is raw - 128 and y is 128 - raw, so y can reach 128 but x only 127. Outside the dead
    // centre the size of the floats follows size / 128 * 1.1 - 0.1: 13 gives 0.0117188, while 11
    // is below a tenth of 128 and gives 0. With the dead zone flag the integer is reduced first,
    // so 127 becomes 108 and then 0.828125.
    struct Case {
        int raw_x, raw_y;
        bool dead_zone;
        int x, y;
        float fx, fy;
    } cases[] = {
        {0x80, 0x80, false, 0, 0, 0.0f, 0.0f},
        {255, 0, false, 127, 128, 0.9914063f, 1.0f},
        {0, 255, false, -128, -127, -1.0f, -0.9914063f},
        {139, 117, false, 11, 11, 0.0f, 0.0f}, // inside the inner 10%
        {141, 115, false, 13, 13, 0.0117188f, 0.0117188f},
        {255, 0, true, 108, 109, 0.828125f, 0.8367188f},
        {150, 100, true, 0, 0, 0.0f, 0.0f},
    };
    for (const Case &c : cases) {
        Script(0, {Held(0, c.raw_x, c.raw_y, c.raw_x, c.raw_y)});
        KHPAD *pad = KhPs2OpenPad(0, 0);
        SetupStates(pad);
        if (c.dead_zone)
            pad->flags |= KHPAD_DEAD_ZONE;
        KhPs2ReadPad(pad);
        EXPECT_EQ(pad->left_x, c.x) << c.raw_x;
        EXPECT_EQ(pad->left_y, c.y) << c.raw_y;
        EXPECT_EQ(pad->right_x, c.x) << c.raw_x;
        EXPECT_EQ(pad->right_y, c.y) << c.raw_y;
        EXPECT_NEAR(pad->left_fx, c.fx, 1e-6) << c.raw_x;
        EXPECT_NEAR(pad->left_fy, c.fy, 1e-6) << c.raw_y;
        EXPECT_NEAR(pad->right_fx, c.fx, 1e-6) << c.raw_x;
        EXPECT_NEAR(pad->right_fy, c.fy, 1e-6) << c.raw_y;
        KhPs2ClosePad(pad);
    }
}

TEST_F(Pads, AnAnalogControllerWithoutMotorsReadsItsSticks)
{
    HostPadConnect(0, HOST_PAD_ANALOG_NO_MOTORS);
    Script(0, {Held(0, 255, 0, 0, 255)});
    KHPAD *pad = OpenReady(0);
    ASSERT_NE(pad, nullptr);
    KhPs2ReadPad(pad);
    EXPECT_EQ(pad->left_x, 127);
    EXPECT_EQ(pad->left_y, 128);
    EXPECT_EQ(pad->right_x, -128);
    EXPECT_EQ(pad->right_y, -127);
}

TEST(PadDeadZones, RawBytesAndCentredValues)
{
    // The raw form takes a byte centred on 128 and a zone; the other takes a centred value and
    // agrees with zone 32: raw 161 and value 33 both give 1. The edge itself, 32 either way, still
    // gives 0, and full travel gives 108 or -109 rather than 127 or -128. Zone 0 only centres the
    // byte.
    struct Raw {
        int raw, zone, value;
    } raws[] = {
        {128 + 32, 32, 0}, {255, 32, 108}, {128, 32, 0},  {159, 32, 0},  {161, 32, 1},
        {96, 32, 0},       {95, 32, -1},   {0, 32, -109}, {255, 0, 127}, {0, 0, -128},
    };
    for (const Raw &r : raws)
        EXPECT_EQ(KhPs2ApplyDeadZone(r.raw, r.zone), r.value) << r.raw << " zone " << r.zone;
    struct Centred {
        int value, result;
    } centred[] = {{-128, -109}, {-33, -1}, {-32, 0}, {-31, 0},  {0, 0},
                   {31, 0},      {32, 0},   {33, 1},  {127, 108}};
    for (const Centred &c : centred)
        EXPECT_EQ(DeadZoneValue(c.value), c.result) << c.value;
}

TEST_F(Pads, AnotherKindOfControllerRestartsTheSetup)
{
    Script(0, {Held(KHPAD_CROSS), Held(KHPAD_CROSS)});
    KHPAD *pad = OpenReady(0);
    EXPECT_EQ(KhPs2ReadPad(pad), -1);
    HostPadConnect(0, HOST_PAD_DIGITAL);
    // The read that notices the change returns 0 and clears the buttons and mode flags, so nothing
    // of the old controller is left while the new one is set up. A failed read, tested further
    // down, keeps the buttons instead.
    EXPECT_EQ(KhPs2ReadPad(pad), 0);
    EXPECT_EQ(pad->setup_state, 0);
    EXPECT_EQ(pad->buttons, 0u);
    EXPECT_EQ(pad->flags & (KHPAD_ANALOG | KHPAD_PRESSURE | KHPAD_VALID), 0u);
    EXPECT_EQ(SetupStates(pad), (std::vector<int>{1, 9}));
}

TEST_F(Pads, ADisconnectedPadReadsAsNoInputAndStartsAgainWhenBack)
{
    KHPAD *pad = OpenReady(0);
    EXPECT_EQ(KhPs2ReadPad(pad), -1);
    HostPadConnect(0, HOST_PAD_NONE);
    EXPECT_EQ(KhPs2ReadPad(pad), 0);
    EXPECT_EQ(pad->setup_state, 0);
    EXPECT_EQ(pad->flags & (KHPAD_ANALOG | KHPAD_PRESSURE | KHPAD_VALID), 0u);
    HostPadConnect(0, HOST_PAD_PRESSURE);
    EXPECT_EQ(SetupStates(pad).size(), 10u);
    EXPECT_EQ(KhPs2ReadPad(pad), -1);
}

TEST_F(Pads, AFailedReadGivesNoInputNotEveryButtonHeld)
{
    Script(0, {Held(KHPAD_CROSS), Held(KHPAD_CROSS)});
    KHPAD *pad = OpenReady(0);
    EXPECT_EQ(KhPs2ReadPad(pad), -1);
    HostPadFailReads(0, 1);
    // Button bytes are active low, so a zeroed record taken as a reading would hold down every
    // button. The failed read leaves the decoded buttons alone; as they still say Cross, the next
    // good read sees no new press.
    EXPECT_EQ(KhPs2ReadPad(pad), 0);
    EXPECT_EQ(pad->buttons, (unsigned int)KHPAD_CROSS) << "the last reading stands";
    EXPECT_EQ(pad->read_data[2], 0) << "marked as a frame without input";
    EXPECT_EQ(KhPs2ReadPad(pad), -1);
    EXPECT_EQ(pad->buttons_pressed, 0u) << "Cross stayed down";
}

TEST_F(Pads, MotorsRunOnlyOnAPadInAnalogMode)
{
    // The small motor is only on or off, so 5 is sent as 1, while the large one gets its strength
    // as given. For the digital pad the motor bytes are 0 whatever was asked.
    struct Case {
        int kind, small, large;
        std::vector<unsigned char> sent;
    } cases[] = {
        {HOST_PAD_PRESSURE, 5, 200, {1, 200, 0, 0, 0, 0}},
        {HOST_PAD_ANALOG, 0, 255, {0, 255, 0, 0, 0, 0}},
        {HOST_PAD_DIGITAL, 1, 100, {0, 0, 0, 0, 0, 0}},
    };
    for (const Case &c : cases) {
        HostPadConnect(0, c.kind);
        KHPAD *pad = KhPs2OpenPad(0, 0);
        SetupStates(pad);
        KhPs2PadSetMotors(pad, c.small, c.large);
        EXPECT_EQ(std::vector<unsigned char>(HostPadActuators(0), HostPadActuators(0) + 6), c.sent) << c.kind;
        KhPs2ClosePad(pad);
    }
}

// Reads as the game sees them.
struct Reading {
    int result;
    unsigned int held, pressed, previous;
    int left_x, left_y, right_x, right_y;
    float left_fx, left_fy;
    // Compares bytes, so the floats must match in every bit and 0.0 differs from -0.0. Read clears
    // the whole struct first so that no stale byte can count.
    bool operator==(const Reading &other) const { return memcmp(this, &other, sizeof other) == 0; }
};

static Reading Read(KHPAD *pad)
{
    Reading reading;
    memset(&reading, 0, sizeof reading);
    reading.result = KhPs2ReadPad(pad);
    reading.held = pad->buttons;
    reading.pressed = pad->buttons_pressed;
    reading.previous = pad->buttons_previous;
    reading.left_x = pad->left_x;
    reading.left_y = pad->left_y;
    reading.right_x = pad->right_x;
    reading.right_y = pad->right_y;
    reading.left_fx = pad->left_fx;
    reading.left_fy = pad->left_fy;
    return reading;
}

TEST_F(Pads, ARecordedSessionReplaysBitForBit)
{
    std::vector<std::string> session;
    // The factor spreads the bits: frame 3 has 0x369F before Left and Right are taken out. The
    // stick bytes stay in range to the last frame, where left x is 245 and left y is 11. Frame 0
    // holds no button, so what the pad held at the end of the live run cannot make the first
    // replayed press differ.
    for (int i = 0; i < 40; i++)
        session.push_back(Held((i * 0x1235u) & 0xFFFF & ~(unsigned)(KHPAD_LEFT | KHPAD_RIGHT), 128 + i * 3,
                               128 - i * 3, i * 6, 255 - i));
    Script(0, session);
    KHPAD *pad = OpenReady(0);
    InitPadPlayRecord(nullptr, PAD_RECORD, GAME_FRAMES, pad_data);
    std::vector<Reading> live;
    std::vector<std::string> delivered;
    for (size_t i = 0; i < session.size(); i++) {
        live.push_back(Read(pad));
        delivered.push_back(Frame(pad));
    }
    EXPECT_EQ(PadRecPtr(), 40);
    SavePadRecord("LEVEL1.PAD");
    std::string file = HostFileBytes("LEVEL1.PAD");
    // The file is 40 frames long with its header included, so the last recorded frame is not whole
    // in it and the loop stops one short.
    ASSERT_EQ(file.size(), 40u * KHPAD_FRAME_SIZE);
    for (size_t i = 0; i + 1 < session.size(); i++)
        EXPECT_EQ(file.substr(sizeof(KHPADREC) + KHPAD_FRAME_SIZE * i, KHPAD_FRAME_SIZE), delivered[i]) << i;

    // Replayed over a pad whose player does nothing.
    PadPlayOff();
    Script(0, {});
    InitPadPlayRecord("LEVEL1.PAD", PAD_REPLAY, GAME_FRAMES, pad_data);
    EXPECT_EQ(KhPs2PadDemoEnd(), 0);
    // The count (40 - 2) lets the replay advance while the cursor is below 36.
    for (int i = 0; i <= 36; i++) {
        EXPECT_EQ(KhPs2PadDemoEnd(), 0) << i;
        EXPECT_EQ(Read(pad), live[i]) << i;
        EXPECT_EQ(Frame(pad), delivered[i]) << i;
    }
    // Reading frame 35 moved the cursor to 36, where it stays. The end is reported only once frame
    // 36 has been read too, so 37 frames were compared.
    EXPECT_EQ(KhPs2PadDemoEnd(), 1);
    EXPECT_EQ(Read(pad).held, live[36].held) << "the last frame is fed again";
}

TEST_F(Pads, AReplayedFrameWithoutInputIsNotDecoded)
{
    PutHostFile("nothing.pad", DemoFile(10, {Held(KHPAD_CROSS), no_input, Held(KHPAD_CROSS), Held(0)}));
    KHPAD *pad = OpenReady(0);
    InitPadPlayRecord("nothing.pad", PAD_REPLAY, GAME_FRAMES, pad_data);
    Reading first = Read(pad);
    EXPECT_EQ(first.result, -1);
    EXPECT_EQ(first.pressed, (unsigned int)KHPAD_CROSS);
    Reading second = Read(pad);
    EXPECT_EQ(second.result, 0);
    EXPECT_EQ(second.previous, (unsigned int)KHPAD_CROSS) << "kept from before the call";
    Reading third = Read(pad);
    EXPECT_EQ(third.result, -1);
    EXPECT_EQ(third.pressed, 0u) << "Cross was down before the empty frame";
}

TEST_F(Pads, PadOneIsNeitherRecordedNorReplaced)
{
    Script(1, {Held(KHPAD_CIRCLE), Held(KHPAD_SQUARE)});
    KHPAD *pad0 = OpenReady(0);
    KHPAD *pad1 = OpenReady(1);
    InitPadPlayRecord(nullptr, PAD_RECORD, GAME_FRAMES, pad_data);
    // Takes Circle from pad 1's script without moving the cursor, which the read of pad 0 then
    // does. In the replay pad 1 goes on with Square, the next record of its own script.
    KhPs2ReadPad(pad1);
    EXPECT_EQ(PadRecPtr(), 0);
    KhPs2ReadPad(pad0);
    EXPECT_EQ(PadRecPtr(), 1);

    PadPlayOff();
    PutHostFile("pad0.pad", DemoFile(10, {Held(KHPAD_CROSS), Held(KHPAD_CROSS)}));
    InitPadPlayRecord("pad0.pad", PAD_REPLAY, GAME_FRAMES, pad_data);
    EXPECT_EQ(KhPs2ReadPad(pad1), -1);
    EXPECT_EQ(pad1->buttons, (unsigned int)KHPAD_SQUARE);
    EXPECT_EQ(PadRecPtr(), 0);
}

TEST_F(Pads, SavingWithTheCursorAtZeroWritesAnEmptyFile)
{
    InitPadPlayRecord(nullptr, PAD_RECORD, GAME_FRAMES, pad_data);
    SavePadRecord("EMPTY.PAD");
    ASSERT_TRUE(fs::exists(HostFilePath("EMPTY.PAD")));
    EXPECT_EQ(fs::file_size(HostFilePath("EMPTY.PAD")), 0u);
    // Saving lowers the cursor by 2 and puts the same number in the count, here 0 - 2 = -2, while
    // the file gets no byte, not even a header. Such a file must replay as no input.
    EXPECT_EQ(PadRecInfo->count, -2);
    EXPECT_EQ(PadRecPtr(), -2);

    PadPlayOff();
    KHPAD *pad = OpenReady(0);
    InitPadPlayRecord("EMPTY.PAD", PAD_REPLAY, GAME_FRAMES, pad_data);
    EXPECT_EQ(KhPs2PadDemoEnd(), 1) << "an empty file ends the replay at once";
    EXPECT_EQ(KhPs2ReadPad(pad), 0) << "the all-zero first frame holds no input";
}

TEST_F(Pads, RecordingOnAfterAnEarlySaveStaysInsideTheBuffer)
{
    Script(0, {Held(KHPAD_START), Held(KHPAD_UP), Held(KHPAD_DOWN), Held(KHPAD_LEFT)});
    KHPAD *pad = OpenReady(0);
    // One read and a save leave the cursor at 1 - 2 = -1. A frame stored there would land before
    // the first one, on the header or in the 64 guard bytes, so the next read only brings the
    // cursor to 0 and its frame is not kept. The two after it fill places 0 and 1.
    static unsigned char guarded[64 + GAME_FRAMES * KHPAD_FRAME_SIZE];
    memset(guarded, 0xEE, sizeof guarded);
    InitPadPlayRecord(nullptr, PAD_RECORD, GAME_FRAMES, guarded + 64);
    KhPs2ReadPad(pad);
    SavePadRecord("EARLY.PAD"); // Start pressed at once
    EXPECT_EQ(PadRecPtr(), -1);
    std::string kept;
    for (int read = 0; read < 3; read++) {
        KhPs2ReadPad(pad);
        if (read > 0)
            kept += Frame(pad);
    }
    EXPECT_EQ(PadRecPtr(), 2);
    EXPECT_EQ(std::string((char *)guarded, 64), std::string(64, '\xEE'));
    EXPECT_EQ(std::string((char *)guarded + 64 + sizeof(KHPADREC), 2 * KHPAD_FRAME_SIZE), kept);
}

TEST_F(Pads, SavingNeedsARecordingAndAName)
{
    // Three saves that must write nothing: with nothing started, in replay mode, and without a
    // name. The last also leaves the cursor at 0, where a completed save would have made it -2.
    SavePadRecord("NONE.PAD");
    InitPadPlayRecord(nullptr, PAD_REPLAY, GAME_FRAMES, pad_data);
    SavePadRecord("REPLAY.PAD");
    PadPlayOff();
    InitPadPlayRecord(nullptr, PAD_RECORD, GAME_FRAMES, pad_data);
    SavePadRecord(nullptr);
    EXPECT_FALSE(fs::exists(HostFilePath("NONE.PAD")));
    EXPECT_FALSE(fs::exists(HostFilePath("REPLAY.PAD")));
    EXPECT_EQ(PadRecPtr(), 0);
}

TEST_F(Pads, RecordingStopsAtTheCapacity)
{
    KHPAD *pad = OpenReady(0);
    InitPadPlayRecord(nullptr, PAD_RECORD, 5, pad_data);
    // The cursor stops 2 short of the capacity: with 5 it stands at 3 although six reads are made.
    for (int read = 0; read < 6; read++)
        KhPs2ReadPad(pad);
    EXPECT_EQ(PadRecPtr(), 3);
}

TEST_F(Pads, AReplayStaysInsideWhatTheFileHolds)
{
    const std::vector<std::string> frames = {Held(KHPAD_UP), Held(KHPAD_DOWN), Held(KHPAD_LEFT)};
    // The replay advances while the cursor is below the stored count - 2, but not past the last
    // frame held. Count 3 stops at frame 1, so Down repeats; 1000000 is cut to the three frames
    // there, so Left repeats; -7 does not leave frame 0.
    struct Case {
        int stored_count;
        std::vector<unsigned int> held; // per read
    } cases[] = {
        {5, {KHPAD_UP, KHPAD_DOWN, KHPAD_LEFT, KHPAD_LEFT}}, // a file saved after 5 reads
        {1000000, {KHPAD_UP, KHPAD_DOWN, KHPAD_LEFT, KHPAD_LEFT}},
        {3, {KHPAD_UP, KHPAD_DOWN, KHPAD_DOWN}},
        {-7, {KHPAD_UP, KHPAD_UP}},
    };
    KHPAD *pad = OpenReady(0);
    for (const Case &c : cases) {
        PutHostFile("short.pad", DemoFile(c.stored_count, frames));
        PadPlayOff();
        InitPadPlayRecord("short.pad", PAD_REPLAY, GAME_FRAMES, pad_data);
        std::vector<unsigned int> held;
        for (size_t read = 0; read < c.held.size(); read++)
            held.push_back(Read(pad).held);
        EXPECT_EQ(held, c.held) << c.stored_count;
        EXPECT_EQ(KhPs2PadDemoEnd(), 1) << c.stored_count;
    }

    // A file too short for its header.
    PutHostFile("short.pad", std::string("\xFF\xFF\xFF\x7F\x01\0\0\0\xFF\xFF", 10));
    PadPlayOff();
    InitPadPlayRecord("short.pad", PAD_REPLAY, GAME_FRAMES, pad_data);
    EXPECT_EQ(KhPs2ReadPad(pad), 0);
    EXPECT_EQ(KhPs2PadDemoEnd(), 1);
}

TEST_F(Pads, AMissingDemoFileEndsTheReplayAtOnce)
{
    KHPAD *pad = OpenReady(0);
    InitPadPlayRecord("nofile.pad", PAD_REPLAY, GAME_FRAMES, pad_data);
    // The caller learns of the missing file from the demo end, which is 1 before the first read.
    EXPECT_EQ(KhPs2PadDemoEnd(), 1);
    EXPECT_EQ(KhPs2ReadPad(pad), 0);
    EXPECT_EQ(PadRecPtr(), 0);
}

TEST_F(Pads, OnlyAButtonPressedOnTheRealPadEndsTheReplay)
{
    // The replayed frames hold buttons; a call without a real reading must
    // not take them for the player's.
    std::vector<std::string> frames(20, Held(KHPAD_CROSS | KHPAD_R1));
    // 20 frames are far more than the two reads made in each case, so the end can come only from
    // the player's button and not from the file running out.
    PutHostFile("held.pad", DemoFile(22, frames));
    struct Case {
        const char *what;
        void (*real_pad)(void);
        int ends;
    } cases[] = {
        {"the player does nothing", [] { Script(0, {Held(0)}); }, 0},
        {"the player presses Start", [] { Script(0, {Held(KHPAD_START)}); }, 1},
        {"the read fails", [] { HostPadFailReads(0, 1); }, 0},
        {"the pad is pulled out", [] { HostPadConnect(0, HOST_PAD_NONE); }, 0},
        {"another controller is plugged in", [] { HostPadConnect(0, HOST_PAD_ANALOG); }, 0},
    };
    for (const Case &c : cases) {
        HostPadConnect(0, HOST_PAD_PRESSURE);
        Script(0, {});
        KHPAD *pad = KhPs2OpenPad(0, 0);
        SetupStates(pad);
        InitPadPlayRecord("held.pad", PAD_REPLAY, GAME_FRAMES, pad_data);
        // Puts Cross and R1 into the pad's buttons before the real pad changes. A check that
        // looked at those instead of the real reading would end the replay by mistake.
        EXPECT_EQ(KhPs2ReadPad(pad), -1);
        c.real_pad();
        // The replayed frame is delivered whatever became of the real pad: the read gives -1 even
        // with the pad unplugged, and also in the very call in which Start ends the replay.
        EXPECT_EQ(KhPs2ReadPad(pad), -1) << c.what;
        EXPECT_EQ(pad->buttons, (unsigned int)(KHPAD_CROSS | KHPAD_R1)) << c.what;
        EXPECT_EQ(KhPs2PadDemoEnd(), c.ends) << c.what;
        PadPlayOff();
        KhPs2ClosePad(pad);
    }
}
