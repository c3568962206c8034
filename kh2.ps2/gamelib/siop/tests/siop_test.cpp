// The sound module through its protocol: loaded from the disc by the host's
// loader onto the IOP layer under the test clock, fed raw command batches,
// read back through its replies, the sound processor's registers and write
// log, and the IOP console. The module keeps its state for the process, so
// each test runs in a fresh one.
#include "gamelib/siop/tests/siophelp.h"

// Drives the module with batches of 16-bit words and checks what comes back in a 128-word status
// block, in the module's own variables or in the sound processor's registers. A test body starts
// the module inside its own process, then sends lists of command code and arguments through Call,
// or hand-built words through CallWords. The status block is refreshed by command 9 alone, so a
// test that reads a status word ends its batch with a 9 or uses Poll. State carries over from call
// to call within a body, so the order of calls matters.
TEST(SoundModule, StartsFromTheDiscAndAnswersABoundCall)
{
    InFreshProcess([] {
        ConsoleCapture console;
        HOSTSIFCLIENT client;
        StartModule(&client);
        EXPECT_EQ(console.Text(), " Exit MultiStream Thread Load \n");
        EXPECT_EQ(Call(&client, {}), STATUS(128, 0)) << "all zeros before the first command 9";
        STATUS status = Poll(&client);
        EXPECT_EQ(status[24], -1) << "no load request";
        EXPECT_EQ(status[27], 0);
        for (int word = 32; word < 128; word++)
            EXPECT_EQ(status[word], 0) << "word " << word;
    });
}

TEST(SoundModule, AnUnknownFunctionIsReportedAndAnsweredWithTheStatusBlock)
{
    InFreshProcess([] {
        HOSTSIFCLIENT client;
        StartModule(&client);
        // Command 14 joins its two words into one value, 3 << 16 | 0xAC10 = 0x3AC10, which shows
        // up in word 27. That gives the later comparison a value the refused batch would have
        // changed.
        STATUS before = Call(&client, {{14, {3, 0xAC10}}, {9, {0xFFFF}}});
        ConsoleCapture console;
        // The last argument is the function number. The batch's words start 2 (the command count),
        // 14, so read as one little-endian 32-bit number they are 14 * 65536 + 2 = 917506, the
        // number in the message.
        STATUS reply = CallWords(&client, Batch({{14, {0, 1}}, {9, {0xFFFF}}}), 2);
        EXPECT_EQ(console.Text(), "Driver error: unknown command 917506 \n") << "the first word, 0x000E0002";
        EXPECT_EQ(reply, before) << "the batch was not run";
    });
}

TEST(SoundModule, OnlyCommandNineRebuildsTheReply)
{
    InFreshProcess([] {
        HOSTSIFCLIENT client;
        StartModule(&client);
        EXPECT_EQ(Call(&client, {{14, {3, 0xAC10}}})[27], 0) << "no command 9 yet";
        EXPECT_EQ(Call(&client, {{9, {0xFFFF}}})[27], 0x3AC10);
        EXPECT_EQ(Call(&client, {{14, {0, 1}}})[27], 0x3AC10) << "the block of the last command 9";
        EXPECT_EQ(Call(&client, {})[27], 0x3AC10) << "a count of 0 changes nothing";
        EXPECT_EQ(Call(&client, {{9, {0xFFFF}}, {14, {0, 2}}, {9, {0xFFFF}}})[27], 2) << "the second 9 builds it";
    });
}

// Each batch after a reset of word 27 to 0; the word shows which commands ran.
TEST(SoundModule, TheBatchWalkStaysInsideTheBufferAndSkipsWhatItDoesNotRun)
{
    InFreshProcess([] {
        HOSTSIFCLIENT client;
        StartModule(&client);
        // Command 14 takes its value from the first two arguments, so the padding after them only
        // stretches the argument count. n must be at least 2.
        auto args = [](int n, int first, int second) {
            std::vector<int> a(n, 0);
            a[0] = first;
            a[1] = second;
            return a;
        };
        // A batch is a command count, then a code, an argument count and the arguments for each
        // command. In the row with 1020, code 99 sits at word 5 and its arguments start at word 7,
        // so they would end at 1027, past the 1,024 words; the walk stops there and the 5 set
        // earlier stays. The 0xFFFF counts are read as -1.
        struct {
            const char *what;
            WORDS words;
            int word27;
        } cases[] = {
            {"code 8 skipped with its arguments", Batch({{8, {1, 2}}, {14, {0, 7}}}), 7},
            {"an unknown code skipped with its arguments", Batch({{99, {1, 2, 3}}, {14, {0, 7}}}), 7},
            {"256 arguments are copied", Batch({{14, args(256, 0, 7)}}), 7},
            {"more than 256 arguments: skipped uncopied", Batch({{14, args(257, 0, 7)}, {14, {0, 8}}}), 8},
            {"a negative argument count ends the batch", WORDS{2, 99, 0xFFFF, 14, 2, 0, 7}, 0},
            {"arguments past the last word end the batch", WORDS{3, 14, 2, 0, 5, 99, 1020, 14, 2, 0, 6}, 5},
            {"a negative command count runs nothing", WORDS{0xFFFF, 14, 2, 0, 7}, 0},
        };
        for (const auto &c : cases) {
            Call(&client, {{14, {0, 0}}});
            // The reply of this call is ignored because these batches hold no command 9; the Poll
            // after it fetches word 27.
            CallWords(&client, c.words);
            EXPECT_EQ(Poll(&client)[27], c.word27) << c.what;
        }
        // A batch filling all 1,024 words: the last command's arguments end at the buffer's end.
        WORDS full(1024, 0);
        // Two commands fill the buffer exactly: code 99 at word 1 with 1017 arguments in words 3
        // to 1019, then command 14 at word 1020 with its arguments in words 1022 and 1023. A bound
        // that is off by one would lose the 9.
        full[0] = 2;
        full[1] = 99, full[2] = 1024 - 3 - 4;
        full[1024 - 4] = 14, full[1024 - 3] = 2, full[1024 - 2] = 0, full[1024 - 1] = 9;
        CallWords(&client, full);
        EXPECT_EQ(Poll(&client)[27], 9);
    });
}

TEST(SoundModule, TheStreamCountTakesOnlyCountsBelowTheSlotTable)
{
    InFreshProcess([] {
        HOSTSIFCLIENT client;
        StartModule(&client);
        Call(&client, {{16, {47}}});
        EXPECT_EQ(siop::UserMaxStreams, 47);
        // The slot table has 48 entries, yet 48 is refused and the earlier 47 stays, so the
        // highest count that is taken is one below the table's size.
        Call(&client, {{16, {48}}});
        EXPECT_EQ(siop::UserMaxStreams, 47);
        Call(&client, {{9, {0xFFFF}}});
        EXPECT_EQ(siop::LoadFromEE, 0xFFFF) << "an echo of -1 arrives unsigned";
    });
}

TEST(SoundModule, KeyStatesArePackedPerGroupAndAReservedVoiceIsLeftAlone)
{
    InFreshProcess([] {
        HOSTSIFCLIENT client;
        StartModule(&client);
        Call(&client, {{7, {}}});
        // Voices 0 to 23 belong to core 0 and 24 to 47 to core 1, so voice 47 is bit 23 of core
        // 1's key-on switch.
        for (int voice : {0, 17, 47, 6})
            sceSdSetSwitch(SD_KEY_ON | voice / 24, 1u << voice % 24);
        // The clock has to move before the poll, so that the keyed voices are sounding when their
        // state is read.
        IopAdvanceTime(2000);
        siop::SPU_KeyStatus[5] = siop::KEY_STREAM_REQUESTED; // silent, but its start was requested
        siop::SPU_KeyStatus[6] = siop::KEY_STREAM_REQUESTED; // sounding, still reserved
        STATUS status = Poll(&client);
        // Sixteen voices share a word at two bits each, the first voice at the top: voice v sits
        // at bit 30 - 2 * (v % 16). Voice 5 is at bit 20 and voice 6 at bit 18, both holding the
        // reserved state 2; voice 6 is not turned into 1 although it sounds. Voice 17 lands at bit
        // 28 of word 30.
        EXPECT_EQ((unsigned int)status[29], 1u << 30 | 2u << 20 | 2u << 18);
        EXPECT_EQ((unsigned int)status[30], 1u << 28);
        EXPECT_EQ((unsigned int)status[31], 1u);
        Call(&client, {{4, {0}}, {4, {47}}});
        // Key-off only begins the release, so the voices need time to fade before they count as
        // silent.
        IopAdvanceTime(200000);
        status = Poll(&client);
        EXPECT_EQ((unsigned int)status[29], 2u << 20 | 2u << 18) << "keyed off and faded";
        EXPECT_EQ((unsigned int)status[31], 0u);
    });
}

TEST(SoundModule, TheStereoStartIsArmedAndDisarmed)
{
    InFreshProcess([] {
        HOSTSIFCLIENT client;
        StartModule(&client);
        EXPECT_EQ(Call(&client, {{17, {1, 48, 0x1000}}, {9, {0xFFFF}}})[28], 0) << "voice 48 dropped";
        EXPECT_EQ(Call(&client, {{17, {1, 2, 0x1000}}, {9, {0xFFFF}}})[28], 1);
        EXPECT_EQ(siop::StereoPitch, 0x1000u);
        EXPECT_EQ(Call(&client, {{18, {}}, {9, {0xFFFF}}})[28], 0);
    });
}

TEST(SoundModule, VoiceAndReverbCommandsWriteTheirCoresRegisters)
{
    InFreshProcess([] {
        HOSTSIFCLIENT client;
        StartModule(&client);
        // The rows run in order on one module, and the effect masks build up between them. Voice
        // 25 is bit 1 of core 1 and voice 26 is bit 2, so after command 23 clears the masks they
        // go 2, 6, then 4 once voice 25 is removed. Voice numbers split into core v / 24 in the
        // selector's lowest bit and v % 24 shifted left by one.
        struct {
            std::vector<COMMAND> batch;
            std::vector<SDWRITE> writes;
        } cases[] = {
            {{{7, {}}},
             {Attr(SD_ATTR_OUTPUT_MODE, 0x800), Param(0x0980, 0x3FFF), Param(0x0A80, 0x3FFF), Param(0x0981, 0x3FFF),
              Param(0x0A81, 0x3FFF)}},
            {{{2, {23, 100, 200}}}, {Param(0x0000 | 23 << 1, 100), Param(0x0100 | 23 << 1, 200)}},
            {{{2, {24, 100, 200}}}, {Param(0x0001, 100), Param(0x0101, 200)}},
            {{{3, {30, 0x1000}}}, {Param(0x0201 | 6 << 1, 0x1000)}},
            {{{4, {23}}}, {Switch(0x1600, 1u << 23)}},
            {{{4, {24}}}, {Switch(0x1601, 1)}},
            {{{21, {0, 5, 6}}}, {Param(0x0B80, 5), Param(0x0C80, 6)}},
            {{{22, {1}}}, {Switch(0x1901, 0xFFFFFF), Switch(0x1B01, 0xFFFFFF)}},
            {{{23, {1}}, {24, {25}}, {24, {26}}, {25, {25}}},
             {Switch(0x1901, 0), Switch(0x1B01, 0), Switch(0x1901, 2), Switch(0x1B01, 2), Switch(0x1901, 6),
              Switch(0x1B01, 6), Switch(0x1901, 4), Switch(0x1B01, 4)}},
            {{{24, {3}}}, {Switch(0x1900, 8), Switch(0x1B00, 8)}},
            // Numbers outside the voice and core tables drop the command.
            {{{2, {48, 1, 1}},
              {3, {48, 1}},
              {4, {300}},
              {24, {48}},
              {25, {0xFFFF}},
              {19, {2, 1, 1, 1, 1, 1}},
              {20, {2}},
              {21, {2, 1, 1}},
              {22, {2}},
              {23, {0xFFFF}}},
             {}},
        };
        for (const auto &c : cases) {
            // Recording is started again for each row, so the log compared below holds that row's
            // writes alone.
            IopSdRecord(1);
            Call(&client, c.batch);
            EXPECT_EQ(IopSdWrites(), c.writes) << "first command " << c.batch[0].code;
        }
        IopSdRecord(0);
    });
}

TEST(SoundModule, ReverbCoresTakeWorkAreasThatDoNotOverlap)
{
    InFreshProcess([] {
        HOSTSIFCLIENT client;
        StartModule(&client);
        struct {
            // The first core switched on gets the area ending at 0xFFFFF, the second the one
            // ending 0x20000 lower, and a repeated start keeps its core's area. Once core 0 is
            // off, core 1 moves to the top on its next start, which leaves the lower area for core
            // 0.
            int code, core;
            unsigned int end;
        } steps[] = {{19, 0, 0xFFFFF}, {19, 1, 0xDFFFF}, {19, 0, 0xFFFFF}, {20, 0, 0xFFFFF}, {19, 1, 0xFFFFF}, {19, 0, 0xDFFFF}};
        for (const auto &step : steps) {
            IopSdRecord(1);
            if (step.code == 19)
                Call(&client, {{19, {step.core, 3, 0x1000, 0x2000, 4, 5}}});
            else
                Call(&client, {{20, {step.core}}});
            int enable = step.code == 19;
            // The order is part of the check: both depth registers go to 0 before the work area's
            // end address changes. Switching off follows the same path and then clears the enable
            // attribute with one more write.
            std::vector<SDWRITE> expected = {Param(0x0B80 | step.core, 0), Param(0x0C80 | step.core, 0),
                                             Addr(0x1D00 | step.core, step.end),
                                             Attr(SD_ATTR_EFFECT_ENABLE | step.core, 1)};
            if (!enable)
                expected.push_back(Attr(SD_ATTR_EFFECT_ENABLE | step.core, 0));
            EXPECT_EQ(IopSdWrites(), expected) << "command " << step.code << " core " << step.core;
            SDEFFECTATTR effect = IopSdEffect(step.core);
            EXPECT_EQ(effect.mode, enable ? 0x103 : 0x100);
            EXPECT_EQ(effect.depth_left, enable ? 0x1000 : 0);
            EXPECT_EQ(effect.depth_right, enable ? 0x2000 : 0);
            EXPECT_EQ(effect.delay, enable ? 4 : 0);
            EXPECT_EQ(effect.feedback, enable ? 5 : 0);
        }
        IopSdRecord(0);
    });
}

TEST(SoundModule, PauseAndResumeRestoreEveryVoicesPitch)
{
    InFreshProcess([] {
        HOSTSIFCLIENT client;
        StartModule(&client);
        Call(&client, {{7, {}}, {3, {3, 0x800}}, {3, {30, 0x1000}}});
        // This write goes round command 3, so the pause can learn the pitch only from the register
        // itself.
        sceSdSetParam(SdVoiceSelector(SD_PITCH, 7), 0x555); // as a resident play sets it
        Call(&client, {{10, {}}});
        for (int voice = 0; voice < 48; voice++)
            EXPECT_EQ(sceSdGetParam(SdVoiceSelector(SD_PITCH, voice)), 0u) << "voice " << voice;
        // A pitch set while paused replaces the one saved at the pause: voice 3 comes back with
        // 0x900, not 0x800.
        Call(&client, {{3, {3, 0x900}}, {11, {}}});
        EXPECT_EQ(sceSdGetParam(SdVoiceSelector(SD_PITCH, 3)), 0x900u) << "set during the pause";
        EXPECT_EQ(sceSdGetParam(SdVoiceSelector(SD_PITCH, 30)), 0x1000u);
        EXPECT_EQ(sceSdGetParam(SdVoiceSelector(SD_PITCH, 7)), 0x555u);
    });
}
