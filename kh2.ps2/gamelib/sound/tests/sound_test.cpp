// The sound client on its own: the words each operation queues, the guards,
// the room rule, the status decode, the free-voice search and the plays'
// rotation and distance fade.
#include "gamelib/sound/tests/soundtest.h"

#include "kh3d/khcamera.h"

#include <cstring>

// The cases share one table, each holding the exact words expected after a queued Pause. Several
// arguments are packed: attack 3 and release 16 become 3 + 16 * 256 = 0x1003, slot 0x80 and voice
// 5 become 0x8005, and the address 0x1FE10 is split into its high word 1 and low word 0xFE10.
TEST_F(SoundClient, EachQueuingOperationAppendsItsCodeCountAndArguments)
{
    struct {
        const char *name;
        std::function<void()> queue;
        WORDS command;
    } cases[] = {
        {"PlaySFX", [] { SOUND_PlaySFX(4100, 7, 0x3FFF, 0x2000, 941, 3, 16); }, {0, 6, 4100, 7, 0x3FFF, 0x2000, 941, 0x1003}},
        {"PlayStream", [] { SOUND_PlayStream(2, 0x80, 5, 100, 200, 1, 2, 1, 2); }, {1, 7, 2, 0x8005, 100, 200, 1, 2, 0x201}},
        {"SetChannelVolume", [] { SOUND_SetChannelVolume(47, 1, 2); }, {2, 3, 47, 1, 2}},
        {"SetChannelPitch", [] { SOUND_SetChannelPitch(3, 3763); }, {3, 2, 3, 3763}},
        {"StopSound", [] { SOUND_StopSound(9); }, {4, 1, 9}},
        {"StopStream by slot", [] { SOUND_StopStream(64 + 3); }, {5, 1, 67}},
        {"TransferSFX", [] { SOUND_TransferSFX(4165, 69); }, {6, 2, 4165, 69}},
        {"InitSPU", [] { SOUND_InitSPU(); }, {7, 0}},
        {"GetStatus", [] { SOUND_GetStatus(0xFFFF); }, {9, 1, 0xFFFF}},
        {"Pause", [] { SOUND_Pause(); }, {10, 0}},
        {"Resume", [] { SOUND_Resume(); }, {11, 0}},
        {"InitStreamData", [] { SOUND_InitStreamData(); }, {12, 0}},
        {"AllocateStreamBuffer", [] { SOUND_AllocateStreamBuffer(2, 0x1FE10, 0xD700); }, {13, 5, 2, 1, 0xFE10, 0, 0xD700}},
        {"SetSPUWriteAddress", [] { SOUND_SetSPUWriteAddress(0x3AC10); }, {14, 2, 3, 0xAC10}},
        {"CloseStreamBuffer", [] { SOUND_CloseStreamBuffer(1); }, {15, 1, 1}},
        {"SetMaxStreamLimit", [] { SOUND_SetMaxStreamLimit(4); }, {16, 1, 4}},
        {"CheckAndStartStereo", [] { SOUND_CheckAndStartStereo(0, 1, 3763); }, {17, 3, 0, 1, 3763}},
        {"CancelCheckStereo", [] { SOUND_CancelCheckStereo(); }, {18, 0}},
        {"EnableEffects", [] { SOUND_EnableEffects(1, 4, 0x1000, 0x2000, 5, 6); }, {19, 6, 1, 4, 0x1000, 0x2000, 5, 6}},
        {"DisableEffects", [] { SOUND_DisableEffects(1); }, {20, 1, 1}},
        {"SetEffectMasterVolume", [] { SOUND_SetEffectMasterVolume(0, 7, 8); }, {21, 3, 0, 7, 8}},
        {"AllChannelEffectsOn", [] { SOUND_AllChannelEffectsOn(1); }, {22, 1, 1}},
        {"AllChannelEffectsOff", [] { SOUND_AllChannelEffectsOff(0); }, {23, 1, 0}},
        {"SetChannelEffectOn", [] { SOUND_SetChannelEffectOn(30); }, {24, 1, 30}},
        {"SetChannelEffectOff", [] { SOUND_SetChannelEffectOff(31); }, {25, 1, 31}},
    };
    for (const auto &c : cases) {
        // Called by hand because the framework runs it once per test, not per case. The count of 2
        // expected below holds only if the batch is empty here.
        SetUp();
        SOUND_Pause(); // a command already queued stays in front
        c.queue();
        // Word 0 counts both commands, and 10, 0 is the Pause with no arguments. An operation that
        // overwrote the front, or left the count alone, would show up here.
        WORDS expected = {2, 10, 0};
        expected.insert(expected.end(), c.command.begin(), c.command.end());
        EXPECT_EQ(Queued(), expected) << c.name;
    }
}

// Both sides of each limit are tried, so a guard that is off by one fails. Voices run from 0 to
// 47.
TEST_F(SoundClient, VoiceGuardsQueueNothingForAVoicePastTheLast)
{
    struct {
        const char *name;
        std::function<int(int)> queue;
        // StopStream has its own pair because its argument is a voice below 64 or 64 plus a slot.
        // For it -1 is refused and 0 accepted.
        int refused, accepted;
    } cases[] = {
        {"PlaySFX", [](int v) { return SOUND_PlaySFX(4096, v, 1, 1, 941, 0, 16); }, 48, 47},
        {"PlayStream", [](int v) { return SOUND_PlayStream(0, 0x80, v, 1, 1, 1, 2, 0, 16); }, 48, 47},
        {"SetChannelVolume", [](int v) { return SOUND_SetChannelVolume(v, 1, 1); }, 48, 47},
        {"SetChannelPitch", [](int v) { return SOUND_SetChannelPitch(v, 1); }, 48, 47},
        {"StopSound", [](int v) { return SOUND_StopSound(v); }, 48, 47},
        {"StopStream", [](int n) { return SOUND_StopStream(n); }, -1, 0},
    };
    for (const auto &c : cases) {
        SetUp();
        // The refused call goes first, so the count of 1 at the end also proves that it left
        // nothing behind in the batch.
        EXPECT_EQ(c.queue(c.refused), -1) << c.name;
        EXPECT_EQ(Queued(), WORDS{0}) << c.name;
        EXPECT_EQ(c.queue(c.accepted), 0) << c.name;
        EXPECT_EQ(senddata[0], 1) << c.name;
    }
}

TEST_F(SoundClient, TheBatchRefusesACommandThatWouldReachItsLastWord)
{
    // 340 commands of one argument: 1,020 words after word 0.
    for (int command = 0; command < 340; command++)
        SOUND_StopSound(command % 48);
    // A command takes two words, code and argument count, plus its arguments: 340 * 3 = 1020. The
    // sums below depend on this exact fill.
    ASSERT_EQ(IOP_Cnt, 1020);
    WORDS full = Queued();
    ConsoleCapture console;
    SOUND_SetChannelPitch(1, 2);
    EXPECT_EQ(console.Text(), "*** Function:SetIOPCommand - IOP Buffer full ***\n");
    EXPECT_EQ(Queued(), full) << "1020 + 2 + 3 is not below 1024";
    // The rule is words in use + 2 + arguments < 1024. Pause gives 1020 + 2 + 0 = 1022 and fits,
    // while the Resume after it would give 1024 and is refused.
    SOUND_Pause();
    EXPECT_EQ(IOP_Cnt, 1022) << "a command without arguments still fits";
    EXPECT_EQ(senddata[0], 341);
    SOUND_Resume();
    EXPECT_EQ(IOP_Cnt, 1022) << "the last word is never used";
}

TEST_F(SoundClient, AnArgumentCountOutsideTheStagingAreaIsRefused)
{
    SOUND_Pause();
    WORDS before = Queued();
    // None of these counts would be caught by the room rule alone. With 2 words in use, -3 gives 2
    // + 2 - 3 = 1 and 1000 gives 1004, both below 1024, so the count needs its own check against 0
    // and 256.
    for (short count : {(short)-1, (short)-3, (short)257, (short)1000}) {
        ConsoleCapture console;
        SetIOPCommand(14, count);
        EXPECT_EQ(console.Text(), "*** Function:SetIOPCommand - IOP Buffer full ***\n") << count;
        EXPECT_EQ(Queued(), before) << count;
    }
    // Each staged word holds its own index, so the last word copied can be told from its
    // neighbours.
    for (int arg = 0; arg < IOP_COMMAND_ARGS; arg++)
        IOPCommandData[arg] = (unsigned short)arg;
    SetIOPCommand(14, IOP_COMMAND_ARGS);
    // The sum is the Pause's two words, the new command's code and count, and its 256 arguments.
    // The index below adds word 0 to that and stops at argument 255.
    EXPECT_EQ(IOP_Cnt, 2 + 2 + 256) << "the whole staging area";
    EXPECT_EQ(senddata[1 + 2 + 2 + 255], 255);
}

TEST(SoundStatus, EveryGlobalStartsAtZeroButTheLoadRequest)
{
    // Other tests in this program write these globals, so their initial values can be seen only in
    // a process where nothing has run yet.
    InFreshProcess([] {
        EXPECT_EQ(SOUND_IOP_REQUEST_LOAD, -1);
        int zero[] = {SOUND_STREAM_CD_ACCESS, SOUND_STREAM_STATUS, SOUND_SFX_TRANSFER_END, SOUND_CD_STATUS,
                      SOUND_SFX_TRANSFER_STATUS, SOUND_SPU_ADDR, SOUND_STEREO_READY_FLAG};
        for (int value : zero)
            EXPECT_EQ(value, 0);
        // The five values are joined with OR, so the result is zero only if all of them are.
        for (int slot = 0; slot < SOUND_STREAMS; slot++)
            EXPECT_EQ(SOUND_STREAM_SPU_CHAN[slot] | SOUND_STREAM_ID[slot] | SOUND_STREAM_SPU_ADDR[slot] |
                          SOUND_STREAM_PLAY_HALF[slot] | SOUND_STREAM_ENV[slot],
                      0);
        for (int voice = 0; voice < SOUND_VOICES; voice++)
            EXPECT_EQ(SOUND_SPUKeyStatus[voice], 0);
        EXPECT_EQ(SChan, 4);
        // This is the packed envelope word that a play queues last: attack 0 and release 16 give
        // 16 * 256 = 0x1000.
        EXPECT_EQ(Attack + Release * 256, 0x1000);
        EXPECT_EQ(soundstartfade, 2.0f);
        EXPECT_EQ(soundendfade, 15.0f);
    });
}

TEST(SoundStatus, TheDecodeCopiesTheWordsTheClientReadsAndUnpacksTheKeyStates)
{
    // Each word gets a different value, so a global read from the wrong index fails. Words 24 and
    // 29 to 31 are then replaced, as the load request and the key states need special values.
    for (int word = 0; word < IOP_STATUS_WORDS; word++)
        sbuff2[word] = 1000 + word;
    sbuff2[24] = -1;
    // Key states are two bits a voice, sixteen voices a word, with the lowest voice in the top
    // bits. In 0x80000003 the top pair 10 is state 2 for voice 0 and the bottom pair 11 is state 3
    // for voice 15.
    sbuff2[29] = (int)0x80000003; // voice 0 carries a stream, voice 15 is reserved
    sbuff2[30] = 0x10000000;      // voice 17 sounding
    sbuff2[31] = (int)0xFFFFFFFF;
    SOUND_CopyIOPBuffer();
    EXPECT_EQ(SOUND_STREAM_CD_ACCESS, 1000);
    EXPECT_EQ(SOUND_STREAM_STATUS, 1001);
    for (int slot = 0; slot < SOUND_STREAMS; slot++) {
        EXPECT_EQ(SOUND_STREAM_SPU_CHAN[slot], 1002 + slot);
        EXPECT_EQ(SOUND_STREAM_ID[slot], 1006 + slot);
        EXPECT_EQ(SOUND_STREAM_SPU_ADDR[slot], 1010 + slot);
        EXPECT_EQ(SOUND_STREAM_PLAY_HALF[slot], 1014 + slot);
        EXPECT_EQ(SOUND_STREAM_ENV[slot], 1018 + slot);
    }
    EXPECT_EQ(SOUND_SFX_TRANSFER_END, 1022);
    EXPECT_EQ(SOUND_CD_STATUS, 1023);
    EXPECT_EQ(SOUND_IOP_REQUEST_LOAD, -1);
    EXPECT_EQ(SOUND_SFX_TRANSFER_STATUS, 1026);
    EXPECT_EQ(SOUND_SPU_ADDR, 1027);
    EXPECT_EQ(SOUND_STEREO_READY_FLAG, 1028);
    unsigned char keys[SOUND_VOICES] = {};
    keys[0] = 2;
    keys[15] = 3;
    keys[17] = 1;
    for (int voice = 32; voice < 48; voice++)
        keys[voice] = 3;
    // Comparing the whole array also proves that voices with no bits set decode to 0.
    EXPECT_EQ(memcmp(SOUND_SPUKeyStatus, keys, sizeof keys), 0);
}

TEST(SoundStatus, AFreeVoiceIsReservedUntilTheNextDecode)
{
    memset(sbuff2, 0, sizeof sbuff2);
    // Fifteen pairs of 01 and a last pair of 00. The two words after it are zero, so voices 16 to
    // 47 are free as well.
    sbuff2[29] = 0x55555554; // voices 0 to 14 sounding, 15 free
    SOUND_CopyIOPBuffer();
    struct {
        int first, last, result;
    } cases[] = {
        {48, 50, -2}, {48, 47, -2}, {5, 4, -3}, {0, 48, -3}, {0, 14, -1}, {0, 20, 15}, {0, 20, 16}, {47, 47, 47},
        {47, 47, -1},
    };
    // The order of the cases matters, since a successful search reserves its voice: 0 to 20 gives
    // 15 and then 16, and 47 is found once and then gives -1. A first voice past 47 gives -2, even
    // when last lies below it. A last voice past 47 or below first gives -3.
    for (const auto &c : cases)
        EXPECT_EQ(SOUND_FindFreeSPUChannel(c.first, c.last), c.result) << c.first << " to " << c.last;
    EXPECT_EQ(SOUND_SPUKeyStatus[15], SOUND_KEY_RESERVED);
    SOUND_CopyIOPBuffer();
    EXPECT_EQ(SOUND_SPUKeyStatus[15], SOUND_KEY_FREE) << "the module's state replaces the reservation";
    EXPECT_EQ(SOUND_FindFreeSPUChannel(0, 20), 15);
}

TEST_F(SoundClient, ResidentPlaysRotateOverVoicesFourToTwentyThreeAndAStreamMovesItOn)
{
    std::vector<int> voices;
    for (int play = 0; play < 21; play++) {
        // Only the batch is emptied between plays, because SChan has to carry over for the
        // rotation to show.
        IOP_Cnt = senddata[0] = 0;
        PlaySfx(play, 0x3FFF, 0x3FFF, 941);
        // Nine words are the command count, the code, the argument count and six arguments. Word 3
        // is then the id and word 4 the voice.
        ASSERT_EQ(Queued().size(), 9u);
        EXPECT_EQ(senddata[3], 4096 + play);
        voices.push_back(senddata[4]);
    }
    EXPECT_EQ(voices.front(), 4);
    EXPECT_EQ(voices[19], 23);
    EXPECT_EQ(voices[20], 4) << "the twenty-first";
    IOP_Cnt = senddata[0] = 0;
    // Row 72 is the third row after the 70 residents, so its stream id is 2. The 0x80 in the high
    // byte takes the place of a slot number, and the low byte is voice 0.
    PlaySfx(72, 0x3000, 0x2000, 3763);
    EXPECT_EQ(Queued(), (WORDS{1, 1, 7, 2, 0x8000, 0x3000, 0x2000, 3763, 2, 0x1000}))
        << "voice 0 in any free slot, loop mode from the table";
    // The twenty-first resident play left SChan at 5, and the stream moved it to 6 without using
    // that voice.
    EXPECT_EQ(SChan, 6);
}

TEST_F(SoundClient, ARowOutsideTheSoundsQueuesNothingAndKeepsTheRotation)
{
    // The rows lie on both sides of the valid range 0 to 79. Rows 80 to 99 are within the table's
    // capacity but hold no sound, and 100 is the first index past the array.
    for (int row : {-1, -70, 80, 81, 99, 100, 5000}) {
        PlaySfx(row, 0x3FFF, 0x3FFF, 941);
        // At the camera's own position the distance is 0, so the row alone can be what stops this
        // play.
        KHVEC here = {global_camera.mtx.m[3][0], global_camera.mtx.m[3][1], global_camera.mtx.m[3][2]};
        PlaySfx3d(&here, row, 0x3FFF, 0x3FFF, 941);
        EXPECT_EQ(Queued(), WORDS{0}) << row;
        EXPECT_EQ(SChan, 4) << row;
    }
    PlaySfx(79, 1, 1, 1);
    EXPECT_EQ(senddata[0], 1) << "the last speech row plays";
}

TEST_F(SoundClient, ThePlayFadesBetweenTheStartAndEndDistances)
{
    // The camera stands away from the origin, so a distance measured from the origin instead of
    // from the camera would fail.
    global_camera.mtx.m[3][0] = 10.0f;
    global_camera.mtx.m[3][1] = -4.0f;
    global_camera.mtx.m[3][2] = 1.0f;
    // Between 2 and 15 the volume is scaled by the square of (15 - distance) / 13 and cut to a
    // whole number. At 8.5 the factor is 0.5 * 0.5 = 0.25, so 0x3FFF becomes 4095 and 0x2000
    // becomes 2048. At exactly 15 the play is still queued, with both volumes 0.
    struct {
        float distance;
        bool queued;
        int left, right;
    } cases[] = {
        {0.0f, true, 0x3FFF, 0x2000},  {2.0f, true, 0x3FFF, 0x2000}, {8.5f, true, 4095, 2048},
        {14.0f, true, 96, 48},         {15.0f, true, 0, 0},          {15.001f, false, 0, 0},
        {100.0f, false, 0, 0},
    };
    for (const auto &c : cases) {
        SetUp();
        // Only one axis differs from the camera, so the offset is itself the distance.
        KHVEC at = {10.0f, -4.0f, 1.0f + c.distance};
        PlaySfx3d(&at, 3, 0x3FFF, 0x2000, 941);
        if (!c.queued) {
            EXPECT_EQ(Queued(), WORDS{0}) << c.distance;
            // A play that is out of range must not use up a voice of the rotation.
            EXPECT_EQ(SChan, 4) << c.distance;
            continue;
        }
        ASSERT_EQ(Queued().size(), 9u) << c.distance;
        EXPECT_EQ(senddata[5], c.left) << c.distance;
        EXPECT_EQ(senddata[6], c.right) << c.distance;
        EXPECT_EQ(SChan, 5);
    }
}
