// The positioner's file commands by name kind and its memory-card menu:
// saves, loads and merges on the card, the file lists, the erase question
// and the message boxes.
#include "gamelib/edptl/tests/effectwriter.h"
#include "gamelib/edptl/tests/positioner.h"

#include "khps2/ps2mc.h"

#include <filesystem>
#include <fstream>

// Works the editor through its menu labels, then checks the message box, the files on the host and
// the effect and emitter tables. The memory card is a host folder: CardPath names a file in it,
// PutCardFile plants one, and the menu's own saves land beside it. DataMenu leads to the card
// menu, and Message reads the open message box. Menus, tables and the file name are globals, so
// each test runs in InFreshProcess with its own Positioner. Cancel closes the deepest open menu,
// so the number of Cancel calls decides where the next Choose starts.
static std::string CardPath(const std::string &name)
{
    return std::string(HostMcCardFolder(0, 0)) + "/ParticleData/" + name;
}

// The folder is created first because opening an output stream does not make directories. The
// temporary stream closes at the end of its statement, so the bytes are on disk before a menu
// reads them, and an existing file of that name is replaced.
static void PutCardFile(const std::string &name, const std::string &bytes)
{
    std::filesystem::create_directories(std::string(HostMcCardFolder(0, 0)) + "/ParticleData");
    std::ofstream(CardPath(name), std::ios::binary) << bytes;
}

// Gives an empty string when no message box is open, so comparing with "" checks that none came
// up.
static const char *Message(void) { return messagemenu ? messagemenu->first->text : ""; }

// The Data Menu of a current type, open below the Options menu.
static EDUIMENU *DataMenu(void)
{
    // A type is defined only when none is current, so a test that set edpp_create_type itself
    // keeps its choice. Otherwise slot 1 is taken, and later counts have to include it.
    if (edpp_create_type == -1)
        edpp_create_type = DefineType(1, [](EffectType &) {});
    Choose(ptloptmenu, "Data Menu...");
    return ptldatamenu;
}

CONSOLE_TEST(PositionerFiles, AListSavesAndLoadsUnderEachNameKind)
{
    InFreshProcess([] {
        Positioner p;
        struct Case {
            signed char kind;
            const char *level_file, *general_file;
        } cases[] = {
            {1, "level1\\Particle.dat", "Generic\\Particle.dat"},
            {2, "level1.ptl", "stuff\\general.ptl"},
        };
        std::filesystem::create_directories(HostFilePath("level1"));
        std::filesystem::create_directories(HostFilePath("generic"));
        std::filesystem::create_directories(HostFilePath("stuff"));
        for (const Case &c : cases) {
            SCOPED_TRACE(c.kind);
            // Emitters go before types, because a placed emitter refers to its type by number.
            edppDestroyAllParticles();
            edppDestroyAllEffects();
            // The kind picks the pair of file names behind the menu commands: 1 gives
            // level1\Particle.dat, 2 gives level1.ptl.
            edppRegisterLevel("level1", c.kind);
            int level = DefineType(1, [](EffectType &t) {
                t.list = 1;
                strcpy(t.name, "lava");
            });
            DefineType(2, [](EffectType &t) {
                t.list = 0;
                strcpy(t.name, "dust");
            });
            // The one emitter uses the level type, so after the load exactly one must be back and
            // running as type 1.
            Place(0, level, {3, 0, 0});
            // edpp_effect_list decides which save the menu offers, 1 for the level list and 0 for
            // the general one, so it is set before DataMenu opens the menu.
            for (int list : {1, 0}) {
                edpp_effect_list = (signed char)list;
                edpp_create_type = list == 1 ? 1 : 2;
                Choose(DataMenu(), list == 1 ? "Save Level list" : "Save General list");
                EXPECT_STREQ(Message(), "Saved OK");
                EXPECT_EQ(messagemenu->first->colours[0], 0x8000C000u) << "green";
                // The first Cancel closes the message box, the second the Data Menu, so the next
                // DataMenu call starts from the Options menu.
                Cancel(ptloptmenu);
                Cancel(ptloptmenu);
            }
            // The version and the count take 4 bytes each, so a file of more than 8 bytes holds
            // records too.
            EXPECT_GT(KhFileSize(c.level_file), 8);
            EXPECT_GT(KhFileSize(c.general_file), 8);

            edppDestroyAllEffects();
            // With no current type, DataMenu puts a plain type in slot 1 again, and the load has
            // to replace it for "lava" to show up there.
            edpp_create_type = -1;
            Choose(DataMenu(), "Load all from file");
            EXPECT_STREQ(Message(), "Loaded OK");
            EXPECT_STREQ(debtab[1]->name, "lava") << "the level list first";
            EXPECT_STREQ(debtab[2]->name, "dust") << "the general list merged behind";
            ASSERT_EQ(UsedSlots(), 1);
            EXPECT_EQ(debkeydata[edpp_ptls[0].key].type, 1) << "restarted";
            Cancel(ptloptmenu);
            Cancel(ptloptmenu);
        }

        // A level file that is there but too new is an error, not "Loaded OK".
        KHFILE too_new = KhFileOpen("level1.ptl", KHFILE_WRITE);
        KhFileWriteInt(too_new, 11);
        KhFileWriteInt(too_new, 0);
        KhFileClose(too_new);
        Choose(DataMenu(), "Load all from file");
        EXPECT_STREQ(Message(), "File Load Error");
        Cancel(ptloptmenu);
        Cancel(ptloptmenu);
        // Opening for writing and closing at once leaves both files at zero length.
        // edppLoadEffects refuses an empty file, so it is the menu command that must not count one
        // as an error.
        for (const char *name : {"level1.ptl", "stuff\\general.ptl"})
            KhFileClose(KhFileOpen(name, KHFILE_WRITE)); // empty
        Choose(DataMenu(), "Load all from file");
        EXPECT_STREQ(Message(), "Loaded OK") << "empty files load nothing";
        Cancel(ptloptmenu);
        Cancel(ptloptmenu);

        edppRegisterLevel(nullptr, 0);
        Choose(DataMenu(), "Save General list");
        EXPECT_STREQ(Message(), "File Save Error") << "no name kind";
        // One Cancel closes only the message box; the Data Menu stays open for the next choice.
        Cancel(ptloptmenu);
        Choose(ptldatamenu, "Load all from file");
        EXPECT_STREQ(Message(), "File Load Error");
    });
}

CONSOLE_TEST(PositionerCard, AnUnformattedCardIsFormattedAndGetsTheFolder)
{
    InFreshProcess([] {
        Positioner p;
        // Set before the card menu opens, because opening it is what formats the card and makes
        // the folder.
        HostMcSetUnformatted(0, 0);
        Choose(DataMenu(), "Mem Card...");
        ASSERT_NE(memcardmenu, nullptr);
        EXPECT_STREQ(memcardmenu->title, "Memory Card");
        EXPECT_EQ(Labels(memcardmenu),
                  (std::vector<std::string>{"File Name...", "Save Effects", "Load Effects...", "Merge Effect Types...",
                                            "Delete Effects...", "Erase Card"}));
        EXPECT_EQ(memcardmenu->x, ptldatamenu->x + 10);
        EXPECT_EQ(memcardmenu->y, ptldatamenu->y + 40);
        EXPECT_TRUE(std::filesystem::is_directory(std::string(HostMcCardFolder(0, 0)) + "/ParticleData"));
        // Starts at 0 so that a 1 can only come from the card. The query finishes in the
        // background, and the value is valid only after the waiting sync.
        int formatted = 0;
        HostMcGetInfo(0, 0, nullptr, nullptr, &formatted);
        HostMcSync(MC_WAIT, nullptr, nullptr);
        EXPECT_EQ(formatted, 1);
    });
}

CONSOLE_TEST(PositionerCard, SaveThenLoadRestoresTypesAndEmitters)
{
    InFreshProcess([] {
        Positioner p;
        DataMenu();
        int smoke = DefineType(2, [](EffectType &t) {
            strcpy(t.name, "smoke");
            t.cut_on_radius = 3.0f;
            t.max_particles = 77;
        });
        // Emitter slot 4 is used with slots 0 to 3 empty, to show that a load packs the emitters:
        // this one comes back in slot 0.
        Place(4, smoke, {1, 2, 3});
        edpp_ptls[4].switch_id = 9;
        Choose(ptldatamenu, "Mem Card...");
        Choose(memcardmenu, "File Name...");
        auto *pick = (EDUITEXTPICK *)filenamemenu->first;
        EXPECT_STREQ(pick->buffer, "Save1");
        strcpy(pick->buffer, "a save name longer than thirty-one characters");
        // Calls the picker's enter callback directly, as confirming the typed text would. The name
        // is cut to its first 31 characters.
        pick->enter(filenamemenu, &pick->base, 0);
        EXPECT_STREQ(mcfilename, "a save name longer than thirty-") << "cut";
        strcpy(pick->buffer, "mine");
        pick->enter(filenamemenu, &pick->base, 0);
        Cancel(ptloptmenu);

        Choose(memcardmenu, "Save Effects");
        EXPECT_STREQ(Message(), "Saved OK");
        Cancel(ptloptmenu);
        EXPECT_TRUE(std::filesystem::exists(CardPath("mine.eff")));

        // Both tables are emptied, so whatever is found after the load must have come from the
        // card.
        edppDestroyAllParticles();
        edppDestroyAllEffects();
        Choose(memcardmenu, "Load Effects...");
        ASSERT_NE(loadeffectsmenu, nullptr);
        EXPECT_EQ(Labels(loadeffectsmenu), std::vector<std::string>{"mine.eff"});
        Choose(loadeffectsmenu, "mine.eff");
        EXPECT_STREQ(Message(), "Loaded OK");
        EXPECT_EQ(effect_types_used, 3) << "the template and two types";
        ASSERT_NE(debtab[2], nullptr);
        EXPECT_STREQ(debtab[2]->name, "smoke");
        EXPECT_EQ(debtab[2]->cut_on_radius, 3.0f);
        ASSERT_EQ(UsedSlots(), 1);
        EXPECT_EQ(edpp_ptls[0].position.z, 3.0f);
        EXPECT_EQ(edpp_ptls[0].switch_id, 9);
        EXPECT_EQ(debkeydata[edpp_ptls[0].key].type, 2) << "restarted";
    });
}

CONSOLE_TEST(PositionerCard, ADamagedCardFileChangesNothing)
{
    InFreshProcess([] {
        Positioner p;
        DataMenu();
        int kept = DefineType(2, [](EffectType &) {});
        Place(0, kept, {0, 0, 0});
        std::vector<EffectType> records(3, effecttypes[0]);
        std::string whole = EffectFileBytes(10, records) + EmitterSection({}, 10);
        // Bytes 4 to 7 hold the count. It is set to 3 to match the three records, so the undamaged
        // file is valid for the card loader.
        whole.replace(4, 4, Int(3));
        // Each case is made from the same good bytes with a single defect. The first keeps the
        // 8-byte header and 392 bytes of a 791-byte record; the second claims 1000 records where
        // three follow; the third changes only the version.
        struct Case {
            const char *what;
            std::string bytes;
        } cases[] = {
            {"cut inside a record", whole.substr(0, 400)},
            {"a count past the file", Int(10) + Int(1000) + whole.substr(8)},
            {"too new", Int(11) + whole.substr(4)},
            {"empty", ""},
        };
        Choose(ptldatamenu, "Mem Card...");
        for (const Case &c : cases) {
            PutCardFile("bad.eff", c.bytes);
            Choose(memcardmenu, "Load Effects...");
            ASSERT_NE(loadeffectsmenu, nullptr) << c.what;
            Choose(loadeffectsmenu, "bad.eff");
            EXPECT_STREQ(Message(), "File Load Error") << c.what;
            // The three are the template, the type DataMenu defined in slot 1 and the kept one in
            // slot 2.
            EXPECT_EQ(effect_types_used, 3) << c.what;
            EXPECT_EQ(debtab[kept], &effecttypes[kept]) << c.what;
            EXPECT_EQ(UsedSlots(), 1) << c.what;
            // Closes the message box and then the file list, so the card menu is the deepest menu
            // again for the next pass.
            Cancel(ptloptmenu);
            Cancel(ptloptmenu);
        }
        // The same bytes without damage must load, which shows that the refusals above came from
        // the damage alone.
        PutCardFile("bad.eff", whole);
        Choose(memcardmenu, "Load Effects...");
        Choose(loadeffectsmenu, "bad.eff");
        EXPECT_STREQ(Message(), "Loaded OK") << "the whole file";
    });
}

CONSOLE_TEST(PositionerCard, MergingTenRecordsIntoSixtyUsedSlotsAddsFour)
{
    InFreshProcess([] {
        Positioner p;
        DataMenu();
        // Slots 1 to 59 and the template in slot 0 make 60 used, which leaves 60 to 63 free in a
        // table of 64.
        for (int slot = 1; slot < 60; slot++)
            DefineType(slot, [](EffectType &) {});
        std::vector<EffectType> records;
        // Record card0 is taken as the file's template and skipped, card1 to card4 fill slots 60
        // to 63, and card5 to card9 find no room. The merge still reports success.
        for (int i = 0; i < 10; i++)
            records.push_back(SampleType(("card" + std::to_string(i)).c_str(), i));
        // A number set by hand, so that a budget recomputed during the merge would show up as a
        // different value.
        records[1].max_particles = 321;
        PutCardFile("ten.eff", EffectFileBytes(10, records) + EmitterSection({}, 10));
        // A version 1 file holds the full table of DEB_TYPES records, and the merge turns it down
        // by its version.
        std::vector<EffectType> old_records(DEB_TYPES, records[0]);
        PutCardFile("old.eff", EffectFileBytes(1, old_records, EmitterSection({}, 1), {0}));
        Choose(ptldatamenu, "Mem Card...");
        Choose(memcardmenu, "Merge Effect Types...");
        ASSERT_NE(mergeeffectsmenu, nullptr);
        EXPECT_STREQ(mergeeffectsmenu->title, "Merge Effects");
        Choose(mergeeffectsmenu, "old.eff");
        EXPECT_STREQ(Message(), "Version too low");
        Cancel(ptloptmenu);
        Choose(mergeeffectsmenu, "ten.eff");
        EXPECT_STREQ(Message(), "Merged OK");
        EXPECT_EQ(effect_types_used, 64);
        EXPECT_STREQ(debtab[60]->name, "card1") << "the file's template passed over";
        EXPECT_EQ(debtab[60]->max_particles, 321) << "the stored budget kept";
        EXPECT_STREQ(debtab[63]->name, "card4");
    });
}

CONSOLE_TEST(PositionerCard, FileListsShowAtMostTenAndSavesStopAtEight)
{
    InFreshProcess([] {
        Positioner p;
        DataMenu();
        Choose(ptldatamenu, "Mem Card...");
        Choose(memcardmenu, "Load Effects...");
        EXPECT_EQ(loadeffectsmenu, nullptr) << "no saves, no list, no message";
        EXPECT_EQ(messagemenu, nullptr);
        // Written out of order, while the list must come back sorted by name. The text file
        // planted next must not be listed.
        for (const char *name : {"c.eff", "a.eff", "b.eff"})
            PutCardFile(name, "x");
        PutCardFile("notes.txt", "x");
        Choose(memcardmenu, "Delete Effects...");
        ASSERT_NE(deleteeffectsmenu, nullptr);
        EXPECT_EQ(Labels(deleteeffectsmenu), (std::vector<std::string>{"a.eff", "b.eff", "c.eff"}));
        std::vector<intptr_t> values;
        // Each item carries its row number in user, which the values 0, 1, 2 confirm.
        for (const EDUIITEM *item = deleteeffectsmenu->first; item; item = item->next)
            values.push_back(item->user);
        EXPECT_EQ(values, (std::vector<intptr_t>{0, 1, 2}));
        Choose(deleteeffectsmenu, "b.eff");
        EXPECT_EQ(deleteeffectsmenu, nullptr) << "the list closes";
        EXPECT_STREQ(Message(), "File Delete OK");
        // The list is gone before the message opens, so the box hangs below the card menu and
        // takes its offset from there.
        EXPECT_EQ(Deepest(ptloptmenu), messagemenu);
        EXPECT_EQ(messagemenu->x, memcardmenu->x + 10);
        EXPECT_FALSE(std::filesystem::exists(CardPath("b.eff")));
        Cancel(ptloptmenu);

        // Adds s10.eff to s20.eff. With a.eff and c.eff left from before that makes 13 saves,
        // above both the ten rows of the list and the limit of eight.
        for (int i = 0; i < 11; i++)
            PutCardFile("s" + std::to_string(10 + i) + ".eff", "x");
        Choose(memcardmenu, "Load Effects...");
        ASSERT_NE(loadeffectsmenu, nullptr);
        EXPECT_EQ(Labels(loadeffectsmenu).size(), 10u);
        Cancel(ptloptmenu);
        Choose(memcardmenu, "Save Effects");
        EXPECT_STREQ(Message(), "Too many Effects Saves");
        // No name was typed in this test, so a save would have used the default Save1.
        EXPECT_FALSE(std::filesystem::exists(CardPath("Save1.eff")));
    });
}

CONSOLE_TEST(PositionerCard, TheEraseQuestionLeavesTheCardAlone)
{
    InFreshProcess([] {
        Positioner p;
        DataMenu();
        Choose(ptldatamenu, "Mem Card...");
        PutCardFile("kept.eff", "x");
        // A null answer stands for closing the question with Cancel. "Yes" comes last because its
        // message box stays open, and the checks after the loop read it.
        struct Case {
            const char *answer;
            const char *message;
        } cases[] = {{"No", ""}, {nullptr, ""}, {"Yes", "Test message"}};
        for (const Case &c : cases) {
            Choose(memcardmenu, "Erase Card");
            ASSERT_NE(confirmmenu, nullptr);
            EXPECT_STREQ(confirmmenu->title, "Erase Card?");
            if (c.answer)
                Choose(confirmmenu, c.answer);
            else
                Cancel(ptloptmenu);
            EXPECT_EQ(confirmmenu, nullptr);
            EXPECT_STREQ(Message(), c.message);
            EXPECT_EQ(Deepest(ptloptmenu), messagemenu ? messagemenu : memcardmenu);
        }
        // C0 sits in the lowest byte here, one byte below its place in the green 0x8000C000, so
        // this box is red.
        EXPECT_EQ(messagemenu->first->colours[0], 0x800000C0u);
        EXPECT_TRUE(std::filesystem::exists(CardPath("kept.eff")));
    });
}

CONSOLE_TEST(PositionerCard, CardFailuresShowTheirMessages)
{
    InFreshProcess([] {
        Positioner p;
        DataMenu();
        Choose(ptldatamenu, "Mem Card...");
        PutCardFile("one.eff", "x");
        Choose(memcardmenu, "Load Effects...");
        // The card starts failing only after the list has been read from it, so the error strikes
        // the loading of the chosen file.
        HostMcFail(0, 0, MC_ERROR_CARD);
        Choose(loadeffectsmenu, "one.eff");
        EXPECT_STREQ(Message(), "File Load Error");
        Cancel(ptloptmenu);
        Cancel(ptloptmenu);
        // The failure is still set, so the save meets it too; it lasts until the error is set back
        // to 0.
        Choose(memcardmenu, "Save Effects");
        EXPECT_STREQ(Message(), "File Save Error");
        HostMcFail(0, 0, 0);
    });
}
