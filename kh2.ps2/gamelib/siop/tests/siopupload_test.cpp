// The sound module's uploads, disc errors, stereo start, and the cases where
// a stream's start or step cannot go on as asked: a missing buffer, a file
// gone, a slot restarted while it asks, two play-once host files.
#include "gamelib/siop/tests/siopgame.h"

enum { BUFFER = 0x4000, HALF_BLOCKS = BUFFER / 2 / VAG_BLOCK };
enum { MUSIC_ROW = 70, VOICE_ROW = 77, SHORT_VOICE_ROW = 78 };
// An id's row is the id plus 70. OTHER_MUSIC is row 72, which StreamFiles leaves out, so PutDisc's
// small file of 24 blocks plays for it.
enum { MUSIC = 0, OTHER_MUSIC = 2, VOICE = 7, SHORT_VOICE = 8 };
// 1,792 blocks are three and a half halves and 1,331 a little over two and a half, so both need
// reads after the first fill; 90 fit into it.
enum { MUSIC_BLOCKS = HALF_BLOCKS * 7 / 2, VOICE_BLOCKS = HALF_BLOCKS * 13 / 5, SHORT_VOICE_BLOCKS = 90 };

static std::map<int, SOUNDBYTES> StreamFiles(void)
{
    return {{MUSIC_ROW, SoundVagTagged(MUSIC_ROW, MUSIC_BLOCKS, VAG_END_FLAGS, 44100)},
            {VOICE_ROW, SoundVagTagged(VOICE_ROW, VOICE_BLOCKS, VAG_END_FLAGS, 44100)},
            {SHORT_VOICE_ROW, SoundVagTagged(SHORT_VOICE_ROW, SHORT_VOICE_BLOCKS, VAG_END_FLAGS, 44100)}};
}

static void StartGame(HOSTSIFCLIENT *client, const std::map<int, SOUNDBYTES> &files = StreamFiles(),
                      const std::set<int> &missing = {})
{
    StartModule(client);
    PutDisc(files, missing);
    StartStreaming(client, BUFFER);
}

// Pitch register of a voice: 0x1000 plays at 48,000 Hz, and 0 holds the voice where it is.
static unsigned int Pitch(int voice) { return sceSdGetParam(SdVoiceSelector(SD_PITCH, voice)); }

// A slot counts as playing only while its Status is set, whatever step iStatus shows.
static bool Playing(int slot) { return siop::StreamBuffer[slot].Status && siop::StreamBuffer[slot].iStatus == siop::STEP_PLAYING; }

// Must stay the same formula as in PutDisc, since the tests compare sound memory with this file.
// Row 0 has 10 blocks: 48 + 11 * 16 = 224 bytes with the silent one.
static SOUNDBYTES ResidentFile(int row)
{
    return SoundVagTagged(row, 10 + row % 5 * 7, VAG_END_FLAGS, siop::ADPCM_FileNames[row].Pitch);
}

// The game's upload sequence: command 6, then polls while word 26 is set;
// answers word 22.
static int Upload(GAMESIDE *game, int k, std::vector<int> *transfer_flags = nullptr)
{
    STATUS status = game->Tick({{6, {4096 + k, k}}});
    // Word 22 is taken from the reply to command 6 itself, because the polls below replace the
    // status.
    int result = status[22];
    // An upload that is refused leaves word 26 at 0 in the first reply, so the loop does not run
    // and transfer_flags stays empty.
    for (int tick = 0; status[26] && tick < 60; tick++) {
        if (transfer_flags)
            transfer_flags->push_back(status[26]);
        status = game->Tick();
    }
    EXPECT_EQ(status[26], 0) << "upload " << k << " ended";
    return result;
}

TEST(Uploads, PackResidentsUpwardsUntouchedAndFreeTheirBuffers)
{
    InFreshProcess([] {
        HOSTSIFCLIENT client;
        StartGame(&client, StreamFiles(), {2});
        GAMESIDE game(&client);
        // The address at which the next resident is expected, starting from the one StartStreaming
        // gives with command 14.
        unsigned int address = RESIDENTS_FROM;
        for (int k = 0; k < 6; k++) {
            std::vector<int> word26;
            int result = Upload(&game, k, &word26);
            // The address is not moved on for the missing file, so resident 3 must follow directly
            // behind resident 1.
            if (k == 2) {
                EXPECT_EQ(result, 2) << "the missing file";
                EXPECT_TRUE(word26.empty());
                continue;
            }
            EXPECT_EQ(result, 0);
            EXPECT_GT(word26.size(), 2u) << "word 26 held through the read";
            EXPECT_EQ(siop::ADPCM_SpotFX[k].SPUAddress, address);
            // The data without the 48-byte header, flags included, must lie in sound memory as it
            // is in the file.
            SOUNDBYTES data = SoundVagData(ResidentFile(k));
            SOUNDBYTES in_memory(data.size());
            IopSdReadMemory(address, in_memory.data(), in_memory.size());
            EXPECT_EQ(in_memory, data) << "resident " << k << ", flags untouched";
            // Moves on by the whole file's size although the header is not uploaded. Resident 0
            // takes 176 bytes of data, but the next begins 224 bytes on, at 0x3ACF0.
            address += ResidentFile(k).size();
            EXPECT_EQ(game.last[27], (int)address) << "48 bytes stay free behind each";
            EXPECT_EQ(siop::SPOT_IOPAddress, 0u) << "its buffer freed after its transfer";
        }
        EXPECT_EQ(siop::GetFXSPUAddress(4097), (unsigned int)RESIDENTS_FROM + ResidentFile(0).size());
        // The upload of resident 3 did succeed and ADPCM_SpotFX[3] holds its address; the lookup
        // by id still answers 0xFFFFFFFF for it.
        EXPECT_EQ(siop::GetFXSPUAddress(4099), 0xFFFFFFFFu) << "past the gap the missing file left";
        EXPECT_EQ(Upload(&game, 999), 1) << "past the table";
        // Plays from the uploaded addresses.
        IopSdRecord(1);
        game.Tick({{0, {4096, 9, 0x3FFF, 0x3FFF, 0x1000, 0}}, {0, {4097, 30, 0x3FFF, 0x3FFF, 0x1000, 0}}});
        for (int tick = 0; tick < 10; tick++)
            game.Tick();
        // The file's size in blocks counts three for the header and one silent block: 224 / 16 - 4
        // = 10 for row 0. The answer 1 stands for one complete pass.
        EXPECT_EQ(ExpectInOrder(BlocksOf(9), 0, ResidentFile(0).size() / VAG_BLOCK - 4), 1);
        EXPECT_EQ(BlocksOf(9).front().address, (unsigned int)RESIDENTS_FROM);
        EXPECT_EQ(ExpectInOrder(BlocksOf(30), 1, ResidentFile(1).size() / VAG_BLOCK - 4), 1);
        IopSdRecord(0);
    });
}

// A stream asks; before the game's echo comes, an upload starts its read.
// The step waits for the upload's read and transfer, then runs. Uploads
// stop what plays on voice 0, so the music plays on another.
TEST(Mends, TheGoWaitsForTheReaderAndTheTransferEngine)
{
    InFreshProcess([] {
        HOSTSIFCLIENT client;
        StartGame(&client);
        IopSdRecord(1);
        GAMESIDE game(&client);
        game.Tick({Start(MUSIC, 4, 1, 2, 1)});
        ASSERT_TRUE(game.TickUntil([&] { return Playing(1); }));
        game.mode = ECHO_NEVER;
        // Without an echo the request of slot 1 stays pending, which leaves the reader free for
        // the upload.
        ASSERT_TRUE(game.TickUntil([&] { return siop::IOPRequestLoad == 1; }));
        game.Tick({{6, {4096 + 4, 0}}});
        EXPECT_EQ(siop::cd_stage, 1) << "the upload's read started";
        // From here the game allows the step while the upload's read is still running, so the
        // module alone has to hold it back.
        game.mode = ECHO_AT_ONCE;
        int waited = 0;
        ASSERT_TRUE(game.TickUntil([&] {
            // LoadFromEE keeps the echoed slot number, 1, on every tick that the step has to wait.
            waited += siop::LoadFromEE == 1;
            // The first fill and the key-on read were steps one and two, so a count above 2 means
            // that the waiting step has run.
            return siop::MyCounter > 2;
        }));
        EXPECT_GT(waited, 1) << "the echo kept until the upload was done";
        EXPECT_EQ(game.last[26], 0);
        // 150 ticks play about 3,900 blocks, a little over two passes. A step lost or run over the
        // upload would break the order.
        for (int tick = 0; tick < 150; tick++)
            game.Tick();
        EXPECT_GE(ExpectInOrder(BlocksOf(4), MUSIC_ROW, MUSIC_BLOCKS), 1);
        EXPECT_GT(game.steps, 6) << "streaming went on";
        IopSdRecord(0);
    });
}

TEST(DiscErrors, TheTrayHoldsTheStreamsAndLeavesResidentsAlone)
{
    InFreshProcess([] {
        HOSTSIFCLIENT client;
        StartGame(&client);
        IopSdRecord(1);
        GAMESIDE game(&client);
        // Done before the music starts, since an upload would stop what plays on voice 0.
        Upload(&game, 0);
        game.Tick({Start(MUSIC, 0)});
        ASSERT_TRUE(game.TickUntil([&] { return Playing(0); }));
        game.Tick({{0, {4096, 10, 0x3FFF, 0x3FFF, 0x0800, 0}}});
        // Waits for a moment without a read or a step, so that the tray opens on an idle drive;
        // the next test opens it during a read.
        ASSERT_TRUE(game.TickUntil([&] { return siop::CD_IDLE && !siop::SYSTEMWAIT && !siop::StreamBusy; }));
        ConsoleCapture console;
        IopCdSetTrayOpen(1);
        game.Tick();
        EXPECT_EQ(console.Text(), "Tray opened? Kicked PS2?...\n");
        // The stream is held by a pitch of 0, which stops the voice without losing its place in
        // the buffer.
        EXPECT_EQ(Pitch(0), 0u);
        EXPECT_EQ(Pitch(10), 0x800u) << "the resident keeps its pitch";
        for (int tick = 0; tick < 60; tick++) {
            game.Tick();
            ASSERT_EQ(siop::cd_stage, 0) << "no read while the drive is not ready";
        }
        IopCdSetTrayOpen(0);
        game.Tick();
        game.Tick();
        EXPECT_EQ(console.Text(), "Tray opened? Kicked PS2?...\nCD playing resumed...\n");
        EXPECT_EQ(Pitch(0), 3763u);
        for (int tick = 0; tick < 150; tick++)
            game.Tick();
        // A voice that had run on during the 60 ticks would have played old halves again and
        // failed the order check.
        EXPECT_GE(ExpectInOrder(BlocksOf(0), MUSIC_ROW, MUSIC_BLOCKS), 1) << "held, not skipped";
        IopSdRecord(0);
    });
}

// The tray opens while a read has pieces to go: its next piece is refused,
// the streams are held, and the read goes on once the tray is closed.
TEST(DiscErrors, TheTrayOpenedDuringAReadHoldsTheStreamsAndTheReadGoesOnAfterwards)
{
    InFreshProcess([] {
        HOSTSIFCLIENT client;
        StartGame(&client);
        IopSdRecord(1);
        GAMESIDE game(&client);
        game.Tick({Start(MUSIC, 0)});
        ASSERT_TRUE(game.TickUntil([&] { return Playing(0); }));
        // cd_datalen above cd_readlen means that data is left after the piece in flight, so there
        // is a next piece to refuse.
        ASSERT_TRUE(game.TickUntil([&] { return siop::cd_stage == 2 && siop::cd_datalen > siop::cd_readlen; }));
        ConsoleCapture console;
        IopCdSetTrayOpen(1);
        game.Tick();
        game.Tick();
        EXPECT_EQ(console.Text(), "****** WARNING, WARNING!!...sceCdRead Error! ******\nTray opened? Kicked PS2?...\n");
        EXPECT_EQ(Pitch(0), 0u);
        for (int tick = 0; tick < 30; tick++)
            game.Tick();
        // The read is neither finished nor dropped while the tray is open: its stage stays at 2
        // for the remaining pieces.
        EXPECT_EQ(siop::cd_stage, 2) << "the read kept";
        IopCdSetTrayOpen(0);
        game.Tick();
        EXPECT_EQ(Pitch(0), 3763u);
        for (int tick = 0; tick < 150; tick++)
            game.Tick();
        // The whole text is compared, so the read error must be printed once and not again on each
        // tick with the tray open.
        EXPECT_EQ(console.Text(), "****** WARNING, WARNING!!...sceCdRead Error! ******\nTray opened? Kicked PS2?...\n"
                                  "CD playing resumed...\n");
        EXPECT_GE(ExpectInOrder(BlocksOf(0), MUSIC_ROW, MUSIC_BLOCKS), 1);
        EXPECT_GT(game.steps, 6);
        IopSdRecord(0);
    });
}

TEST(DiscErrors, RefusedSeeksAndReadsAreIssuedAgainAndStreamingGoesOn)
{
    InFreshProcess([] {
        HOSTSIFCLIENT client;
        StartGame(&client);
        IopSdRecord(1);
        GAMESIDE game(&client);
        game.Tick({Start(MUSIC, 0)});
        ASSERT_TRUE(game.TickUntil([&] { return Playing(0); }));
        ConsoleCapture console;
        // Sets the code that the error query answers, which the refused seek prints below.
        IopCdSetError(49);
        // A go's seek refused, then a piece of the same read.
        game.before_tick = [] {
            // Runs between the call and the tick. With the echo for slot 0 in and its request
            // pending, the coming tick starts the step, so the refusal meets that step's seek.
            if (siop::LoadFromEE == 0 && siop::IOPRequestLoad == 0)
                IopCdRefuseNext();
        };
        // Stage 1 is reached only when the seek has been issued again and accepted.
        ASSERT_TRUE(game.TickUntil([&] { return siop::cd_stage == 1; }));
        // The hook has to go, or it would refuse the seek of later steps as well.
        game.before_tick = nullptr;
        ASSERT_TRUE(game.TickUntil([&] { return siop::cd_stage == 2; }));
        IopCdRefuseNext();
        for (int tick = 0; tick < 200; tick++)
            game.Tick();
        // The refused seek asks for the error code and prints its text; the refused piece prints
        // just the warning.
        EXPECT_EQ(console.Text(), "cd seeking..error? 0\n"
                                  "hello..cderror=49\n"
                                  "errornumber 49...Cover opened during playback\n"
                                  "****** WARNING, WARNING!!...sceCdRead Error! ******\n");
        EXPECT_GE(ExpectInOrder(BlocksOf(0), MUSIC_ROW, MUSIC_BLOCKS), 1);
        EXPECT_GT(game.steps, 8);
        IopSdRecord(0);
    });
}

TEST(DiscErrors, EachErrorCodeHasItsText)
{
    InFreshProcess([] {
        struct {
            int code;
            const char *text;
        } cases[] = {{-1, "sceCdGetError() function issue failed\n"},
                     {0, "No error\n"},
                     {1, "Abort command received\n"},
                     {19, "Processing command\n"},
                     {20, "Not appropriate for disc in drive\n"},
                     {48, "Problem occured during read\n"},
                     {49, "Cover opened during playback\n"},
                     {50, "Outermost track reached during playback\n"},
                     {2, "unknown error\n"}};
        for (const auto &c : cases) {
            // A new capture for each code, so one text is not compared together with those before
            // it.
            ConsoleCapture console;
            siop::translate_cderror(c.code);
            EXPECT_EQ(console.Text(), "errornumber " + std::to_string(c.code) + "..." + c.text);
        }
        ConsoleCapture console;
        // Makes the query itself fail, which is reported as -1 and kept in Jcderror.
        IopCdFailErrorQuery(1);
        siop::CheckCDStatus();
        EXPECT_EQ(console.Text(), "hello..cderror=-1\nerrornumber -1...sceCdGetError() function issue failed\n");
        EXPECT_EQ(siop::Jcderror, -1);
    });
}

TEST(StereoStart, AnArmedPairStartsTogetherOnceBothSlotsPlay)
{
    InFreshProcess([] {
        HOSTSIFCLIENT client;
        StartGame(&client);
        GAMESIDE game(&client);
        // Both streams start with pitch 0, so their voices stand still once keyed on. Command 17
        // names the two voices and the pitch that sets them going.
        STATUS status = game.Tick({Start(MUSIC, 2, 0), Start(OTHER_MUSIC, 3, 0), {17, {2, 3, 0x1000}}});
        int armed_while_one_played = 0;
        for (int tick = 0; tick < 120 && !(Playing(0) && Playing(1)); tick++) {
            EXPECT_EQ(status[28], 1);
            // Steps run one at a time, so one slot is playing before the other; the pair must stay
            // armed and still in between.
            armed_while_one_played += Playing(0) || Playing(1);
            EXPECT_EQ(Pitch(2), 0u);
            status = game.Tick();
        }
        ASSERT_TRUE(Playing(0) && Playing(1));
        EXPECT_GT(armed_while_one_played, 0);
        // This tick starts the pair, and the reply of the next call is the first to show word 28
        // cleared.
        game.Tick();
        EXPECT_EQ(game.Tick()[28], 0) << "started at the next tick";
        EXPECT_EQ(Pitch(2), 0x1000u);
        EXPECT_EQ(Pitch(3), 0x1000u);
        EXPECT_EQ(siop::SPU_PausePitch[3], 0x1000);
    });
}

// voice is the one the new stream plays on; old_voice_sounds tells whether voice 0 is still above
// silence after the batch.
typedef struct RESTART {
    const char *name;
    std::vector<COMMAND> commands;
    int voice;
    bool old_voice_sounds;
} RESTART;
class Restart : public testing::TestWithParam<RESTART> {};

// The old stream's request is pending and echoed in the batch that restarts
// its slot; the new stream starts from its own file's first block.
TEST_P(Restart, CancelsTheSlotsPendingRequestAtOnce)
{
    InFreshProcess([] {
        const RESTART &c = GetParam();
        HOSTSIFCLIENT client;
        StartGame(&client);
        GAMESIDE game(&client);
        game.Tick({Start(MUSIC, 0)});
        ASSERT_TRUE(game.TickUntil([&] { return Playing(0); }));
        game.mode = ECHO_NEVER;
        ASSERT_TRUE(game.TickUntil([&] { return game.last[24] == 0; }));
        // Tick puts command 9 behind the given commands, so the old request's echo arrives after
        // the restart in the same batch. It must not start a step for the old stream.
        game.mode = ECHO_AT_ONCE;
        // Recording begins here, so the music played before the restart is not in the trace.
        IopSdRecord(1);
        game.Tick(c.commands);
        EXPECT_EQ(sceSdGetParam(SdVoiceSelector(SD_ENVELOPE_LEVEL, 0)) != 0, c.old_voice_sounds);
        ASSERT_TRUE(game.TickUntil([&] { return (game.last[1] & 1) == 0; }));
        std::vector<TAGGED> played = BlocksOf(c.voice);
        ASSERT_FALSE(played.empty());
        EXPECT_EQ(played.front().tag, SHORT_VOICE_ROW);
        EXPECT_EQ(ExpectInOrder(played, SHORT_VOICE_ROW, SHORT_VOICE_BLOCKS), 1);
        IopSdRecord(0);
    });
}

// In the first case the old stream is stopped and voice 0 used again. In the second the new start
// names slot 0 but plays on voice 5, so voice 0 is not cut off in that tick.
INSTANTIATE_TEST_SUITE_P(Mends, Restart,
                         testing::Values(RESTART{"StoppedAndStartedInOneBatch", {{5, {64}}, Start(SHORT_VOICE, 0)}, 0, false},
                                         RESTART{"NamedTakeOver", {Start(SHORT_VOICE, 5, 1, 2, 0)}, 5, true}),
                         ByName());

// step is the value of iStatus at which the running step is interrupted.
typedef struct RESTARTINSTEP {
    const char *name;
    int step;
} RESTARTINSTEP;
class RestartInStep : public testing::TestWithParam<RESTARTINSTEP> {};

// A voice line replaced on its voice while its step still reads: the new one
// takes the same slot, and the old step's end leaves it to the new start.
TEST_P(RestartInStep, TheNewStreamPlaysItsOwnFile)
{
    InFreshProcess([] {
        HOSTSIFCLIENT client;
        StartGame(&client);
        GAMESIDE game(&client);
        game.Tick({Start(VOICE, 3)});
        const siop::STREAMDATA &s = siop::StreamBuffer[0];
        // All three are needed: a step is running, it is the wanted one, and its read is under
        // way.
        ASSERT_TRUE(game.TickUntil([&] { return siop::StreamBusy && s.iStatus == GetParam().step && siop::cd_stage; }));
        IopSdRecord(1);
        game.Tick({Start(SHORT_VOICE, 3)});
        // The tick count keeps a clear bit in the first replies from being taken for the end of
        // the new stream.
        ASSERT_TRUE(game.TickUntil([&] { return game.ticks > 10 && (game.last[1] & 1) == 0; }));
        std::vector<TAGGED> played = BlocksOf(3);
        ASSERT_FALSE(played.empty());
        EXPECT_EQ(played.front().tag, SHORT_VOICE_ROW);
        // Data from the old read would show up as blocks with the tag 77 or as a break in the
        // index.
        EXPECT_EQ(ExpectInOrder(played, SHORT_VOICE_ROW, SHORT_VOICE_BLOCKS), 1);
        IopSdRecord(0);
    });
}

INSTANTIATE_TEST_SUITE_P(Restart, RestartInStep,
                         testing::Values(RESTARTINSTEP{"DuringTheFirstFill", siop::STEP_START},
                                         RESTARTINSTEP{"DuringTheKeyOnRead", siop::STEP_KEY_ON}),
                         ByName());

// before is sent one tick ahead of start. exhaust_memory takes all the module's memory between the
// two.
typedef struct NOBUFFER {
    const char *name;
    std::vector<COMMAND> before, start;
    bool exhaust_memory;
} NOBUFFER;
class NoBuffer : public testing::TestWithParam<NOBUFFER> {};

// The slot is freed with the message and nothing is read; other streams go on.
TEST_P(NoBuffer, AStartWithoutABufferFailsLikeAMissingFile)
{
    InFreshProcess([] {
        const NOBUFFER &c = GetParam();
        HOSTSIFCLIENT client;
        StartGame(&client);
        GAMESIDE game(&client);
        game.Tick(c.before);
        std::vector<void *> taken;
        // Large blocks first, then small ones to fill what is left, until an allocation fails.
        // Where exhaust_memory is false the inner loop ends at once.
        for (int size : {65536, 16})
            while (c.exhaust_memory)
                if (void *block = AllocSysMemory(IOP_ALLOC_FIRST, size, nullptr))
                    taken.push_back(block);
                else
                    break;
        ConsoleCapture console;
        game.Tick(c.start);
        // The state is read one tick after the failed start, when a read begun by mistake would
        // show.
        STATUS status = game.Tick();
        EXPECT_EQ(console.Text(), "file not found\n");
        for (int slot = 0; slot < 5; slot++)
            EXPECT_EQ(siop::StreamBuffer[slot].Status, 0) << "slot " << slot;
        EXPECT_EQ(status[26], 0);
        EXPECT_EQ(siop::cd_stage, 0) << "nothing read";
        EXPECT_EQ(siop::SYSTEMWAIT, 0);
        // The memory is given back before the next start, which must work in all the cases.
        for (void *block : taken)
            FreeSysMemory(block);
        game.Tick({Start(MUSIC, 1, 1, 2, 1)});
        EXPECT_TRUE(game.TickUntil([&] { return Playing(1); })) << "the next start goes on";
    });
}

// Command 16 allows a fifth stream while buffers were given to slots 0 to 3, so slot 4 has none.
// Command 15 takes slot 0's buffer away. The upload needs a buffer from memory that is used up.
INSTANTIATE_TEST_SUITE_P(Mends, NoBuffer,
                         testing::Values(NOBUFFER{"NeverGiven", {{16, {5}}}, {Start(MUSIC, 0, 1, 2, 4)}, false},
                                         NOBUFFER{"FreedByCommand15", {{15, {0}}}, {Start(MUSIC, 0, 1, 2, 0)}, false},
                                         NOBUFFER{"UploadBufferNotAllocated", {}, {{6, {4096, 0}}}, true}),
                         ByName());

TEST(Mends, TwoPlayOnceHostStreamsEachReadTheirOwnFile)
{
    InFreshProcess([] {
        HOSTSIFCLIENT client;
        StartModule(&client);
        SoundWriteFile(HostPath("voice1.vag"), SoundVagTagged(VOICE_ROW, VOICE_BLOCKS, VAG_END_FLAGS, 44100));
        // As long as the first file but with another tag: both streams need further reads at about
        // the same time, and a block read from the wrong file shows by its tag.
        SoundWriteFile(HostPath("voice2.vag"), SoundVagTagged(SHORT_VOICE_ROW, VOICE_BLOCKS, VAG_END_FLAGS, 44100));
        // The names are changed before StartStreaming, so the start-up commands already see the
        // host files.
        siop::ADPCM_FileNames[VOICE_ROW].Filename = "host0:voice1.vag";
        siop::ADPCM_FileNames[SHORT_VOICE_ROW].Filename = "host0:voice2.vag";
        PutDisc();
        StartStreaming(&client, BUFFER);
        IopSdRecord(1);
        GAMESIDE game(&client);
        game.Tick({Start(VOICE, 0), Start(SHORT_VOICE, 1)});
        // Bits 0 and 1 of word 1 belong to slots 0 and 1, and both must be clear. The tick count
        // keeps the first replies from ending the wait.
        ASSERT_TRUE(game.TickUntil([&] { return game.ticks > 5 && (game.last[1] & 3) == 0; }));
        EXPECT_EQ(ExpectInOrder(BlocksOf(0), VOICE_ROW, VOICE_BLOCKS), 1);
        EXPECT_EQ(ExpectInOrder(BlocksOf(1), SHORT_VOICE_ROW, VOICE_BLOCKS), 1);
        IopSdRecord(0);
    });
}

TEST(Decisions, APlayOnceHostFileThatCannotBeReopenedStopsItsStream)
{
    InFreshProcess([] {
        HOSTSIFCLIENT client;
        StartModule(&client);
        SoundWriteFile(HostPath("gone.vag"), SoundVagTagged(VOICE_ROW, VOICE_BLOCKS, VAG_END_FLAGS, 44100));
        siop::ADPCM_FileNames[VOICE_ROW].Filename = "host0:gone.vag";
        PutDisc(StreamFiles());
        StartStreaming(&client, BUFFER);
        // Removed after the start-up commands, so the file was there for them and is gone when the
        // stream wants to open it.
        fs::remove(HostPath("gone.vag"));
        GAMESIDE game(&client);
        ConsoleCapture console;
        game.Tick({Start(VOICE, 6)});
        // The start itself is accepted; the failure comes with the step, so the message is waited
        // for over a few ticks.
        ASSERT_TRUE(game.TickUntil([&] { return console.Text().find("file not found\n") != std::string::npos; }, 20));
        EXPECT_EQ(siop::StreamBuffer[0].Status, 0);
        EXPECT_EQ(siop::StreamBusy, 0);
        EXPECT_EQ(siop::SYSTEMWAIT, 0) << "the start hold released";
        EXPECT_EQ(siop::cd_stage, 0) << "no read with an invalid handle";
        // The music comes from the disc and gets slot 0, the one the failed stream has given back.
        game.Tick({Start(MUSIC, 1)});
        EXPECT_TRUE(game.TickUntil([&] { return Playing(0); })) << "streaming goes on";
    });
}

// For a person to listen to: a tune streamed in halves with effects played
// over it; kept beside the build, not compared.
TEST(Listening, AStreamedTuneWithResidentPlaysIsWrittenToAWav)
{
    InFreshProcess([] {
        // Six notes of 44,100 / 4 samples, a quarter of a second each, make 1.5 seconds that loop
        // about three times in the 300 ticks.
        std::vector<short> tune;
        for (double hertz : {262.0, 330.0, 392.0, 523.0, 392.0, 330.0})
            for (short sample : SoundTone(hertz, 44100, 44100 / 4, 6000))
                tune.push_back(sample);
        HOSTSIFCLIENT client;
        StartGame(&client, {{MUSIC_ROW, SoundVagFromPcm(tune, VAG_NO_FLAGS, 44100)},
                            {0, SoundVagFromPcm(SoundTone(880, 11025, 11025 / 8, 8000), VAG_END_FLAGS, 11025)}});
        GAMESIDE game(&client);
        Upload(&game, 0);
        ASSERT_TRUE(IopSdWriteWav(SIOP_STREAM_WAV));
        game.Tick({Start(MUSIC, 2)});
        // The effect is played at ticks 20, 60, 100 and so on up to 260, seven times over the
        // tune.
        for (int tick = 0; tick < 300; tick++)
            game.Tick(tick % 40 == 20 ? std::vector<COMMAND>{{0, {4096, 9, 0x2000, 0x2000, 0x1000, 0}}} : std::vector<COMMAND>{});
        ASSERT_TRUE(IopSdWriteWav(nullptr));
        // 300 ticks are five seconds. At 48,000 frames a second and 4 bytes a frame, four seconds
        // are 768,000 bytes, which leaves a second of margin.
        EXPECT_GT(fs::file_size(SIOP_STREAM_WAV), 4u * 48000 * 4);
    });
}
