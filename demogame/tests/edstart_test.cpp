// Starting the editors from the settings: nothing without KH_EDITOR or on a
// level without a player, the shell started otherwise, unknown ids reported.
#include "demogame/edstart.h"
#include "demogame/level.h"
#include "edtools/edmain/edmain.h"
#include "edtools/edui/edui.h"
#include "host/testsupport/consoletest.h"
#include "kh3d/khfont.h"
#include "kh3d/tests/scenetest.h"

#include <algorithm>
#include <string>
#include <vector>

// Starts the editor shell inside a fresh process for each test, so globals such as ed_init and
// ed_main_menu left by one test cannot reach the next. The first test passes module lists straight
// to EditorStartWith and compares the resulting menu and console messages with what it expects.
// The second goes through EditorStart, which takes only the font. MenuLabels reads the menu back
// in order, giving an empty list when there is none.
static std::vector<std::string> MenuLabels(void)
{
    std::vector<std::string> labels;
    for (const EDUIITEM *item = ed_main_menu ? ed_main_menu->first : nullptr; item; item = item->next)
        labels.push_back(item->text);
    return labels;
}

static const std::vector<std::string> fixed_items = {"Reload All", "Reload Current", "Save All", "Editor Config",
                                                     "Return To App"};

static std::vector<std::string> WithModules(std::vector<std::string> modules)
{
    // The list is taken by value, so the caller's is untouched; the fixed items go last, as in the
    // menu.
    modules.insert(modules.end(), fixed_items.begin(), fixed_items.end());
    return modules;
}

CONSOLE_TEST(EditorStart, StartsTheShellWhenModulesAreNamedAndReportsUnknownIds)
{
    InFreshProcess([] {
        StartRenderer();
        KhFntInit();
        // A null list starts nothing, unlike the empty string below, which opens a menu of just
        // the fixed items.
        EXPECT_EQ(EditorStartWith(nullptr, "level.edt", system_font), 0) << "KH_EDITOR unset";
        EXPECT_EQ(ed_init, 0);

        // The main menu lists the modules from the last registered.
        const struct {
            const char *modules;
            std::vector<std::string> items;
            // In message order: for "objt,nope,,toolongid,anim" the two unknown ids are reported,
            // while the empty entry between the commas is not.
            std::vector<std::string> reported;
        } cases[] = {
            {"", fixed_items, {}},
            {"objt,nope,,toolongid,anim",
             WithModules({"Anim Editor", "Object Editor"}),
             {"no editor module \"nope\"", "no editor module \"toolongid\""}},
            {"ptlp", WithModules({"Particle Positioner"}), {}},
        };
        // The cases share one process, so each start must replace the menu of the one before, or
        // its labels would pile up.
        for (const auto &k : cases) {
            ConsoleCapture console;
            EXPECT_EQ(EditorStartWith(k.modules, "level.edt", system_font), 1) << k.modules;
            EXPECT_EQ(ed_init, 1);
            EXPECT_EQ(ed_fnt, system_font);
            EXPECT_STREQ(ed_levelfile, "level.edt");
            EXPECT_EQ(MenuLabels(), k.items) << k.modules;
            std::vector<std::string> reported;
            // Other console messages are ignored.
            for (const std::string &message : console.Messages())
                if (message.find("editor module") != std::string::npos)
                    reported.push_back(message);
            EXPECT_EQ(reported, k.reported) << k.modules;
        }

        // "all" registers every module, in the table's order.
        ConsoleCapture console;
        EXPECT_EQ(EditorStartWith("all", "level.edt", system_font), 1);
        EXPECT_EQ(MenuLabels(), WithModules({"Light Editor", "Berrix Editor", "AI Editor", "Crate Editor", "Anim Editor",
                                             "Object Editor", "Particle Positioner"}));
        for (const std::string &message : console.Messages())
            EXPECT_EQ(message.find("editor module"), std::string::npos) << message;
    });
}

CONSOLE_TEST(EditorStart, LeavesLevelsWithoutAPlayerAndAnUnsetSettingAlone)
{
    InFreshProcess([] {
        StartRenderer();
        KhFntInit();
        for (int level : {(int)LEVEL_TITLES, 1}) {
            // The level reaches EditorStart through LDATA, so it must be set before the call.
            LDATA = &LData[level];
            EXPECT_EQ(EditorStart(system_font), 0) << level;
            EXPECT_EQ(ed_init, 0) << level;
        }
    });
}
