// The sound module's stream thread through its protocol: the tick, the load
// handshake played by the game's side tick by tick, the disc reader, the
// double-buffered streams and the uploads, checked through the status block,
// the sound processor's block trace and sound memory. Each test runs in a
// fresh process.
#include "gamelib/siop/tests/siopgame.h"

// An ADPCM block is 16 bytes, so a half of 0x2000 bytes holds 512 blocks. The block counts below
// are measured in such halves.
enum { BUFFER = 0x4000, HALF = BUFFER / 2, HALF_BLOCKS = HALF / VAG_BLOCK };
enum { MUSIC_ROW = 70, SHORT_MUSIC_ROW = 71, VOICE_ROW = 77, SHORT_VOICE_ROW = 78 };
// Command 1 takes these ids, while the disc folder is filled by row. Here a row is its id plus 70,
// so id 7 reads row 77 and its blocks carry the tag 77.
enum { MUSIC = 0, SHORT_MUSIC = 1, VOICE = 7, SHORT_VOICE = 8 };
// 512 * 7 / 2 gives 1,792 blocks, three and a half halves, so the wrap to the file's start falls
// inside a half and not on its edge.
enum { MUSIC_BLOCKS = HALF_BLOCKS * 7 / 2, SHORT_MUSIC_BLOCKS = 100 };
// 512 * 13 / 5 rounds down to 1,331 blocks: two halves take 1,024 and the other 307 end inside a
// third. The 90 blocks end inside the first half.
enum { VOICE_BLOCKS = HALF_BLOCKS * 13 / 5, SHORT_VOICE_BLOCKS = 90 };

// The stream files of these tests: music several halves long and shorter
// than a read, voice longer and shorter than a half.
static std::map<int, SOUNDBYTES> StreamFiles(void)
{
    // The row doubles as the tag, so a block found in the trace tells which file it was read from.
    // A silent block follows the counted ones in the file.
    return {{MUSIC_ROW, SoundVagTagged(MUSIC_ROW, MUSIC_BLOCKS, VAG_END_FLAGS, 44100)},
            {SHORT_MUSIC_ROW, SoundVagTagged(SHORT_MUSIC_ROW, SHORT_MUSIC_BLOCKS, VAG_END_FLAGS, 44100)},
            {VOICE_ROW, SoundVagTagged(VOICE_ROW, VOICE_BLOCKS, VAG_END_FLAGS, 44100)},
            {SHORT_VOICE_ROW, SoundVagTagged(SHORT_VOICE_ROW, SHORT_VOICE_BLOCKS, VAG_END_FLAGS, 44100)}};
}

// The module loaded, the disc in place and streaming started.
static void StartGame(HOSTSIFCLIENT *client, const std::map<int, SOUNDBYTES> &files = StreamFiles(),
                      const std::set<int> &missing = {})
{
    // StartModule comes first because it binds the client that StartStreaming calls through, and
    // the files are on the disc before the start-up commands run.
    StartModule(client);
    PutDisc(files, missing);
    StartStreaming(client, BUFFER);
}

// Reads one block back from sound memory. The second byte of a block holds its loop flags; the
// first holds shift and filter.
static unsigned char FlagsAt(unsigned int address)
{
    unsigned char block[VAG_BLOCK] = {};
    IopSdReadMemory(address, block, sizeof block);
    return block[1];
}

// Reads the voice's pitch register, in which 0x1000 stands for 48,000 samples a second.
static unsigned int Pitch(int voice) { return sceSdGetParam(SdVoiceSelector(SD_PITCH, voice)); }

TEST(StreamThread, TicksAtSixtyHertzFromOneTimerWhateverTheCommandTwelves)
{
    // The expected counts are totals kept in the module's globals, so they hold only in a process
    // where nothing has ticked before.
    InFreshProcess([] {
        HOSTSIFCLIENT client;
        StartGame(&client);
        IopAdvanceTime(1000000);
        EXPECT_EQ(siop::TickCount, 60);
        // StartStreaming has already sent one command 12. If either of these set up a further
        // timer, the next second would add more than 60 ticks.
        Call(&client, {{12, {}}, {12, {}}});
        IopAdvanceTime(1000000);
        EXPECT_EQ(siop::TickCount, 120) << "still one timer";
    });
}

// The timer call that is made to fail, and the console line expected for it.
typedef struct TIMERFAILURE {
    const char *name;
    int call;
    const char *message;
} TIMERFAILURE;
class TimerFailure : public testing::TestWithParam<TIMERFAILURE> {};

TEST_P(TimerFailure, IsReportedAndLeavesNoTicksUntilALaterCommandTwelveSetsTheTimerUp)
{
    InFreshProcess([] {
        const TIMERFAILURE &c = GetParam();
        HOSTSIFCLIENT client;
        // StartGame would not do here: its StartStreaming sends a command 12 before the failure is
        // armed.
        StartModule(&client);
        PutDisc();
        IopFailTimerCall(c.call, 1);
        ConsoleCapture console;
        Call(&client, {{12, {}}});
        EXPECT_NE(console.Text().find(c.message), std::string::npos);
        IopAdvanceTime(500000);
        // A running timer would have given 30 ticks in this half second.
        EXPECT_EQ(siop::TickCount, 0);
        IopFailTimerCall(c.call, 0);
        Call(&client, {{12, {}}});
        IopAdvanceTime(1000000);
        // Exactly 60 means that the retry set up a whole timer and that the failed try left none
        // counting beside it.
        EXPECT_EQ(siop::TickCount, 60);
    });
}

INSTANTIATE_TEST_SUITE_P(StreamThread, TimerFailure,
                         testing::Values(TIMERFAILURE{"Alloc", IOP_TIMER_ALLOC, "Can NOT allocate hard timer ...\n"},
                                         TIMERFAILURE{"Handler", IOP_TIMER_HANDLER, "Can NOT set timeup timer handler ...\n"},
                                         TIMERFAILURE{"Setup", IOP_TIMER_SETUP, "Can NOT setup hard timer ...\n"},
                                         TIMERFAILURE{"Start", IOP_TIMER_START, "Can NOT start hard timer ...\n"}),
                         ByName());

// From command 1 to command 5: every step after its echo, the file's blocks
// in order across halves and wraps, the flags the steps write, the key state.
TEST(LoopingStream, PlaysTheFileInOrderAcrossHalvesAndWrapsUntilStopped)
{
    InFreshProcess([] {
        HOSTSIFCLIENT client;
        StartGame(&client);
        // Recording starts before the stream does, since ExpectInOrder begins at index 0 and would
        // report a trace that joins later.
        IopSdRecord(1);
        GAMESIDE game(&client);
        STATUS status = game.Tick({Start(MUSIC, 0)});
        // Requested and reserved until the key-on, which comes after the first fill.
        ASSERT_TRUE(game.TickUntil([&] { return game.last[24] == 0; }));
        // A voice has two bits in the status block, voice 0 the top two of word 29: 2 while
        // reserved, 1 while it sounds, 0 when free.
        EXPECT_EQ(KeyState(game.last, 0), 2);
        ASSERT_TRUE(game.TickUntil([&] { return siop::StreamBuffer[0].iStatus == siop::STEP_KEY_ON; }));
        EXPECT_EQ(KeyState(game.Tick(), 0), 2) << "the first fill's transfer lands";
        const unsigned int buffer = SLOT_BUFFERS_FROM, last = buffer + BUFFER - VAG_BLOCK;
        // In the flag byte 4 marks the loop start, 1 the loop end and 2 the repeat. So 6 on the
        // first block and 3 on the last make the voice run round the whole buffer.
        EXPECT_EQ(FlagsAt(buffer), 6);
        EXPECT_EQ(FlagsAt(buffer + VAG_BLOCK), 2);
        EXPECT_EQ(FlagsAt(buffer + HALF), 0) << "the first fill marks only the buffer's ends";
        EXPECT_EQ(FlagsAt(last), 3);
        ASSERT_TRUE(game.TickUntil([&] { return siop::StreamBuffer[0].iStatus == siop::STEP_PLAYING; }));
        EXPECT_EQ(KeyState(game.Tick(), 0), 1);
        // 44,100 * 4,096 / 48,000 is 3,763.2, cut to 3,763.
        EXPECT_EQ(Pitch(0), 3763u) << "44,100 Hz from a requested pitch of 1";
        // Four passes of the file: 3.5 halves each.
        for (int tick = 0; tick < 4 * MUSIC_BLOCKS * 28 * 60 / 44100 + 30; tick++)
            game.Tick();
        // Both halves have been refilled several times by now. The refills must keep the marks at
        // the buffer's ends and leave no end flag at the inner edge, where it would send the voice
        // back after one half.
        EXPECT_EQ(FlagsAt(buffer), 6);
        EXPECT_EQ(FlagsAt(buffer + VAG_BLOCK), 2);
        EXPECT_EQ(FlagsAt(buffer + HALF - VAG_BLOCK), 2);
        EXPECT_EQ(FlagsAt(buffer + HALF), 2);
        EXPECT_EQ(FlagsAt(buffer + HALF + VAG_BLOCK), 2);
        EXPECT_EQ(FlagsAt(last), 3);
        // The loop above runs 273 + 30 = 303 ticks, about 7,950 blocks or a little over four
        // passes; three wraps leave room for the start.
        EXPECT_GE(ExpectInOrder(BlocksOf(0), MUSIC_ROW, MUSIC_BLOCKS), 3);
        EXPECT_EQ(game.steps_without_echo, 0);
        EXPECT_EQ(game.steps_while_busy, 0);
        // A half lasts 512 * 28 / 44,100 seconds, about 19.5 ticks, so some fifteen refills fit
        // into the run.
        EXPECT_GT(game.steps, 8);
        // The reply belongs to the call that carries the stop, so slot 0's bit in word 1 must be
        // clear before the stream thread ticks again.
        status = game.Tick({{5, {0}}});
        EXPECT_EQ(status[1] & 1, 0);
        // Starting the recording afresh drops the blocks played before the stop; with them in the
        // trace the check for an empty one could not hold.
        IopSdRecord(1);
        for (int tick = 0; tick < 30; tick++)
            game.Tick();
        EXPECT_TRUE(BlocksOf(0).empty()) << "keyed off";
        EXPECT_EQ(siop::StreamBusy, 0);
        IopSdRecord(0);
    });
}

TEST(LoopingStream, AFileShorterThanAReadWrapsWithinItAndKeepsItsPositionInsideTheFile)
{
    InFreshProcess([] {
        HOSTSIFCLIENT client;
        StartGame(&client);
        IopSdRecord(1);
        GAMESIDE game(&client);
        game.Tick({Start(SHORT_MUSIC, 0)});
        // The data is 101 blocks with the silent one, 1,616 bytes, so a half of 8,192 bytes takes
        // in five whole passes and part of a sixth.
        for (int tick = 0; tick < 200; tick++) {
            game.Tick();
            const siop::STREAMDATA &s = siop::StreamBuffer[0];
            // A position below 48 would send the VAG header to the voice as sound.
            ASSERT_GE(s.FileSeek, 48u);
            // Strictly below: a read that ends at the file's end must already have moved the
            // position back to 48.
            ASSERT_LT(s.FileSeek, s.FileSize);
            ASSERT_EQ(s.FileSeek + s.FileRemainder, s.FileSize);
        }
        EXPECT_GE(ExpectInOrder(BlocksOf(0), SHORT_MUSIC_ROW, SHORT_MUSIC_BLOCKS), 20);
        IopSdRecord(0);
    });
}

TEST(LoopingStream, AReadEndingExactlyAtTheFilesEndMovesTheNextToTheSampleData)
{
    InFreshProcess([] {
        HOSTSIFCLIENT client;
        // Data of three halves with the silent block: the key-on read takes exactly the remainder.
        SOUNDBYTES music = SoundVagTagged(MUSIC_ROW, HALF_BLOCKS * 3 - 1, VAG_END_FLAGS, 44100);
        StartGame(&client, {{MUSIC_ROW, music}});
        IopSdRecord(1);
        GAMESIDE game(&client);
        game.Tick({Start(MUSIC, 0)});
        ASSERT_TRUE(game.TickUntil([&] { return siop::StreamBuffer[0].iStatus == siop::STEP_PLAYING; }));
        // The first fill takes 16,384 bytes and the key-on read 8,192, together the 24,576 bytes
        // of data. The position would be 24,624, the file's size, and goes to 48 instead.
        EXPECT_EQ(siop::StreamBuffer[0].FileSeek, 48u);
        EXPECT_EQ(siop::StreamBuffer[0].FileRemainder, music.size() - 48);
        for (int tick = 0; tick < 200; tick++)
            game.Tick();
        EXPECT_GE(ExpectInOrder(BlocksOf(0), MUSIC_ROW, HALF_BLOCKS * 3 - 1), 2);
        IopSdRecord(0);
    });
}

// marked_in_first_fill is set where the file's last block already lies in the first fill, so that
// no later step has to bring it.
typedef struct PLAYONCE {
    const char *name;
    int id, row, blocks;
    bool marked_in_first_fill;
} PLAYONCE;
class PlayOnceStream : public testing::TestWithParam<PLAYONCE> {};

TEST_P(PlayOnceStream, EndsOnItsEndFlagsAndFreesItsSlot)
{
    InFreshProcess([] {
        const PLAYONCE &c = GetParam();
        HOSTSIFCLIENT client;
        StartGame(&client);
        IopSdRecord(1);
        GAMESIDE game(&client);
        game.Tick({Start(c.id, 3)});
        ASSERT_TRUE(game.TickUntil([&] { return siop::StreamBuffer[0].iStatus == siop::STEP_PLAYING; }));
        // A reference and not a copy, so the condition below sees the slot as it stands at that
        // tick.
        const siop::STREAMDATA &s = siop::StreamBuffer[0];
        if (c.marked_in_first_fill) {
            EXPECT_EQ(s.PlayingHalf, 3) << "the whole file sent with the first fill";
            EXPECT_EQ(s.LoopInfo, 2);
        }
        int requests_after_end = 0;
        ASSERT_TRUE(game.TickUntil([&] {
            // Counts the ticks on which slot 0 still asks for a load although PlayingHalf, at 3,
            // says that its last data is sent.
            requests_after_end += s.PlayingHalf == 3 && siop::IOPRequestLoad == 0;
            return (game.last[1] & 1) == 0;
        })) << "freed once the voice has stopped";
        EXPECT_EQ(requests_after_end, 0) << "nothing asked for after the last data";
        std::vector<TAGGED> played = BlocksOf(3);
        // ExpectInOrder counts a wrap as soon as the last block is reached, so one complete pass
        // answers 1, not 0.
        EXPECT_EQ(ExpectInOrder(played, c.row, c.blocks), 1);
        ASSERT_FALSE(played.empty());
        // The silent block would show here as UNTAGGED, so the voice must stop before it.
        EXPECT_EQ(played.back().index, c.blocks - 1) << "stopped at the file's last block";
        EXPECT_EQ(KeyState(game.Tick(), 3), 0);
        IopSdRecord(0);
    });
}

INSTANTIATE_TEST_SUITE_P(Voice, PlayOnceStream,
                         testing::Values(PLAYONCE{"LongerThanAHalf", VOICE, VOICE_ROW, VOICE_BLOCKS, false},
                                         PLAYONCE{"ShorterThanAHalf", SHORT_VOICE, SHORT_VOICE_ROW, SHORT_VOICE_BLOCKS, true}),
                         ByName());

TEST(PlayOnceStream, AVoiceKeyedOffByCommandFourIsFreedOnceSilent)
{
    InFreshProcess([] {
        HOSTSIFCLIENT client;
        StartGame(&client);
        GAMESIDE game(&client);
        game.Tick({Start(VOICE, 5)});
        ASSERT_TRUE(game.TickUntil([&] { return siop::StreamBuffer[0].iStatus == siop::STEP_PLAYING; }));
        game.Tick({{4, {5}}});
        // Left alone, the voice would play for 1,331 * 28 / 44,100 seconds, about 50 ticks. A
        // limit of 20 shows that the key-off freed the slot and not the file's end.
        ASSERT_TRUE(game.TickUntil([&] { return (game.last[1] & 1) == 0; }, 20));
    });
}

// A pitch of 1 and a loop of 2 ask for the table's values. Other pitches go to the voice as given;
// loop 0 asks for looping and 1 for a single play.
typedef struct STARTCASE {
    const char *name;
    int id, pitch, loop;
    bool loops;
    int voice_pitch;
} STARTCASE;
class StreamStart : public testing::TestWithParam<STARTCASE> {};

TEST_P(StreamStart, TakesTheTablesLoopModeAndRateWhenAskedTo)
{
    InFreshProcess([] {
        const STARTCASE &c = GetParam();
        HOSTSIFCLIENT client;
        StartGame(&client);
        GAMESIDE game(&client);
        game.Tick({Start(c.id, 2, c.pitch, c.loop)});
        ASSERT_TRUE(game.TickUntil([&] { return siop::StreamBuffer[0].iStatus == siop::STEP_PLAYING; }));
        // LoopInfo is 0 for a looping stream and not 0 for one that plays once.
        EXPECT_EQ(siop::StreamBuffer[0].LoopInfo == 0, c.loops);
        EXPECT_EQ(Pitch(2), (unsigned int)c.voice_pitch);
    });
}

INSTANTIATE_TEST_SUITE_P(LoopModeAndPitch, StreamStart,
                         testing::Values(STARTCASE{"MusicAtTheTablesRate", MUSIC, 1, 2, true, 3763}, STARTCASE{"VoiceAtTheTablesRate", VOICE, 1, 2, false, 3763},
                                         STARTCASE{"MusicAtAGivenPitch", MUSIC, 1000, 2, true, 1000}, STARTCASE{"VoiceAskedToLoop", VOICE, 1000, 0, true, 1000},
                                         STARTCASE{"MusicAskedToPlayOnce", MUSIC, 0x800, 1, false, 0x800}),
                         ByName());

typedef struct ECHOCASE {
    const char *name;
    int mode;
    bool starts;
} ECHOCASE;
class Echo : public testing::TestWithParam<ECHOCASE> {};

TEST_P(Echo, AStepWaitsForTheEchoOfItsOwnSlot)
{
    InFreshProcess([] {
        const ECHOCASE &c = GetParam();
        HOSTSIFCLIENT client;
        StartGame(&client);
        GAMESIDE game(&client, c.mode);
        // With two streams waiting, ECHO_WRONG_SLOT turns a request for slot 0 into an echo of 1,
        // a slot that is in use and waits as well.
        game.Tick({Start(MUSIC, 0), Start(VOICE, 1)});
        ASSERT_TRUE(game.TickUntil([&] { return siop::IOPRequestLoad >= 0; }));
        // Which slot asks first is taken from the module and not assumed; 1 - first below is then
        // the other one.
        int first = siop::IOPRequestLoad;
        for (int tick = 0; tick < 60; tick++)
            game.Tick();
        EXPECT_EQ(game.steps_without_echo, 0);
        if (c.starts) {
            EXPECT_EQ(siop::StreamBuffer[0].iStatus, siop::STEP_PLAYING);
            EXPECT_EQ(siop::StreamBuffer[1].iStatus, siop::STEP_PLAYING);
            return;
        }
        EXPECT_EQ(game.steps, 0);
        EXPECT_EQ(game.last[24], first) << "the first request stays";
        // The slot number can serve as the voice number here, as the streams on voices 0 and 1
        // took slots 0 and 1.
        EXPECT_EQ(KeyState(game.last, first), 2);
        EXPECT_EQ(siop::StreamBuffer[1 - first].iStatus, siop::STEP_START) << "no other slot served meanwhile";
    });
}

// ECHO_LATE answers with the request seen three calls earlier, so its steps start later but still
// on the right slot.
INSTANTIATE_TEST_SUITE_P(Handshake, Echo,
                         testing::Values(ECHOCASE{"Never", ECHO_NEVER, false}, ECHOCASE{"WrongSlot", ECHO_WRONG_SLOT, false},
                                         ECHOCASE{"Late", ECHO_LATE, true}),
                         ByName());

TEST(Handshake, StoppingAStreamWhoseRequestIsPendingCancelsItOnTheNextTick)
{
    InFreshProcess([] {
        HOSTSIFCLIENT client;
        StartGame(&client);
        GAMESIDE game(&client, ECHO_NEVER);
        game.Tick({Start(MUSIC, 4)});
        ASSERT_TRUE(game.TickUntil([&] { return game.last[24] == 0; }));
        EXPECT_EQ(KeyState(game.last, 4), 2);
        // This call's tick carries out the cancelling, so the reply to look at is the one of the
        // following call.
        game.Tick({{5, {4}}});
        STATUS status = game.Tick();
        EXPECT_EQ(status[24], -1);
        EXPECT_EQ(KeyState(status, 4), 0);
        EXPECT_EQ(siop::SYSTEMWAIT, 0) << "the start hold released";
        game.mode = ECHO_AT_ONCE;
        game.Tick({Start(VOICE, 6)});
        // The new start gets slot 0 again, which shows that the cancelled request left the slot
        // usable.
        ASSERT_TRUE(game.TickUntil([&] { return siop::StreamBuffer[0].iStatus == siop::STEP_PLAYING; }));
    });
}

// Two streams at once: one step at a time, and word 0 shows the stage of the
// slot being read while it reads.
TEST(Handshake, OneStepRunsAtATimeAndWordZeroFollowsTheRead)
{
    InFreshProcess([] {
        HOSTSIFCLIENT client;
        StartGame(&client);
        GAMESIDE game(&client);
        // Id 2 belongs to row 72, which StreamFiles does not replace, so it gets PutDisc's small
        // file of 10 + 2 * 7 = 24 blocks.
        game.Tick({Start(MUSIC, 0), Start(MUSIC + 2, 1)});
        std::set<int> word0;
        for (int tick = 0; tick < 240; tick++) {
            STATUS status = game.Tick();
            word0.insert(status[0]);
            if (status[0]) {
                EXPECT_EQ(status[23], 1) << "a read runs only for a step";
            }
        }
        // Word 0 gives each slot two bits for its stage: 1 and 2 for slot 0, 4 and 8 for slot 1. A
        // sum such as 5 would mean two reads at once.
        EXPECT_EQ(word0, std::set<int>({0, 1, 2, 1 << 2, 2 << 2}));
        EXPECT_EQ(game.steps_while_busy, 0);
        EXPECT_GE(game.steps, 10);
    });
}

// One read traced piece by piece: the pieces in flight after each tick, the
// data delivered and the tick its completion ran in.
typedef struct PIECE {
    // bounced is 1 when the piece goes through the reader's own buffer and 0 when it is read
    // straight to its destination.
    unsigned int length;
    int bounced;
    bool operator==(const PIECE &) const = default;
} PIECE;
// 48 + 4,000 * 16 = 64,048 bytes. The file is made with VAG_NO_FLAGS and has no silent block after
// the counted ones.
enum { READ_FILE_BLOCKS = 4000, READ_FILE_SIZE = VAG_HEADER + READ_FILE_BLOCKS * VAG_BLOCK };
typedef struct READCASE {
    std::string name;
    int source;
    unsigned int from, length;
    std::vector<PIECE> pieces;
} READCASE;
class DiscReader : public testing::TestWithParam<READCASE> {};

// The completion callback is a plain function, so it passes the tick on through these two. Both
// start at 0 in the test's fresh process, and completed_at stays 0 until the read ends.
static int completed_at, ticks_run;
static void RecordCompletion(int) { completed_at = ticks_run; }

TEST_P(DiscReader, ReadsWholeSectorsDirectAndBouncesPartialOnesOnePiecePerTick)
{
    InFreshProcess([] {
        const READCASE &c = GetParam();
        SOUNDBYTES file = SoundVagTagged(MUSIC_ROW, READ_FILE_BLOCKS, VAG_NO_FLAGS, 44100);
        HOSTSIFCLIENT client;
        StartModule(&client);
        SoundWriteFile(HostPath("music.vag"), file);
        if (c.source == 0)
            siop::ADPCM_FileNames[MUSIC_ROW].Filename = "host0:music.vag";
        PutDisc({{MUSIC_ROW, file}});
        StartStreaming(&client, BUFFER);
        // Slot 5 is none of the four started streams, so its Source can be set by hand and the
        // reader driven without a stream.
        siop::StreamBuffer[5].Source = c.source;
        // The 16 bytes past the read keep the value 0xEE unless a piece writes too far.
        std::vector<unsigned char> into(c.length + 16, 0xEE);
        int start = (int)siop::ADPCM_FileInfo[MUSIC_ROW].lsn;
        unsigned int destination = (unsigned int)(unsigned long)into.data();
        ASSERT_EQ(siop::_CdStreamStart(start, c.from, destination, file.size(), c.length, 5, RecordCompletion), 1);
        EXPECT_EQ(siop::_CdStreamStart(start, 0, destination, 0, 0, 5, RecordCompletion), 0) << "one read at a time";
        std::vector<PIECE> pieces;
        for (ticks_run = 1; ticks_run < 10 && !completed_at; ticks_run++) {
            IopAdvanceTimerExpiries(1);
            // Stage 2 means that a piece is in flight. After the last one the stage has left 2, so
            // the completing tick adds no entry.
            if (siop::cd_stage == 2)
                pieces.push_back({siop::cd_readlen, siop::cd_localcopy});
        }
        EXPECT_EQ(pieces, c.pieces);
        EXPECT_EQ(completed_at, (int)c.pieces.size() + 1) << "a tick per piece after the start";
        SOUNDBYTES expected;
        for (unsigned int at = c.from, n = 0; n < c.length; n++, at++) {
            // Builds the expected bytes with the reader's wrap: after the file's last byte it goes
            // on at byte 48, behind the header.
            if (at == file.size())
                at = VAG_HEADER;
            expected.push_back(file[at]);
        }
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), into.begin()));
        EXPECT_EQ(into[c.length], 0xEE) << "nothing past the read";
        EXPECT_EQ(siop::CD_IDLE, 1);
    });
}

static std::vector<READCASE> ReadCases(void)
{
    std::vector<READCASE> cases;
    for (int source : {1, 0}) {
        std::string from = source ? "Disc" : "Host";
        // From 48 to the sector's end are 2,000 bytes; of the 25,520 left, twelve whole sectors
        // take 24,576 and the tail is 944.
        cases.push_back({from + "HeadSectorsAndTail", source, 48, 27520, {{2000, 1}, {12 * 2048, 0}, {944, 1}}});
        cases.push_back({from + "InsideOneSector", source, 100, 500, {{500, 1}}});
        cases.push_back({from + "WholeSectors", source, 4096, 4096, {{4096, 0}}});
        cases.push_back({from + "FromASectorsStartToAPartialEnd", source, 2048, 100, {{100, 1}}});
        // 100 bytes reach the file's end, and the other 200 come from byte 48 on. Neither part
        // fills a sector, so both are bounced.
        cases.push_back({from + "PastTheEndOnFromTheSampleData", source, READ_FILE_SIZE - 100, 300, {{100, 1}, {200, 1}}});
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Pieces, DiscReader, testing::ValuesIn(ReadCases()), ByName());

TEST(DiscReaderEvents, AnEventWhileIdleOnlyMarksTheDriveIdle)
{
    InFreshProcess([] {
        HOSTSIFCLIENT client;
        StartGame(&client);
        // Sets up by hand a drive marked busy with an event waiting, while no read is under way.
        siop::CD_IDLE = 0;
        siop::CD_EVENT_OCCURED = 1;
        IopAdvanceTimerExpiries(1);
        EXPECT_EQ(siop::CD_IDLE, 1);
        EXPECT_EQ(siop::CD_EVENT_OCCURED, 0);
        EXPECT_EQ(siop::cd_stage, 0);
    });
}
