// The crate editor driven through the shell by a scripted pad over a floor:
// groups built by locking, a removed leader's successor, link mode, the type
// menus, the level's crate file, and the card's saves with their failures.
#include "demogame/edcrate.h"

#include "demogame/crate.h"
#include "demogame/crate_query.h"
#include "demogame/crate_type.h"
#include "demogame/mainloop.h"
#include "demogame/panel.h"
#include "demogame/tests/cratefile.h"
#include "demogame/tests/infotext.h"
#include "gamelib/edobj/tests/editordrive.h"
#include "gamelib/terrain/tests/terrtest.h"
#include "host/hostmc.h"
#include "kh3d/tests/scenetest.h"

#include <filesystem>
#include <fstream>
#include <vector>

namespace fs = std::filesystem;

// Closing a card file fails while set.
// The close is still carried out, and its result collected, so the card
// takes the next request.
static bool fail_card_close;
extern "C" {
// These names follow the linker's --wrap scheme for the mangled HostMcClose(int). With that symbol
// wrapped at link time, calls from other objects land in the __wrap_ function, and __real_ reaches
// the genuine one. C linkage keeps the compiler from mangling the names a second time.
int __real__Z11HostMcClosei(int fd);
int __wrap__Z11HostMcClosei(int fd)
{
    int issued = __real__Z11HostMcClosei(fd);
    // A negative return passes through even while the flag is set: no close was issued, so there
    // is nothing for the wait below to collect.
    if (!fail_card_close || issued < 0)
        return issued;
    HostMcSync(MC_WAIT, nullptr, nullptr);
    return MC_ERROR_CARD;
}
}

// Each case's cards in a folder of its own: ctest runs the cases side by
// side, and each starts by clearing its cards.
static fs::path CardRoot(void)
{
    // current_test_info() is null outside a running test, so this can only be called from within a
    // case. The name leaves out the suite, so two cases sharing a name would also share a folder.
    const char *test = testing::UnitTest::GetInstance()->current_test_info()->name();
    return fs::current_path() / ("edcrate_cards_" + std::string(test));
}

static fs::path CardFolder(void) { return fs::path(HostMcCardFolder(0, 0)) / "CrateData"; }

// A floor at y 0 and the editor entered, its terrain lock on.
static void StartEditing(void)
{
    // Every case calls this before it constructs its EditorDrive, so the editor is entered on a
    // loaded floor with empty crate tables.
    StartRenderer();
    KhFileInit(KHFILE_HOST);
    LoadTestLevel("EDCRT", TerFileBytes({TerPiece({TerFloorQuad(-10, -10, 10, 10, 0)})}));
    // Set in lower case on purpose of the checks: the editor shows and writes the name as
    // EDCRT.CRT.
    snprintf(LevelFileName, sizeof LevelFileName, "edcrt");
    const fs::path card_root = CardRoot();
    // Saves left by an earlier run would change the lists and the count of saves. Removing a
    // folder that does not exist is no error, so a first run passes here too.
    fs::remove_all(card_root);
    HostMcSetRoot(card_root.c_str());
    fail_card_close = false;
    CRATEGROUPCOUNT = CRATECOUNT = 0;
    InitCrates();
    edcrt_used = 0;
    // With the lock on, a crate placed from y 1 comes to rest on the floor, which is why cases
    // place at y 1 but return to y 0.25 to find the crate again.
    edcrt_terrainlock = 1;
    edcrt_currentselcrate = CRATE_PLAIN;
}

// A crate of the current type placed with the camera at `at`; null when
// none was added.
static CrateItem *Place(EditorDrive &drive, KHVEC at)
{
    // A refused placement still counts as a press, so only the change in num_crates_used tells
    // whether a crate was added. The new one is then read from the head of the list, which holds
    // the newest crate first.
    int before = num_crates_used;
    PutCamera(at);
    drive.Press(KHPAD_CROSS);
    return num_crates_used > before ? NextCrate(nullptr) : nullptr;
}

// The crates from newest to oldest, as pointers into the editor's own list. Comparing two such
// vectors therefore compares identity and order, not merely equal contents.
static std::vector<CrateItem *> Items(void)
{
    std::vector<CrateItem *> items;
    for (CrateItem *item = NextCrate(nullptr); item; item = NextCrate(item))
        items.push_back(item);
    return items;
}

static std::string FileBytes(const fs::path &path)
{
    // A file that cannot be opened reads as an empty string, so a missing save shows up as a
    // failed comparison of bytes.
    std::ifstream file(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

// A lone crate with its centre at (x, 0.25, z), crate `first` of the table.
static FileGroup LoneCrate(float x, float z, std::vector<signed char> types, short first)
{
    // The file keeps a crate's low corner and not its centre, so a quarter unit comes off x and z,
    // and y 0.25 becomes 0. LoneCrate(2, 1, ...) is stored at (1.75, 0, 0.75). The types vector
    // must hold at least four values, as it is indexed without a check.
    FileCrate crate = {{x - 0.25f, 0, z - 0.25f}, 0.0f, {0, 0, 0}, {types[0], types[1], types[2], types[3]},
                       {-1, -1, -1, -1, -1, -1}, -1};
    // A group of one has the same position as its only crate.
    return {crate.pos, first, 0, {crate}};
}

// The steps build on one another: the group made first is locked, extended, loses its leader and
// is released, and its two remaining crates are still counted when a second group comes and goes.
CONSOLE_TEST(edcrtProc, LockingBuildsAGroupOnItsGridAndARemovedLeaderHandsItOn)
{
    InFreshProcess([] {
        StartEditing();
        EditorDrive drive(&edcrtdesc);
        CrateItem *first = Place(drive, {0, 1, 0});
        ASSERT_NE(first, nullptr);
        // The camera was at y 1. The terrain lock brings the centre down to half a crate's height
        // above the floor at 0.
        EXPECT_EQ(first->pos.y, 0.25f) << "sat on the floor";
        EXPECT_EQ(first->leader, first);

        // Circle acts on the crate at the cursor, so the camera goes down to the crate's centre
        // first.
        PutCamera({0, 0.25f, 0});
        drive.Press(KHPAD_CIRCLE);
        ASSERT_EQ(locked_crate, first);
        // The cursor snaps to the group's half-unit cells, whatever its height.
        const struct {
            KHVEC at;
            // Cells from the leader, which is centred on (0, 0.25, 0). The first point is off by
            // (0.6, 0.05, 0.1), nearest to one half-unit step in x and none in y or z. The second
            // is off by (0.45, 0.55, -0.1), nearest to one step in x and one in y.
            short cell[3];
        } cells[] = {{{0.6f, 0.3f, 0.1f}, {1, 0, 0}}, {{0.45f, 0.8f, -0.1f}, {1, 1, 0}}};
        std::vector<CrateItem *> members;
        for (const auto &c : cells) {
            CrateItem *item = Place(drive, c.at);
            ASSERT_NE(item, nullptr);
            EXPECT_EQ(item->leader, first);
            EXPECT_EQ(std::vector<short>({item->gx, item->gy, item->gz}),
                      std::vector<short>(c.cell, c.cell + 3));
            members.push_back(item);
        }
        // Crates placed under a lock join the locked group, so two more crates leave the group
        // count at 1.
        EXPECT_EQ(CRATEGROUPCOUNT, 1);
        EXPECT_EQ(CRATECOUNT, 3);
        // This is the centre of cell (1, 0, 0), which the first member already fills.
        PutCamera({0.5f, 0.25f, 0});
        drive.Press(KHPAD_CROSS);
        EXPECT_EQ(CRATECOUNT, 3) << "no crate over another";

        // The newest member leads now; the other's cell is made relative to it.
        PutCamera({0, 0.25f, 0});
        drive.Press(KHPAD_TRIANGLE);
        CrateItem *successor = members[1];
        EXPECT_EQ(locked_crate, successor);
        EXPECT_EQ(successor->leader, successor);
        EXPECT_EQ(std::vector<short>({successor->gx, successor->gy, successor->gz}), std::vector<short>({0, 0, 0}));
        EXPECT_EQ(members[0]->leader, successor);
        // Cells are offsets from the leader, so a change of leader subtracts its old cell from the
        // others: (1, 0, 0) less (1, 1, 0) is (0, -1, 0). The crate itself does not move.
        EXPECT_EQ(std::vector<short>({members[0]->gx, members[0]->gy, members[0]->gz}),
                  std::vector<short>({0, -1, 0}));
        EXPECT_EQ(CRATEGROUPCOUNT, 1);
        EXPECT_EQ(CRATECOUNT, 2);

        // The lock passed to the successor with the leadership. It has to be released here, or the
        // next crate would join that group instead of standing free.
        drive.Press(KHPAD_CIRCLE);
        EXPECT_EQ(locked_crate, nullptr);
        // Right pressure less left turns the free marker, each frame.
        for (int frame = 0; frame < 2; frame++)
            edmainProcess(Read(drive.pad, Record(0, {{8, 0x50}, {9, 0x10}})), FRAME_TIME);
        // Each frame adds 0x50 - 0x10 = 0x40, so two frames bring the marker to 0x80, and the
        // crate takes the marker's angle when it is placed.
        CrateItem *turned = Place(drive, {5, 1, 5});
        ASSERT_NE(turned, nullptr);
        EXPECT_EQ(turned->angle, 0x80);
        EXPECT_EQ(turned->leader, turned);
        EXPECT_EQ(CRATEGROUPCOUNT, 2) << "a free crate starts a group";

        // A group's last crate removed releases the lock.
        PutCamera({5, 0.25f, 5});
        drive.Press(KHPAD_CIRCLE);
        ASSERT_NE(locked_crate, nullptr);
        // No member is left to take over, unlike the removal above, so the lock becomes null
        // rather than moving to a successor. The older group of two is untouched, which leaves one
        // group.
        drive.Press(KHPAD_TRIANGLE);
        EXPECT_EQ(locked_crate, nullptr);
        EXPECT_EQ(CRATEGROUPCOUNT, 1);

        // Up and down choose the type placed, wrapping over 20.
        edcrt_currentselcrate = 19;
        // One step up from 19 gives 0, and one step down from 0 gives 19.
        drive.Press(KHPAD_UP);
        EXPECT_EQ(edcrt_currentselcrate, 0);
        drive.Press(KHPAD_DOWN);
        EXPECT_EQ(edcrt_currentselcrate, 19);
        // The flashing crate has to change type along with the selection.
        EXPECT_EQ(flash_crate->type, 19);

        drive.Press(KHPAD_START);
        EXPECT_EQ(ed_module_active, 0) << "START leaves";
    });
}

CONSOLE_TEST(edcrtProc, LinkModeLinksTheOriginToTheCrateChosenAndARemovalUnlinks)
{
    InFreshProcess([] {
        StartEditing();
        EditorDrive drive(&edcrtdesc);
        edcrt_currentselcrate = CRATE_OUTLINE;
        CrateItem *outline = Place(drive, {0, 1, 0});
        edcrt_currentselcrate = CRATE_EXCLAMATION;
        CrateItem *exclamation = Place(drive, {3, 1, 0});
        ASSERT_TRUE(outline && exclamation);

        PutCamera({0, 0.25f, 0});
        // Circle with select held makes the crate at the cursor the origin of a link, where circle
        // alone would lock its group. The destination stays null until cross picks one.
        drive.SelectPress(KHPAD_CIRCLE);
        EXPECT_EQ(triggerorigin_crate, outline);
        EXPECT_EQ(triggerdest_crate, nullptr);
        PutCamera({3, 0.25f, 0});
        drive.Press(KHPAD_CROSS);
        EXPECT_EQ(outline->linked, exclamation);
        EXPECT_EQ(triggerdest_crate, exclamation);
        // A link is held twice, as a pointer in the item and as an index in the Crate table. Both
        // must name the same crate, and -1 in the table means no link.
        EXPECT_EQ(Crate[outline->index].link, exclamation->index);
        EXPECT_EQ(CRATECOUNT, 2) << "cross links, it adds nothing";

        // The cursor still lies on a crate that circle would otherwise lock, so this press shows
        // that leaving link mode uses it up.
        drive.Press(KHPAD_CIRCLE);
        EXPECT_EQ(triggerorigin_crate, nullptr) << "circle leaves link mode";
        EXPECT_EQ(locked_crate, nullptr) << "and locks nothing";

        // The cursor is on the destination, so that is the crate removed. Both forms of the
        // origin's link have to be cleared, or they would go on naming a crate that is gone.
        drive.Press(KHPAD_TRIANGLE);
        EXPECT_EQ(outline->linked, nullptr);
        EXPECT_EQ(Crate[outline->index].link, -1);
    });
}

CONSOLE_TEST(edcrtMenus, TypeMenusSetTheHighlightedCratesSlotsAndSaveWritesTheLevelsFile)
{
    InFreshProcess([] {
        StartEditing();
        EditorDrive drive(&edcrtdesc);
        Place(drive, {0, 1, 0});
        edcrt_currentselcrate = CRATE_TNT;
        Place(drive, {2, 1, 1});

        // Clear of both crates, so nothing is highlighted when the menu opens.
        PutCamera({6, 1, 6});
        drive.Press(KHPAD_SQUARE);
        ASSERT_EQ(edcrt_active_menu, edcrt_options_menu);
        drive.Choose(edcrt_options_menu, "Crate Types...");
        EXPECT_EQ(edcrt_cratetypes_menu, nullptr) << "no crate at the cursor";
        drive.Press(KHPAD_TRIANGLE);
        EXPECT_EQ(edcrt_active_menu, nullptr);

        // The cursor goes to the TNT crate before the menu opens, and the menus below then act on
        // that crate.
        PutCamera({2, 0.25f, 1});
        drive.Press(KHPAD_SQUARE);
        drive.Choose(edcrt_options_menu, "Crate Types...");
        EXPECT_EQ(Labels(edcrt_cratetypes_menu), std::vector<std::string>({"Type 1...", "Type 2...", "Type 3...",
                                                                           "Type 4..."}));
        // Choose is given the root menu each time, and it works on the submenu open beneath it.
        drive.Choose(edcrt_options_menu, "Type 3...");
        ASSERT_NE(edcrt_specifictype_menu, nullptr);
        EXPECT_STREQ(edcrt_specifictype_menu->title, "Type 3");
        std::vector<std::string> names = Labels(edcrt_specifictype_menu);
        ASSERT_EQ(names.size(), 20u);
        EXPECT_EQ(names[0], "NULL");
        // Entry 0 stands for no type, so entry n names type n - 1, and the last of the twenty is
        // type 18.
        EXPECT_EQ(names[19], crate_list[18].name);
        drive.Choose(edcrt_options_menu, crate_list[CRATE_LIFE].name);
        EXPECT_EQ(edcrt_specifictype_menu, nullptr) << "closed once chosen";
        CrateItem *tnt = highlighted_crate;
        ASSERT_NE(tnt, nullptr);
        // The labels count from 1 and the slots from 0, so "Type 3..." sets slot 2. As with links,
        // the item and its record in the Crate table are both changed.
        EXPECT_EQ(tnt->types[2], CRATE_LIFE);
        EXPECT_EQ(Crate[tnt->index].type[2], CRATE_LIFE);
        drive.Choose(edcrt_options_menu, "Type 3...");
        drive.Choose(edcrt_options_menu, "NULL");
        EXPECT_EQ(tnt->types[2], -1);
        drive.Press(KHPAD_TRIANGLE); // the Crate Types menu

        drive.Choose(edcrt_options_menu, "Save Crate Data");
        unsigned int pen = 0;
        EXPECT_EQ(Message(&pen), "Saved OK");
        // Groups in list order, the newest first.
        FileGroup tnt_group = LoneCrate(2, 1, {CRATE_TNT, 0, -1, 0}, 0);
        // Placed first but written second, so its crate is number 1 in the file and the TNT crate
        // is number 0. Slots never set hold 0, while the slot set to NULL holds -1.
        FileGroup plain_group = LoneCrate(0, 0, {CRATE_PLAIN, 0, 0, 0}, 1);
        EXPECT_EQ(HostFileBytes("EDCRT.CRT"), CrateFile(4, {tnt_group, plain_group}));
        drive.Press(KHPAD_TRIANGLE); // the message

        // Message overwrites pen, so the colour of the success message is kept for the comparison
        // below.
        unsigned int saved_pen = pen;
        // A folder that does not exist makes the save fail when it writes its file.
        snprintf(LevelFileName, sizeof LevelFileName, "no\\such\\folder\\edcrt");
        drive.Choose(edcrt_options_menu, "Save Crate Data");
        EXPECT_EQ(Message(&pen), "File Save Error");
        EXPECT_NE(pen, saved_pen) << "in the failure colour";
    });
}

// The card's flows, from the options menu of an editor holding two crates.
struct CardDrive : EditorDrive {
    // Requires StartEditing to have run. It leaves the options menu open, so Open can follow at
    // once. The two crates are placed without a lock and so form two groups.
    CardDrive()
        : EditorDrive(&edcrtdesc)
    {
        Place(*this, {0, 1, 0});
        Place(*this, {2, 1, 0});
        Press(KHPAD_SQUARE);
    }
    void Open(void) { Choose(edcrt_options_menu, "Mem Card..."); }
    // Chooses the item of the memory card menu and closes the message.
    std::string Do(const char *item)
    {
        Choose(edcrt_options_menu, item);
        std::string message = Message();
        // With no message open, triangle would close the menu underneath instead, and later
        // choices would start from the wrong menu.
        if (!message.empty())
            Press(KHPAD_TRIANGLE);
        return message;
    }
};

// What CardDrive's layout saves as: the crate at x 2 was placed last, so it comes first and is
// crate 0.
static const std::string two_crates =
    CrateFile(4, {LoneCrate(2, 0, {CRATE_PLAIN, 0, 0, 0}, 0), LoneCrate(0, 0, {CRATE_PLAIN, 0, 0, 0}, 1)});

CONSOLE_TEST(edcrtCard, SavesListsLoadsAndDeletesSave1)
{
    InFreshProcess([] {
        StartEditing();
        CardDrive drive;
        drive.Open();
        ASSERT_TRUE(fs::is_directory(CardFolder())) << "made on first use";
        EXPECT_EQ(Labels(edcrt_memcard_menu),
                  std::vector<std::string>({"File Name...", "Save Crates", "Load Crates...", "Delete Save..."}));
        EXPECT_EQ(drive.Do("Save Crates"), "Saved OK");
        // The card's save has the same bytes as a level's crate file, so CrateFile builds the
        // expected contents for both.
        EXPECT_EQ(FileBytes(CardFolder() / "Save1.crt"), two_crates);

        // Another layout, then the save loaded back over it.
        drive.Press(KHPAD_TRIANGLE);
        // Do has already closed the message, so this pair of presses closes the memory card menu
        // and then the options menu. Only with both closed does the triangle below remove a crate.
        drive.Press(KHPAD_TRIANGLE);
        PutCamera({0, 0.25f, 0});
        drive.Press(KHPAD_TRIANGLE);
        ASSERT_EQ(CRATECOUNT, 1);
        drive.Press(KHPAD_SQUARE);
        drive.Open();
        drive.Choose(edcrt_options_menu, "Load Crates...");
        EXPECT_EQ(Labels(edcrt_loadeffects_menu), std::vector<std::string>({"Save1.crt"}));
        EXPECT_EQ(drive.Do("Save1.crt"), "Loaded OK");
        // One crate was left before the load. Two now, and not three, shows that the save replaces
        // the layout rather than adding to it.
        EXPECT_EQ(CRATECOUNT, 2);
        EXPECT_EQ(Items().size(), 2u);
        EXPECT_EQ(CRATEGROUPCOUNT, 2);
        // The load list stays open after a load, whereas the delete list below closes by itself.
        drive.Press(KHPAD_TRIANGLE); // the load list

        drive.Choose(edcrt_options_menu, "Delete Save...");
        EXPECT_EQ(drive.Do("Save1.crt"), "File Delete OK");
        EXPECT_FALSE(fs::exists(CardFolder() / "Save1.crt"));
        EXPECT_EQ(edcrt_deleteeffects_menu, nullptr) << "the list closes";
    });
}

CONSOLE_TEST(edcrtCard, FullListsUnformattedCardsAndFailures)
{
    InFreshProcess([] {
        StartEditing();
        CardDrive drive;
        // Set before the card menu is opened, since opening it is what formats the card and makes
        // the folder.
        HostMcSetUnformatted(0, 0);
        drive.Open();
        EXPECT_TRUE(fs::is_directory(CardFolder())) << "formatted, then the folder made";

        // The files s10.crt to s20.crt go straight into the host folder, without the editor. Each
        // stream is a temporary, so its file is closed before the next is made.
        for (int i = 0; i < 11; i++)
            std::ofstream(CardFolder() / ("s" + std::to_string(10 + i) + ".crt"), std::ios::binary) << two_crates;
        drive.Choose(edcrt_options_menu, "Load Crates...");
        EXPECT_EQ(Labels(edcrt_loadeffects_menu).size(), (size_t)EDCRT_MC_DIR_ENTRIES) << "eleven list ten";
        drive.Press(KHPAD_TRIANGLE);
        // Room for eight saves: a save among seven is the eighth.
        const struct {
            int others;
            const char *message;
        } limits[] = {{11, "Too many Crate Saves"}, {8, "Too many Crate Saves"}, {7, "Saved OK"}};
        for (const auto &limit : limits) {
            // Each pass trims the folder to the given number of other saves: none go for 11, s18
            // to s20 go for 8, and s17 for 7. Removing a file that is already gone is no error.
            for (int i = limit.others; i < 11; i++)
                fs::remove(CardFolder() / ("s" + std::to_string(10 + i) + ".crt"));
            EXPECT_EQ(drive.Do("Save Crates"), limit.message) << limit.others;
            // A refused save must leave no file behind, so Save1.crt exists only after the pass
            // with seven others.
            EXPECT_EQ(fs::exists(CardFolder() / "Save1.crt"), limit.others < 8) << limit.others;
        }
        // Clears the rest, leaving Save1.crt alone on the card, so the failures below cannot come
        // from the limit on saves.
        for (int i = 0; i < 7; i++)
            fs::remove(CardFolder() / ("s" + std::to_string(10 + i) + ".crt"));

        // The close itself is carried out, so the error can only come from the editor checking the
        // result of the close.
        fail_card_close = true;
        EXPECT_EQ(drive.Do("Save Crates"), "File Save Error") << "a failed close";
        fail_card_close = false;

        // A damaged save is refused whole: the layout being edited stays.
        std::string cut = two_crates.substr(0, two_crates.size() - 3);
        std::ofstream(CardFolder() / "Save1.crt", std::ios::binary | std::ios::trunc) << cut;
        std::vector<CrateItem *> before = Items();
        drive.Choose(edcrt_options_menu, "Load Crates...");
        EXPECT_EQ(drive.Do("Save1.crt"), "File Load Error");
        // The same pointers in the same order: the crates were never torn down and rebuilt.
        EXPECT_EQ(Items(), before);
        EXPECT_EQ(CRATECOUNT, 2);
        drive.Press(KHPAD_TRIANGLE);

        // The failure lasts for both requests below, until the call with 0 clears it. A save
        // reports it in a message, while the load list just opens empty.
        HostMcFail(0, 0, MC_ERROR_CARD);
        EXPECT_EQ(drive.Do("Save Crates"), "File Save Error") << "a failed open";
        drive.Choose(edcrt_options_menu, "Load Crates...");
        EXPECT_EQ(edcrt_loadeffects_menu->first, nullptr) << "nothing listed";
        HostMcFail(0, 0, 0);
    });
}

// The info text of one frame: the file, the counts and the cursor's state.
static std::vector<PrintedLine> Info(EditorDrive &drive)
{
    // Cleared first, so that the lines returned come from this one idle frame and not from earlier
    // presses.
    printed_lines.clear();
    drive.Frame(0);
    return InfoLines(1024);
}

static std::vector<PrintedLine> Expected(int groups, int crates, const char *cursor)
{
    // Positions are in sixteenths of a pixel: 1024 is 64 pixels from the left, and each line is
    // 256, or 16 pixels, below the one before.
    return {{1024, 256, "EDCRT.CRT"},
            {1024, 512, "CRATEGROUPCOUNT:   " + std::to_string(groups) + "/128"},
            {1024, 768, "CRATECOUNT:   " + std::to_string(crates) + "/256"},
            {1024, 1024, cursor}};
}

CONSOLE_TEST(edcrtDrawInfo, ShowsTheCountsAndTheCursorsState)
{
    InFreshProcess([] {
        StartEditing();
        // The info text shows only the last part of the path, in upper case, so Expected holds for
        // this name as well.
        snprintf(LevelFileName, sizeof LevelFileName, "levels\\b\\edcrt");
        EditorDrive drive(&edcrtdesc);
        EXPECT_EQ(Info(drive), Expected(0, 0, "CURSOR:   FREE"));
        Place(drive, {0, 1, 0});
        Place(drive, {3, 1, 0});
        PutCamera({0, 0.25f, 0});
        drive.Press(KHPAD_CIRCLE);
        EXPECT_EQ(Info(drive), Expected(2, 2, "CURSOR:   LOCKED"));
        // The lock is released before link mode is entered, so the next text describes link mode
        // alone.
        drive.Press(KHPAD_CIRCLE);
        drive.SelectPress(KHPAD_CIRCLE);
        EXPECT_EQ(Info(drive), Expected(2, 2, "CURSOR:   LINK MODE   UNSET"));
        // The destination is the second crate. Choosing it turns UNSET into SET and leaves both
        // counts as they were.
        PutCamera({3, 0.25f, 0});
        drive.Press(KHPAD_CROSS);
        EXPECT_EQ(Info(drive), Expected(2, 2, "CURSOR:   LINK MODE   SET"));
        PANELOFF = 1;
        EXPECT_TRUE(Info(drive).empty()) << "none with the panel off";
        PANELOFF = 0;
    });
}
