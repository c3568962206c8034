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

static int MenuItems(void)
{
    int count = 0;
    for (const EDUIITEM *item = ed_main_menu ? ed_main_menu->first : nullptr; item; item = item->next)
        count++;
    return count;
}

CONSOLE_TEST(EditorStart, StartsTheShellWhenModulesAreNamedAndReportsIdsThisBuildLacks)
{
    InFreshProcess([] {
        StartRenderer();
        KhFntInit();
        EXPECT_EQ(EditorStartWith(nullptr, "level.edt", system_font), 0) << "KH_EDITOR unset";
        EXPECT_EQ(ed_init, 0);

        // Registered modules stay registered, so each case adds to the last.
        const struct {
            const char *modules;
            int items;
            std::vector<std::string> reported;
        } cases[] = {
            {"", 5, {}},
            {"crat,nope,,toolongid",
             5,
             {"no editor module \"crat\" in this build", "no editor module \"nope\" in this build",
              "no editor module \"toolongid\" in this build"}},
            {"ptlp", 6, {}},
            {"all", 6, {}},
        };
        for (const auto &k : cases) {
            ConsoleCapture console;
            EXPECT_EQ(EditorStartWith(k.modules, "level.edt", system_font), 1) << k.modules;
            EXPECT_EQ(ed_init, 1);
            EXPECT_EQ(ed_fnt, system_font);
            EXPECT_STREQ(ed_levelfile, "level.edt");
            EXPECT_EQ(MenuItems(), k.items) << k.modules;
            std::vector<std::string> reported;
            for (const std::string &message : console.Messages())
                if (message.find("editor module") != std::string::npos)
                    reported.push_back(message);
            EXPECT_EQ(reported, k.reported) << k.modules;
        }
    });
}

CONSOLE_TEST(EditorStart, LeavesLevelsWithoutAPlayerAndAnUnsetSettingAlone)
{
    InFreshProcess([] {
        StartRenderer();
        KhFntInit();
        for (int level : {(int)LEVEL_TITLES, 1}) {
            LDATA = &LData[level];
            EXPECT_EQ(EditorStart(system_font), 0) << level;
            EXPECT_EQ(ed_init, 0) << level;
        }
    });
}
