// The sound module's file table, resident effects and stream slots, as far
// as the server thread carries them: a disc folder of tagged sound files
// laid out per case, commands through the protocol.
#include "gamelib/siop/tests/siopgame.h"
#include "host/testsupport/soundfiles.h"

#include <set>

// Every row's file, tagged with its row, but those left out; sizes by row.
static std::vector<unsigned int> PutSoundDisc(const std::set<int> &missing = {}, const std::set<int> &header_only = {})
{
    std::vector<unsigned int> sizes;
    for (int row = 0; row < ADPCM_FILE_ROWS; row++) {
        const ADPCM_FILENAME_INFO &info = siop::ADPCM_FileNames[row];
        // Lengths cycle through 4, 5 and 6 with the row, so neighbouring rows differ in size and a
        // size stored for the wrong row is noticed.
        SOUNDBYTES vag = SoundVagTagged(row, 4 + row % 3, VAG_END_FLAGS, info.Pitch);
        // Cut to the header, the file exists on the disc but has no sound data, which the module
        // treats like a missing one.
        if (header_only.count(row))
            vag.resize(VAG_HEADER);
        sizes.push_back(missing.count(row) ? 0 : vag.size());
        // The folder is made even when the file is left out, so a missing row lacks just its file
        // and not its path.
        fs::create_directories(fs::path(DiscFile(info.Filename)).parent_path());
        if (!missing.count(row))
            SoundWriteFile(DiscFile(info.Filename), vag);
    }
    return sizes;
}

// The game's start-up commands, no slot buffers given. Not an overload of
// StartStreaming: in one unit with the stream cases, an int count would win
// their calls that pass a buffer size (an enum promotes to int).
static void StartWithoutSlotBuffers(HOSTSIFCLIENT *client, int streams = 4)
{
    // Arguments are 16-bit words, so the address where resident effects begin goes over as a high
    // and a low half, which command 14 joins again.
    Call(client, {{7, {}}, {12, {}}, {14, {RESIDENTS_FROM >> 16, RESIDENTS_FROM & 0xFFFF}}, {16, {streams}}});
}

// What the stream thread does when an upload's transfer has started.
static void FinishUpload(void)
{
    // Until this is done, a further command 6 is answered with 3 in word 22. Tests that upload
    // more than once call this between uploads.
    siop::StreamBuffer[0].Status = 0;
    siop::CD_SPOT_TRANS = 0;
}

TEST(SoundFiles, TheBuiltTableResolvesEveryRowOnTheDisc)
{
    InFreshProcess([] {
        HOSTSIFCLIENT client;
        StartModule(&client);
        // The files must be in place before command 12, because that command searches the disc and
        // fills the table.
        std::vector<unsigned int> sizes = PutSoundDisc();
        ConsoleCapture console;
        Call(&client, {{12, {}}});
        EXPECT_EQ(console.Text(), "CD Initialised OK\n*** End of ADPCM filename searching. 80 Found and stored ***\n");
        EXPECT_EQ(siop::FilesOnCD, 80);
        EXPECT_EQ(siop::AnyFiles, 1);
        for (int row = 0; row < ADPCM_FILE_ROWS; row++) {
            EXPECT_EQ(siop::ADPCM_FileInfo[row].size, sizes[row]) << "row " << row;
            EXPECT_EQ(siop::ADPCM_FileInfo[row].ID, siop::ADPCM_FileNames[row].ID);
            // Source is 1 for a row found on the disc; a row read from the host gets 0.
            EXPECT_EQ(siop::ADPCM_FileInfo[row].Source, 1);
        }
        // Ids from 4096 up count from row 0, so 4165 gives row 69 and 4166 is the first one past
        // them. Small ids belong to the rows from 70 on: id 6 gives 70 + 6 = 76. An id without a
        // row gives -1.
        EXPECT_EQ(siop::GetFileID(4096 + 69), 69);
        EXPECT_EQ(siop::GetFileID(6), 76);
        EXPECT_EQ(siop::GetFileID(4166), -1);
    });
}

TEST(SoundFiles, TheDemoDiscHoldsAFileForEveryRow)
{
    InFreshProcess([] {
        HOSTSIFCLIENT client;
        StartModule(&client);
        // The disc is swapped after the module has loaded and before the search. If it cannot be
        // opened, the body ends here rather than reporting every row as missing.
        ASSERT_EQ(HostFileSetDiscRoot(DEMO_DISC), 1);
        ConsoleCapture console;
        Call(&client, {{12, {}}});
        EXPECT_EQ(console.Text(), "CD Initialised OK\n*** End of ADPCM filename searching. 80 Found and stored ***\n");
        EXPECT_EQ(siop::FilesOnCD, 80);
    });
}

TEST(SoundFiles, MissingAndHeaderOnlyFilesAreReportedAsNotFound)
{
    InFreshProcess([] {
        HOSTSIFCLIENT client;
        StartModule(&client);
        PutSoundDisc({3, 75}, {10});
        ConsoleCapture console;
        Call(&client, {{12, {}}});
        // The row number in brackets is hexadecimal, so row 10 prints as a and row 75 as 4b. The
        // closing line says 80 here as well; FilesOnCD is what shows the difference, 80 - 3 = 77.
        EXPECT_EQ(console.Text(), "CD Initialised OK\n"
                                  "(3) couldn't find lsn for file cdrom0:\\SFX\\A\\SFX003.VAG;1\n"
                                  "(a) couldn't find lsn for file cdrom0:\\SFX\\A\\SFX010.VAG;1\n"
                                  "(4b) couldn't find lsn for file cdrom0:\\SFX\\MUSIC\\MUSIC005.VAG;1\n"
                                  "*** End of ADPCM filename searching. 80 Found and stored ***\n");
        EXPECT_EQ(siop::FilesOnCD, 77);
        for (int row : {3, 10, 75})
            EXPECT_EQ(siop::ADPCM_FileInfo[row].size, 0u) << "row " << row;
    });
}

TEST(SoundFiles, HostRowsKeepALoopingHandleAndMarkAPlayOnceRow)
{
    InFreshProcess([] {
        HOSTSIFCLIENT client;
        StartModule(&client);
        PutSoundDisc();
        // Both host files get the same bytes, so any difference between rows 70 and 77 comes from
        // the row and not from the file's content.
        SOUNDBYTES vag = SoundVagTagged(1, 8, VAG_NO_FLAGS, 44100);
        SoundWriteFile(HostPath("music.vag"), vag);
        SoundWriteFile(HostPath("voice.vag"), vag);
        // The names are replaced before command 12, since the search reads them from this table.
        siop::ADPCM_FileNames[70].Filename = "host0:music.vag";
        siop::ADPCM_FileNames[77].Filename = "host0:voice.vag";
        siop::ADPCM_FileNames[78].Filename = "host0:absent.vag";
        ConsoleCapture console;
        Call(&client, {{12, {}}});
        EXPECT_NE(console.Text().find("(4e) couldn't find lsn for file host0:absent.vag\n"), std::string::npos);
        // The three host rows are left out of this count, including the two that were found: 80 -
        // 3 = 77.
        EXPECT_EQ(siop::FilesOnCD, 77);
        const siop::ADPCMFILE &music = siop::ADPCM_FileInfo[70], &voice = siop::ADPCM_FileInfo[77];
        EXPECT_EQ(music.Source, 0);
        EXPECT_EQ(music.size, vag.size());
        EXPECT_GE((int)music.lsn, 0) << "the open handle";
        EXPECT_EQ(voice.size, vag.size());
        // No open handle is stored for this row. Its number is packed into a negative value
        // instead, -(77 + 256) = -333, which cannot be mistaken for a handle of 0 or more.
        EXPECT_EQ((int)voice.lsn, -(77 + 256));
    });
}

TEST(SoundFiles, CommandsNeedingTheTableAreIgnoredBeforeCommandTwelve)
{
    InFreshProcess([] {
        HOSTSIFCLIENT client;
        StartModule(&client);
        // Stream slots are allowed first, so that a slot limit of 0 cannot be the reason the
        // commands below do nothing.
        Call(&client, {{16, {4}}});
        IopSdRecord(1);
        STATUS status = Call(&client, {{0, {4096, 1, 100, 100, 0x1000, 0}},
                                       {1, {0, 0x8000, 100, 100, 1, 2, 0}},
                                       {6, {4096, 0}},
                                       {9, {0xFFFF}}});
        EXPECT_EQ(IopSdWrites(), std::vector<SDWRITE>{}) << "no resident play";
        EXPECT_EQ(status[1], 0) << "no stream queued";
        // Result 1 also stands for an id past the table and for an upload without a free slot to
        // run in; it does not tell these cases apart.
        EXPECT_EQ(status[22], 1);
        EXPECT_EQ(status[26], 0);
        IopSdRecord(0);
    });
}

TEST(SoundFiles, UploadRequestsReportTheirResultsAndQueueSlotZero)
{
    InFreshProcess([] {
        HOSTSIFCLIENT client;
        StartModule(&client);
        PutSoundDisc({5});
        StartWithoutSlotBuffers(&client);
        // The arguments are the file's id and the resident slot to fill. Word 22 returns the
        // result, word 26 whether an upload is pending, and word 1 has one bit per stream slot in
        // use.
        STATUS status = Call(&client, {{6, {4096, 0}}, {9, {0xFFFF}}});
        EXPECT_EQ(status[22], 0);
        EXPECT_EQ(status[26], 1);
        EXPECT_EQ(status[1], 1) << "slot 0 queued";
        EXPECT_EQ(siop::StreamBuffer[0].iStatus, siop::STEP_UPLOAD);
        EXPECT_EQ(siop::StreamBuffer[0].USR_StrID, 4096);
        EXPECT_EQ(siop::ADPCM_SpotFX[0].ID, 4096u);
        EXPECT_EQ(siop::ADPCM_SpotFX[0].SPUAddress, (unsigned int)RESIDENTS_FROM);
        // Storing a row also writes the end mark into the row after it, which is why slot 199 is
        // refused further down and 198 is the highest one accepted.
        EXPECT_EQ(siop::ADPCM_SpotFX[1].ID, 0xFFFFFFFFu) << "the list ends after the newest row";
        EXPECT_EQ(Call(&client, {{6, {4097, 1}}, {9, {0xFFFF}}})[22], 3) << "an upload runs";
        // The upload has to be finished first, or the cases below would be answered with 3 before
        // their ids and slots were looked at.
        FinishUpload();
        struct {
            int id, slot, result;
        } cases[] = {
            {4166, 1, 1}, // past the table
            {4101, 1, 2}, // row 5's file is missing
            {4097, 199, 1}, // no room for the row after it
        };
        for (const auto &c : cases) {
            status = Call(&client, {{6, {c.id, c.slot}}, {9, {0xFFFF}}});
            EXPECT_EQ(status[22], c.result) << "id " << c.id << " slot " << c.slot;
            EXPECT_EQ(status[26], 0) << "nothing queued";
            EXPECT_EQ(status[1], 0);
        }
        EXPECT_EQ(Call(&client, {{6, {4097, 198}}, {9, {0xFFFF}}})[22], 0) << "the last slot with a row after it";
    });
}

TEST(SoundFiles, AnUploadWithoutStreamSlotsReportsThatTheIdCannotBeStored)
{
    InFreshProcess([] {
        HOSTSIFCLIENT client;
        StartModule(&client);
        PutSoundDisc();
        // An upload is carried by a stream slot, so with a count of 0 there is nowhere to queue it
        // even though the file exists.
        StartWithoutSlotBuffers(&client, 0);
        STATUS status = Call(&client, {{6, {4096, 0}}, {9, {0xFFFF}}});
        EXPECT_EQ(status[22], 1);
        EXPECT_EQ(status[26], 0) << "the game's sequence would otherwise wait for ever";
    });
}

TEST(SoundFiles, ResidentAddressesAreFoundOnlyBeforeTheRowThatEndsTheList)
{
    InFreshProcess([] {
        HOSTSIFCLIENT client;
        StartModule(&client);
        PutSoundDisc({1});
        StartWithoutSlotBuffers(&client);
        // The game's sequence: slot k for id 4096 + k; row 1's file is missing.
        for (int k = 0; k < 4; k++) {
            // The upload for k = 1 fails and writes nothing, so row 1 keeps the end mark that
            // storing row 0 put there. Rows 2 and 3 are stored behind that mark, and the lookup
            // never reaches them.
            Call(&client, {{6, {4096 + k, k}}});
            FinishUpload();
            // Moves the next effect's address on, so that rows would not share one address. The
            // growth is done by hand because no real transfer runs here.
            siop::StreamMemoryEnd += 0x100; // as the transfer's start grows it
        }
        EXPECT_EQ(siop::GetFXSPUAddress(4096), (unsigned int)RESIDENTS_FROM);
        EXPECT_EQ(siop::GetFXSPUAddress(4098), 0xFFFFFFFFu) << "row 1 was never written and ends the list";
        EXPECT_EQ(siop::GetFXSPUAddress(4099), 0xFFFFFFFFu);
        // Overwrites every end mark with an ordinary id, which leaves the table's size as the one
        // thing that can stop the search.
        for (siop::ADPCM_SPOTINFO &row : siop::ADPCM_SpotFX)
            row.ID = 1;
        EXPECT_EQ(siop::GetFXSPUAddress(4096), 0xFFFFFFFFu) << "stops after the last row";
    });
}

TEST(SoundFiles, AResidentPlaySetsTheVoiceUpAndKeysItOn)
{
    InFreshProcess([] {
        HOSTSIFCLIENT client;
        StartModule(&client);
        PutSoundDisc();
        StartWithoutSlotBuffers(&client);
        Call(&client, {{6, {4096, 0}}});
        FinishUpload();
        struct {
            int id;
            unsigned int address;
        } cases[] = {{4096, RESIDENTS_FROM}, {4097, 0xFFFFFFFF}};
        // The second id was never uploaded. The same registers are written for it, with the
        // lookup's 0xFFFFFFFF as the start address.
        for (const auto &c : cases) {
            IopSdRecord(1);
            // The game's default envelope word: attack 0, release 16.
            Call(&client, {{0, {c.id, 30, 0x1000, 0x2000, 0x0800, 0x1000}}});
            // Voice 30 is voice 6 of core 1, so its selector bits are 6 << 1 | 1 = 13.
            unsigned int voice = 6 << 1 | 1;
            // Key-on stands last because it starts the voice from the address and envelope already
            // in the registers. The release of 16 is the high byte of 0x1000 and fills the low
            // bits of the second envelope word: 0x1FC0 | 0x10 = 0x1FD0.
            std::vector<SDWRITE> expected = {Param(SD_VOLUME_LEFT | voice, 0x1000), Param(SD_VOLUME_RIGHT | voice, 0x2000),
                                             Param(SD_PITCH | voice, 0x0800),       Param(SD_ENVELOPE1 | voice, 0x00FF),
                                             Param(SD_ENVELOPE2 | voice, 0x1FD0),   Addr(SD_START_ADDRESS | voice, c.address),
                                             Switch(SD_KEY_ON | 1, 1u << 6)};
            EXPECT_EQ(IopSdWrites(), expected) << "id " << c.id;
        }
        IopSdRecord(1);
        Call(&client, {{0, {4096, 48, 1, 1, 1, 1}}});
        EXPECT_EQ(IopSdWrites(), std::vector<SDWRITE>{}) << "voice 48 dropped";
        IopSdRecord(0);
        Call(&client, {{0, {4096, 31, 0x1000, 0x1000, 0x1000, 0x1000}}});
        IopAdvanceTime(2000);
        // Voice 31 is the last of the sixteen voices in word 30, so its state is in the lowest two
        // bits.
        EXPECT_EQ(Poll(&client)[30] & 3, 1) << "voice 31 sounding from the next poll on";
        unsigned int position = sceSdGetAddr(SD_PLAY_ADDRESS | 1 | 7 << 1);
        EXPECT_GE(position, (unsigned int)RESIDENTS_FROM);
        // The clock is not advanced between the two reads, so the module's own reading must give
        // the same position.
        EXPECT_EQ(siop::GetNAX(1, 7), position);
    });
}

TEST(SoundStreams, StartsAreQueuedInFreeOrNamedSlotsBelowTheLimit)
{
    InFreshProcess([] {
        HOSTSIFCLIENT client;
        StartModule(&client);
        PutSoundDisc();
        StartWithoutSlotBuffers(&client);
        // The second argument holds the voice in its low byte and the slot in its high byte; 0x80
        // there means whichever slot is free. The first argument is the stream's id, and the rest
        // are volumes, pitch and two values passed on as they are.
        Call(&client, {{1, {0, 0x8000 | 0, 100, 200, 1, 2, 0x1000}}});
        const siop::STREAMDATA &first = siop::StreamBuffer[0];
        EXPECT_EQ(first.Status, 1);
        EXPECT_EQ(first.iStatus, siop::STEP_START);
        EXPECT_EQ(std::vector<int>({first.USR_Channel, first.USR_VolL, first.USR_VolR, first.USR_StrID, first.USR_Pitch,
                                    first.USR_LInfo, first.USR_AR}),
                  std::vector<int>({0, 100, 200, 0, 1, 2, 0x1000}));
        EXPECT_EQ(siop::SYSTEMWAIT2, 0) << "released after the start";
        for (int voice = 1; voice < 4; voice++)
            Call(&client, {{1, {voice, 0x8000 | voice, 1, 1, 1, 2, 0}}});
        // One bit per slot in use: four starts fill slots 0 to 3, which gives 0xF and reaches the
        // limit of 4 set at start-up.
        EXPECT_EQ(Poll(&client)[1], 0xF);
        Call(&client, {{1, {7, 0x8000 | 9, 1, 1, 1, 2, 0}}});
        EXPECT_EQ(Poll(&client)[1], 0xF) << "a fifth start is dropped";
        for (int slot = 0; slot < 4; slot++)
            EXPECT_NE(siop::StreamBuffer[slot].USR_StrID, 7);
        // Slot 4 is the first at the limit of 4, since slots count from 0, and 0x7F names slot
        // 127, far past the table.
        Call(&client, {{1, {7, 4 << 8 | 9, 1, 1, 1, 2, 0}}, {1, {7, 0x7F << 8 | 9, 1, 1, 1, 2, 0}},
                       {1, {7, 0x8000 | 48, 1, 1, 1, 2, 0}}});
        for (int slot = 0; slot < 48; slot++)
            EXPECT_NE(siop::StreamBuffer[slot].USR_StrID, 7) << "named slot at or above the limit, or voice 48";
        // Slot 2 still holds stream 2. Naming it needs no stop beforehand and does not depend on a
        // slot being free, unlike 0x80.
        Call(&client, {{1, {8, 2 << 8 | 9, 1, 1, 1, 2, 0}}});
        EXPECT_EQ(siop::StreamBuffer[2].USR_StrID, 8) << "a named slot is taken over";
    });
}

TEST(SoundStreams, StopsByVoiceOrBySlotNumber)
{
    InFreshProcess([] {
        HOSTSIFCLIENT client;
        StartModule(&client);
        PutSoundDisc();
        StartWithoutSlotBuffers(&client);
        for (int voice = 0; voice < 3; voice++)
            Call(&client, {{1, {voice, 0x8000 | voice, 1, 1, 1, 2, 0}}});
        // The starts asked for voices 0 to 2, but the slots are given 10 to 12 here. Stopping
        // voice 11 therefore has to match Channel, the voice a slot really plays on, and finds
        // slot 1.
        for (int slot = 0; slot < 3; slot++)
            siop::StreamBuffer[slot].Channel = 10 + slot; // as the stream thread starts them
        siop::SPU_KeyStatus[11] = siop::SPU_KeyStatus[12] = siop::KEY_STREAM_REQUESTED;
        IopSdRecord(1);
        Call(&client, {{5, {11}}});
        unsigned int voice = 11 << 1;
        // The voice is silenced in three writes: pitch 0, key-off, then an envelope word whose
        // release bits are 0, so that no slow fade set earlier lingers.
        EXPECT_EQ(IopSdWrites(), std::vector<SDWRITE>({Param(SD_PITCH | voice, 0), Switch(SD_KEY_OFF, 1u << 11),
                                                       Param(SD_ENVELOPE2 | voice, 0x1FC0)}));
        EXPECT_EQ(siop::StreamBuffer[1].Status, 0);
        EXPECT_EQ(siop::StreamBuffer[1].iStatus, siop::STEP_START) << "stopped by voice keeps its step";
        EXPECT_EQ(siop::SPU_KeyStatus[11], siop::KEY_SILENT);
        IopSdRecord(0);
        // Numbers from 64 up name a slot instead of a voice, so 66 stops slot 2. Unlike a stop by
        // voice, this one also puts the slot's step back to idle.
        Call(&client, {{5, {64 + 2}}});
        EXPECT_EQ(siop::StreamBuffer[2].Status, 0);
        EXPECT_EQ(siop::StreamBuffer[2].iStatus, siop::STEP_IDLE);
        EXPECT_EQ(siop::SPU_KeyStatus[12], siop::KEY_SILENT);
        // 112 and 127 would be slots 48 and 63, past the table, and must be ignored. Slot 0 is
        // still queued from the start of the test and shows that nothing else was stopped.
        Call(&client, {{5, {64 + 48}}, {5, {64 + 63}}, {5, {40}}});
        EXPECT_EQ(siop::StreamBuffer[0].Status, 1) << "no slot 48 or above, no slot on voice 40";
    });
}

TEST(SoundStreams, SlotBuffersAreGivenOnceFreedOnceAndRefusedWhenTooSmall)
{
    InFreshProcess([] {
        HOSTSIFCLIENT client;
        StartModule(&client);
        PutSoundDisc();
        StartWithoutSlotBuffers(&client);
        ConsoleCapture console;
        // After the slot come the sound memory address and the buffer size, each as a high and a
        // low word. The size is split into two halves: 0xD700 / 2 = 0x6B80.
        Call(&client, {{13, {1, 0, 0x5010, 0, 0xD700}}});
        unsigned int first = siop::StreamBuffer[1].IOPAddress;
        EXPECT_NE(first, 0u);
        EXPECT_EQ(siop::StreamBuffer[1].AllocHalfSize, 0x6B80u);
        EXPECT_EQ(siop::StreamBuffer[1].AllocSPUAddress, 0x5010u);
        // The slot already has a buffer, so the request is turned down with the message about
        // that, and the old address and size stay. Replacing the buffer would lose the first one.
        Call(&client, {{13, {1, 0, 0x5010, 0, 0x100}}});
        EXPECT_EQ(siop::StreamBuffer[1].IOPAddress, first);
        EXPECT_EQ(siop::StreamBuffer[1].AllocSize, 0xD700u);
        // The refused sizes are printed in hexadecimal, so 32 appears as 20. Slot 48 is dropped
        // without any console line.
        Call(&client, {{13, {2, 0, 0x5010, 0, 32}}, {13, {2, 0, 0x5010, 0, 0x110}}, {13, {48, 0, 0, 0, 0x100}}});
        EXPECT_EQ(siop::StreamBuffer[2].IOPAddress, 0u);
        // The first 15 frees the buffer and clears its address, which is how the second one knows
        // there is nothing left to free. Slot 48 is again passed over silently.
        Call(&client, {{15, {1}}, {15, {1}}, {15, {48}}});
        EXPECT_EQ(siop::StreamBuffer[1].IOPAddress, 0u);
        EXPECT_EQ(console.Text(), "ERROR: IOP Buffer already allocated for StreamBuffer 1\n"
                                  "ERROR: IOP Buffer size 20 refused for StreamBuffer 2\n"
                                  "ERROR: IOP Buffer size 110 refused for StreamBuffer 2\n"
                                  "buffer 1 not allocated\n");
    });
}

TEST(SoundStreams, CommandTwelveDisarmsTheStereoStartAndResetsTheSlots)
{
    InFreshProcess([] {
        HOSTSIFCLIENT client;
        StartModule(&client);
        PutSoundDisc();
        StartWithoutSlotBuffers(&client);
        // Leaves a queued stream in slot 0 and an armed stereo start, so that the zeros read after
        // command 12 come from the reset and not from a module that was idle anyway.
        Call(&client, {{1, {0, 0x8000, 1, 1, 1, 2, 0}}, {17, {0, 1, 0x1000}}});
        STATUS status = Call(&client, {{12, {}}, {9, {0xFFFF}}});
        EXPECT_EQ(status[28], 0);
        EXPECT_EQ(status[1], 0);
        EXPECT_EQ(siop::StreamBuffer[0].iStatus, siop::STEP_IDLE);
        EXPECT_EQ(siop::StreamBuffer[0].Error, siop::NO_DISC_ERROR);
        EXPECT_EQ(status[24], -1) << "the handshake keeps its values";
    });
}
