// The sound client against the real sound module, loaded in process from a
// disc folder of tagged sound files, with the game on the stepped clock to
// which the IOP is coupled. The transport's log shows what the client sent
// and what came back; the sound processor's block trace shows what played.
// Client and module keep their state for the process, so each test runs in a
// fresh one.
#include "gamelib/siop/tests/siopgame.h"
#include "gamelib/sound/tests/soundtest.h"

#include "host/hostclock.h"

// HALF_BLOCKS is how many sound blocks one half of a 0xD700-byte stream buffer holds, which is the
// amount one refill brings in. MUSIC_BLOCKS is longer than a whole buffer, so the music cannot
// play through without refills.
enum { MUSIC_ROW = 70, MUSIC_BLOCKS = 4300, HALF_BLOCKS = 0xD700 / 2 / VAG_BLOCK };

// The disc in place, the game on the stepped clock and the module loaded.
static void LoadModule(const std::map<int, SOUNDBYTES> &files = {}, const std::set<int> &missing = {})
{
    // The clocks are chosen before the module is loaded. Later waits are counted in V-blanks, so
    // step counts in the tests depend on this setting.
    HostClockUse(HOST_CLOCK_STEPPED);
    HostClockSetVideoStandard(HOST_VIDEO_NTSC);
    IopClockUse(IOP_CLOCK_GAME);
    PutDisc(files, missing);
    fs::create_directories(HostPath("disc/SYS"));
    // The content is a mere word, as the module's code already runs in this process, where the
    // tests read its state through siop.
    std::ofstream(HostPath("disc/SYS/STREAM.IRX")) << "module";
    // A failed ASSERT leaves this helper only, not the test that called it, so the first failure
    // reported is the one to look at.
    ASSERT_EQ(HostFileSetDiscRoot(HostPath("disc").c_str()), 1);
    ASSERT_GT(sceSifLoadModule("cdrom0:\\SYS\\STREAM.IRX;1", 0, nullptr), 0);
}

// The game's start-up, as far as sound goes.
static void StartSound(void)
{
    // init_adpcm sends its own batch, so the flush after it must find nothing queued. Tests that
    // start logging after this call see none of the start-up traffic.
    ASSERT_EQ(init_adpcm(), 0);
    ASSERT_EQ(FlushIOPCommand(HOST_SIF_WAIT), SOUND_FLUSH_EMPTY);
}

// One update step: the sound update, then the frame's wait for the V-blank.
static void UpdateStep(void)
{
    // The update comes before the wait, which gives the call it sends a frame to finish. Without a
    // call hold the reply is then in place for the next step.
    SoundUpdate();
    HostClockWaitVBlank();
}

// Reads a row's file back through the shared table's name for it, so expectations come from the
// disc and not from a second list. A file that cannot be opened gives an empty result.
static SOUNDBYTES DiscBytes(int row)
{
    std::ifstream file(DiscFile(ADPCM_FileNames[row].Filename), std::ios::binary);
    return SOUNDBYTES(std::istreambuf_iterator<char>(file), {});
}

// The size of the whole file, header included. The upload tests advance the sound memory address
// by this amount.
static unsigned int DiscSize(int row) { return (unsigned int)DiscBytes(row).size(); }

// Splits a batch into its commands. For {2, 3, 2, 5, 100, 10, 0} it reads code 3 with two
// arguments at word 1, then code 10 with none at word 5.
static std::vector<COMMAND> Commands(const WORDS &words)
{
    std::vector<COMMAND> commands;
    size_t at = 1;
    // Word 0 sets how many commands are read, so the zero words after the last one are not taken
    // for commands. The bound covers a command's two leading words, so the batch must hold the
    // arguments its counts announce.
    for (int command = 0; command < words[0] && at + 1 < words.size(); command++) {
        COMMAND c = {words[at], {}};
        for (int arg = 0; arg < words[at + 1]; arg++)
            c.args.push_back(words[at + 2 + arg]);
        at += 2 + words[at + 1];
        commands.push_back(c);
    }
    return commands;
}

// Gives a block of the full 128 words whatever the reply's length: a shorter reply is filled up
// with zeros and a longer one is cut.
static STATUS ReplyWords(const HOSTSIFCALL &call)
{
    STATUS status(IOP_STATUS_WORDS, 0);
    memcpy(status.data(), call.reply.data(), std::min(call.reply.size(), status.size() * 4));
    return status;
}

TEST(SoundStartUp, TheStartUpBatchGoesInOneWaitingCallAndSetsUpTheModule)
{
    InFreshProcess([] {
        LoadModule();
        HostSifLogCalls(1);
        ASSERT_EQ(init_adpcm(), 0);
        std::vector<HOSTSIFCALL> log = HostSifCallLog();
        ASSERT_EQ(log.size(), 1u);
        EXPECT_EQ(log[0].mode, HOST_SIF_WAIT);
        EXPECT_EQ(log[0].function, 0u);
        ASSERT_EQ(log[0].request.size(), 2048u) << "the whole batch";
        // The four stream buffers lie end to end, 0xD700 bytes each: 0x5010, 0x12710, 0x1FE10 and
        // 0x2D510. The next address, 0x3AC10, is sent by command 14 as where the residents begin.
        WORDS expected = Batch({{7, {}},
                                {12, {}},
                                {13, {0, 0, 0x5010, 0, 0xD700}},
                                {13, {1, 1, 0x2710, 0, 0xD700}},
                                {13, {2, 1, 0xFE10, 0, 0xD700}},
                                {13, {3, 2, 0xD510, 0, 0xD700}},
                                {14, {3, 0xAC10}},
                                {16, {4}}});
        // The request carries all 1,024 words, so those after the last command have to be zero
        // too.
        expected.resize(IOP_BATCH_WORDS, 0);
        EXPECT_EQ(RequestWords(log[0].request), expected);
        EXPECT_EQ(ReplyWords(log[0]), STATUS(IOP_STATUS_WORDS, 0)) << "no command 9 yet";
        EXPECT_EQ(Queued(), WORDS{0});

        EXPECT_EQ(FlushIOPCommand(HOST_SIF_WAIT), SOUND_FLUSH_EMPTY);
        EXPECT_EQ(HostSifCallLog().size(), 1u) << "nothing more sent";
        for (int slot = 0; slot < 4; slot++) {
            EXPECT_EQ(siop::StreamBuffer[slot].AllocSPUAddress, 0x5010u + slot * 0xD700u) << slot;
            EXPECT_EQ(siop::StreamBuffer[slot].AllocSize, 0xD700u) << slot;
            EXPECT_NE(siop::StreamBuffer[slot].IOPAddress, 0u) << slot;
        }
        // The slot after the client's four stays without a buffer.
        EXPECT_EQ(siop::StreamBuffer[4].AllocSize, 0u);
        EXPECT_EQ(siop::StreamMemoryEnd, 0x3AC10u);
        EXPECT_EQ(siop::UserMaxStreams, 4);
    });
}

TEST(SoundStartUp, AFailedBindPrintsItsMessageAndHalts)
{
    InFreshProcess([] {
        LoadModule();
        // Makes one bind fail. The halt then arrives as an exception, which lets the test read the
        // message printed before it.
        HostSifFailBinds(1);
        ConsoleCapture console;
        EXPECT_THROW(init_adpcm(), HostHalted);
        EXPECT_EQ(console.Text(), "error: sceSifBindRpc \n");
    });
}

TEST(SoundStartUp, TheFirstPollEchoesNoRequestAndTheStatusIsZeroUntilItsReply)
{
    InFreshProcess([] {
        LoadModule();
        // SOUND_InitIOP is called alone, without the start-up batch, so that the first update's
        // call is the first one with a reply.
        EXPECT_EQ(SOUND_InitIOP(), 1);
        EXPECT_NE(gCd.server, 0u);
        HostSifLogCalls(1);
        // The update queues its poll before it decodes the status. The poll therefore echoes the
        // initial -1 as 0xFFFF, and only then does the all-zero block set the request to 0, which
        // the next poll echoes.
        SoundUpdate();
        std::vector<HOSTSIFCALL> log = HostSifCallLog();
        ASSERT_EQ(log.size(), 1u);
        EXPECT_EQ(log[0].mode, HOST_SIF_NOWAIT);
        // Eight bytes are four words: one command, code 9, one argument and the echo.
        EXPECT_EQ(RequestWords(log[0].request.substr(0, 8)), (WORDS{1, 9, 1, 0xFFFF}));
        EXPECT_EQ(SOUND_IOP_REQUEST_LOAD, 0) << "the block before any reply is all zeros";
        UpdateStep();
        EXPECT_EQ(RequestWords(HostSifCallLog()[1].request.substr(0, 8)), (WORDS{1, 9, 1, 0}))
            << "an echo that matches no request";
        EXPECT_EQ(SOUND_IOP_REQUEST_LOAD, -1) << "the first reply: no request";
    });
}

TEST(SoundUpload, EveryResidentIsUploadedUnderItsIndexAndPackedInSoundMemory)
{
    InFreshProcess([] {
        LoadModule();
        StartSound();
        HostSifLogCalls(1);
        ConsoleCapture console;
        TransferAllSpotFX();
        EXPECT_EQ(console.Text(), "Transfering resident SFX....\nEnd of transfer. Found 70 resident SFX\n");
        unsigned int address = 0x3AC10;
        // Residents are packed without gaps from 0x3AC10. The address grows by the whole file
        // size, while the bytes compared are the ones SoundVagData takes from the file.
        for (int index = 0; index < ADPCM_RESIDENT_ROWS; index++) {
            EXPECT_EQ(siop::ADPCM_SpotFX[index].ID, 4096u + index);
            EXPECT_EQ(siop::ADPCM_SpotFX[index].SPUAddress, address) << index;
            SOUNDBYTES data = SoundVagData(DiscBytes(index));
            SOUNDBYTES stored(data.size());
            IopSdReadMemory(address, stored.data(), (unsigned int)stored.size());
            EXPECT_EQ(stored, data) << index;
            address += DiscSize(index);
        }
        EXPECT_EQ(siop::StreamMemoryEnd, address);
        EXPECT_EQ(SOUND_SPU_ADDR, (int)address) << "the last poll's status";

        std::vector<int> uploads;
        std::vector<HOSTSIFCALL> log = HostSifCallLog();
        // Collects the index of each upload command, or -1 where the id is not 4096 plus that
        // index, so one list comparison checks ids, order and count.
        for (const HOSTSIFCALL &call : log) {
            EXPECT_EQ(call.mode, HOST_SIF_WAIT);
            for (const COMMAND &command : Commands(RequestWords(call.request)))
                if (command.code == 6)
                    uploads.push_back(command.args[0] - 4096 == command.args[1] ? command.args[1] : -1);
        }
        // One entry more than there are residents: the client also asks for index 70, id 4166, and
        // the answer to that ends its loop.
        std::vector<int> expected(ADPCM_RESIDENT_ROWS + 1);
        for (int index = 0; index <= ADPCM_RESIDENT_ROWS; index++)
            expected[index] = index;
        EXPECT_EQ(uploads, expected) << "ids from 4096 under their index, ending at the first the table lacks";
        // 71 uploads with at most 6 calls each allow 426 calls, so a client that polls far too
        // often fails.
        EXPECT_LE(log.size(), 71u * 6) << "a few polls per upload";
    });
}

TEST(SoundUpload, AMissingFileIsReportedAndTheUploadGoesOn)
{
    InFreshProcess([] {
        // Rows 3 and 40 are left off the disc. Their ids are printed in hexadecimal: 4096 + 3 is
        // 1003 and 4096 + 40 is 1028.
        LoadModule({}, {3, 40});
        StartSound();
        ConsoleCapture console;
        TransferAllSpotFX();
        EXPECT_EQ(console.Text(), "Transfering resident SFX....\nFile Not Found (id 1003)\nFile Not Found (id 1028)\n"
                                  "End of transfer. Found 68 resident SFX\n");
        EXPECT_EQ(siop::ADPCM_SpotFX[2].ID, 4098u);
        EXPECT_EQ(siop::ADPCM_SpotFX[41].ID, 4096u + 41);
        EXPECT_EQ(siop::ADPCM_SpotFX[69].ID, 4096u + 69);
        // A missing file takes no sound memory, so row 41 starts right where row 39 ends. The
        // other rows keep their own index.
        EXPECT_EQ(siop::ADPCM_SpotFX[41].SPUAddress, siop::ADPCM_SpotFX[39].SPUAddress + DiscSize(39));
    });
}

TEST(SoundFlush, AnswersBusyNothingQueuedOrTheWordsSent)
{
    InFreshProcess([] {
        LoadModule();
        StartSound();
        EXPECT_EQ(FlushIOPCommand(HOST_SIF_NOWAIT), SOUND_FLUSH_EMPTY);
        // The hold keeps a call unfinished for some frames, which is what makes the client see a
        // busy transport.
        HostSifSetCallHold(3);
        SOUND_SetChannelPitch(5, 100);
        SOUND_Pause();
        // The pitch command is four words and Pause two. Word 0, the command count, is not part of
        // the answer.
        EXPECT_EQ(FlushIOPCommand(HOST_SIF_NOWAIT), 6);
        EXPECT_EQ(Queued(), WORDS{0});
        SOUND_Resume();
        EXPECT_EQ(FlushIOPCommand(HOST_SIF_NOWAIT), SOUND_FLUSH_BUSY);
        EXPECT_EQ(Queued(), (WORDS{1, 11, 0})) << "kept for a later step";
        int steps = 0;
        // The limit of 20 ends the loop even if the transport stays busy. The flush that breaks
        // out of it has also sent the Resume.
        while (FlushIOPCommand(HOST_SIF_NOWAIT) == SOUND_FLUSH_BUSY && steps < 20) {
            HostClockWaitVBlank();
            steps++;
        }
        // The range leaves one step either way around the hold of 3.
        EXPECT_GE(steps, 2);
        EXPECT_LE(steps, 4);
        EXPECT_EQ(Queued(), WORDS{0});
    });
}

TEST(SoundFlush, ABusyStepKeepsItsPollAndTheNextIdleStepSendsEveryPollInOneBatch)
{
    InFreshProcess([] {
        LoadModule();
        StartSound();
        HostSifSetCallHold(4);
        HostSifLogCalls(1);
        unsigned int last_address = 0;
        // Runs until the second call is logged. The first goes out at once and the following steps
        // find it unfinished, so their commands pile up in the batch. At the end last_address is
        // the one queued in the step that sent the second call.
        for (int step = 0; step < 20 && HostSifCallLog().size() < 2; step++) {
            last_address = 0x50000 + step * 0x10;
            SOUND_SetSPUWriteAddress(last_address);
            UpdateStep();
        }
        std::vector<HOSTSIFCALL> log = HostSifCallLog();
        ASSERT_EQ(log.size(), 2u);
        std::vector<COMMAND> sent = Commands(RequestWords(log[1].request));
        ASSERT_GE(sent.size(), 4u) << "at least two steps' commands";
        // Each step queued its address first and SoundUpdate added the poll after it, so codes 14
        // and 9 must alternate through the batch.
        for (size_t at = 0; at < sent.size(); at += 2) {
            EXPECT_EQ(sent[at].code, 14);
            EXPECT_EQ(sent[at + 1].code, 9);
        }
        // Waits and decodes by hand, since another SoundUpdate would queue and send a further
        // poll.
        while (HostSifCheckStatRpc(&gCd))
            HostClockWaitVBlank();
        SOUND_CopyIOPBuffer();
        EXPECT_EQ(SOUND_SPU_ADDR, (int)last_address) << "the status of the batch's last poll";
    });
}

TEST(SoundFlush, ACallerBatchGoesOutWholeWithTheReplyInTheStatusBlock)
{
    InFreshProcess([] {
        LoadModule();
        StartSound();
        HostSifLogCalls(1);
        IOPCommandBatch batch = {};
        // The address goes before the poll, so the status already reports it: high word 1 and low
        // word 0x2345 come back as 0x12345 in status word 27.
        WORDS words = Batch({{14, {1, 0x2345}}, {9, {0xFFFF}}});
        std::copy(words.begin(), words.end(), batch);
        EXPECT_EQ(SOUND_SIFTransfer(0, batch, HOST_SIF_WAIT), sbuff2[0]);
        EXPECT_EQ(sbuff2[27], 0x12345);
        ASSERT_EQ(HostSifCallLog().size(), 1u);
        EXPECT_EQ(HostSifCallLog()[0].request.size(), sizeof batch);
        EXPECT_EQ(Queued(), WORDS{0}) << "the client's own batch untouched";
    });
}

// Every echo the client sent is the load request it had decoded when it
// queued the poll: with each reply in place by the next step, the request
// of the reply two calls back. Answers how many echoes named a slot.
static int EchoesOfSlots(const std::vector<HOSTSIFCALL> &log)
{
    int slots = 0;
    // Starts at 2 because the first two calls have no reply two calls back. The gap arises because
    // a step queues its poll before it decodes: the reply to call 0 is decoded in step 1 and
    // echoed by call 2.
    for (size_t at = 2; at < log.size(); at++) {
        int request = ReplyWords(log[at - 2])[24];
        for (const COMMAND &command : Commands(RequestWords(log[at].request)))
            if (command.code == 9) {
                // Command words are 16 bits, so a request of -1 is echoed as 0xFFFF. It is checked
                // like the others but not counted as a slot.
                EXPECT_EQ(command.args[0], request & 0xFFFF) << "call " << at;
                slots += request >= 0;
            }
    }
    return slots;
}

TEST(SoundEndToEnd, AMusicRowStreamsThroughRefillsPacedByTheEchoesAndStops)
{
    InFreshProcess([] {
        LoadModule({{MUSIC_ROW, SoundVagTagged(MUSIC_ROW, MUSIC_BLOCKS, VAG_END_FLAGS, 44100)}});
        StartSound();
        // Recording starts before the play, so the trace holds the music from its first block.
        IopSdRecord(1);
        HostSifLogCalls(1);
        // Pitch 4096 plays at 48,000 samples a second, so the file's 44,100 need 44100 / 48000 *
        // 4096, cut to 3763.
        PlaySfx(MUSIC_ROW, 0x3FFF, 0x3FFF, 3763);
        EXPECT_EQ(SChan, 5) << "the music moves the rotation on";
        // At about 60 steps a second this is some 4.3 seconds. The music's 4,300 blocks of 28
        // samples last about 2.7, which leaves time for it to start over.
        for (int step = 0; step < 260; step++)
            UpdateStep();
        EXPECT_EQ(HostSifCallLog().size(), 260u) << "one call per update step";
        EXPECT_TRUE(SOUND_STREAM_STATUS & 1);
        EXPECT_EQ(SOUND_STREAM_SPU_CHAN[0], 0);
        EXPECT_EQ(SOUND_STREAM_ID[0], 0);
        EXPECT_EQ(SOUND_SPUKeyStatus[0], SOUND_KEY_SOUNDING);
        int wraps = ExpectInOrder(BlocksOf(0), MUSIC_ROW, MUSIC_BLOCKS);
        EXPECT_GE(wraps, 1) << "played through to its start again";
        int echoed = EchoesOfSlots(HostSifCallLog());
        EXPECT_GE(echoed, MUSIC_BLOCKS / HALF_BLOCKS + 1) << "every load step waited for its echo";

        // The argument is below 64 and so names voice 0, not slot 0.
        SOUND_StopStream(0);
        // The voice is not free at once, as its envelope has to fall and the status must then
        // reach the client. The limit keeps a voice that never ends from hanging the test.
        for (int step = 0; step < 120 && SOUND_SPUKeyStatus[0] != SOUND_KEY_FREE; step++)
            UpdateStep();
        EXPECT_EQ(SOUND_SPUKeyStatus[0], SOUND_KEY_FREE) << "released";
        EXPECT_EQ(SOUND_STREAM_STATUS & 1, 0);
        // Counted only once the voice is free, so blocks played during the release do not count
        // against the silence check.
        size_t played = BlocksOf(0).size();
        for (int step = 0; step < 10; step++)
            UpdateStep();
        EXPECT_EQ(BlocksOf(0).size(), played) << "voice 0 silent";
    });
}

TEST(SoundEndToEnd, AResidentRowSoundsOnTheRotationsVoice)
{
    InFreshProcess([] {
        LoadModule();
        StartSound();
        TransferAllSpotFX();
        UpdateStep();
        // Set by hand so that the voice expected below does not depend on where the rotation
        // starts.
        SChan = 9;
        IopSdRecord(1);
        PlaySfx(12, 0x3FFF, 0x3FFF, 941);
        // Keyed on by the first call; its envelope shows in the second's
        // reply, which the third step decodes.
        for (int step = 0; step < 3; step++)
            UpdateStep();
        EXPECT_EQ(SOUND_SPUKeyStatus[9], SOUND_KEY_SOUNDING);
        // The next voice of the rotation has to stay free, which shows that the play took one
        // voice.
        EXPECT_EQ(SOUND_SPUKeyStatus[10], SOUND_KEY_FREE);
        std::vector<TAGGED> played = BlocksOf(9);
        // Stops the test here if nothing was recorded, since the lines below read the first entry.
        ASSERT_FALSE(played.empty());
        EXPECT_EQ(played[0].tag, 12);
        EXPECT_EQ(played[0].index, 0);
        EXPECT_EQ(played[0].address, siop::ADPCM_SpotFX[12].SPUAddress);
    });
}
