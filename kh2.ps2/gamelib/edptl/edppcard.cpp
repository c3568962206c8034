// The positioner's file commands on host effect files, its memory-card
// menu with the card saves in "/ParticleData" (save, load, merge, delete,
// the save name, the erase question) and its one-line message boxes.
#include "gamelib/edptl/edptl.h"

#include "edtools/edmain/edmain.h"
#include "edtools/edui/edui.h"
#include "khps2/ps2mc.h"

#include <cstdio>

// The last directory listing. Items of the file lists hold only an index into it, so a new listing
// changes which file an item means.
McDirEntry mcdir[EDPP_MC_DIR_ENTRIES];
int mcresult;
// Kept without its extension: "Save1" is written to the card as "Save1.eff".
char mcfilename[EDPP_MC_NAME_BYTES] = "Save1";
EDUIMENU *memcardmenu, *loadeffectsmenu, *mergeeffectsmenu, *deleteeffectsmenu, *filenamemenu, *confirmmenu,
    *messagemenu;

enum { CARD_PORT = 0, CARD_SLOT = 0, PATH_BYTES = 512, SAVES_LIMIT = 8 };

enum : unsigned int { SUCCESS_PEN = 0x8000C000, FAILURE_PEN = 0x800000C0 };

static const unsigned int message_colours[4] = {FAILURE_PEN, 0x80FF0000, 0x80808080, 0x80404040};

void CreateMessageMenu(EDUIMENU *chain, const char *text, int success)
{
    // The global is set only once the menu exists, so a failed creation leaves it naming the
    // earlier message.
    EDUIMENU *message = edppMenuCreate(180, 250, cbCancelMessageMenu, "Message");
    if (!message)
        return;
    messagemenu = message;
    // Only the first pen depends on the outcome; the other three are the same for both kinds of
    // message.
    unsigned int colours[4] = {success == 1 ? SUCCESS_PEN : FAILURE_PEN, message_colours[1], message_colours[2],
                               message_colours[3]};
    // With no select callback the line does nothing when picked; the message goes away through its
    // cancel callback.
    edppAddItem(message, eduiItemSelCreate(1, colours, 0, 0, nullptr, text));
    edppMenuShow(chain, message);
}

// The message closed may be an earlier one whose global a later replaced.
void cbCancelMessageMenu(EDUIMENU *menu, EDUIMENU *)
{
    if (menu == messagemenu)
        messagemenu = nullptr;
    eduiMenuDestroy(menu);
}

// Host files, by the registered name kind.

static bool LevelPath(char *path, bool level_list)
{
    // Kinds other than 1 and 2 return false with the path unwritten, so callers must test the
    // result before they use it. Only the level list's path holds the level name; the general list
    // has one fixed file per kind, shared by all levels.
    switch (levelfilenametype) {
    case 1:
        if (level_list)
            snprintf(path, PATH_BYTES, "%s\\Particle.dat", levelfilename);
        else
            snprintf(path, PATH_BYTES, "Generic\\Particle.dat");
        return true;
    case 2:
        if (level_list)
            snprintf(path, PATH_BYTES, "%s.ptl", levelfilename);
        else
            snprintf(path, PATH_BYTES, "stuff\\general.ptl");
        return true;
    default: return false;
    }
}

void cbFileSaveEffects(EDUIMENU *menu, EDUIITEM *, unsigned int)
{
    char path[PATH_BYTES];
    // The current list picks both the path and the effects written, and an unknown name kind skips
    // the save and reports an error.
    bool saved = LevelPath(path, edpp_effect_list == 1) && edppSaveEffects(path, edpp_effect_list);
    CreateMessageMenu(menu, saved ? "Saved OK" : "File Save Error", saved);
}

// A file that is there and does not load is an error; a missing or empty
// one loads nothing.
static bool LoadIfThere(const char *path, signed char list, int (*load)(const char *, signed char))
{
    return KhFileSize(path) <= 0 || load(path, list);
}

void cbFileLoadEffects(EDUIMENU *menu, EDUIITEM *, unsigned int)
{
    char level[PATH_BYTES], general[PATH_BYTES];
    // Both paths are settled before anything is destroyed, so an unknown name kind leaves the
    // present effects as they were.
    if (!LevelPath(level, true) || !LevelPath(general, false)) {
        CreateMessageMenu(menu, "File Load Error", 0);
        return;
    }
    edppDestroyAllParticles();
    edppDestroyAllEffects();
    bool loaded = LoadIfThere(level, 1, edppLoadEffects);
    // The call stands left of the && so that the general file is still read when the level file
    // failed. It is merged, not loaded, because the level's effects have just come in.
    loaded = LoadIfThere(general, 0, edppMergeEffects) && loaded;
    edppRestartAllEffectsInLevel();
    CreateMessageMenu(menu, loaded ? "Loaded OK" : "File Load Error", loaded);
}

// The memory card: every call waits for its result.

static int Waited(int issued)
{
    // A negative value means the command was not issued, so there is nothing to wait for and the
    // error itself is returned. Otherwise the sync overwrites it with the command's own result.
    int result = issued;
    if (issued >= 0)
        HostMcSync(MC_WAIT, nullptr, &result);
    return result;
}

static int ListCard(const char *pattern)
{
    return Waited(HostMcGetDir(CARD_PORT, CARD_SLOT, pattern, EDPP_MC_DIR_ENTRIES, mcdir));
}

void cbMemCardMenu(EDUIMENU *menu, EDUIITEM *, unsigned int)
{
    int type = 0, free_kb = 0, formatted = 0;
    Waited(HostMcGetInfo(CARD_PORT, CARD_SLOT, &type, &free_kb, &formatted));
    if (!formatted) {
        Waited(HostMcFormat(CARD_PORT, CARD_SLOT));
        Waited(HostMcGetInfo(CARD_PORT, CARD_SLOT, &type, &free_kb, &formatted));
    }
    // The listing and the new directory below are relative to the current directory, so this
    // starts from the root. Once the second change of directory is done, the save, load, merge and
    // delete callbacks can use bare file names.
    Waited(HostMcChangeDir(CARD_PORT, CARD_SLOT, "/"));
    mcresult = ListCard("ParticleData");
    // Nothing found and a failed listing both lead to the directory being made.
    if (mcresult <= 0)
        Waited(HostMcMakeDir(CARD_PORT, CARD_SLOT, "ParticleData"));
    Waited(HostMcChangeDir(CARD_PORT, CARD_SLOT, "/ParticleData"));
    mcresult = ListCard("*");
    memcardmenu = edppMenuCreate(180, 250, cbCancelMemCardMenu, "Memory Card");
    if (!memcardmenu)
        return;
    static const struct {
        const char *text;
        EDUISELECT select;
    } items[] = {
        {"File Name...", cbChangeFileNameMenu},
        {"Save Effects", cbMemCardSaveEffects},
        {"Load Effects...", cbMemCardLoadEffectsMenu},
        {"Merge Effect Types...", cbMemCardMergeEffectsMenu},
        {"Delete Effects...", cbMemCardDeleteEffectsMenu},
        {"Erase Card", cbMemCardEraseConfirm},
    };
    // Each item gets the same user value, since the callback alone tells these entries apart.
    for (const auto &item : items)
        edppAddItem(memcardmenu, eduiItemSelCreate(1, edpp_colours, 0, 0, item.select, item.text));
    edppMenuShow(menu, memcardmenu);
}

void cbCancelMemCardMenu(EDUIMENU *, EDUIMENU *) { edppDestroyMenu(&memcardmenu); }

void cbMemCardSaveEffects(EDUIMENU *menu, EDUIITEM *, unsigned int)
{
    TidyAllEffects();
    // With seven saves listed an eighth is allowed; with eight listed every save is refused,
    // whatever its name.
    if (ListCard("*.eff") >= SAVES_LIMIT) {
        CreateMessageMenu(menu, "Too many Effects Saves", 0);
        return;
    }
    // The extra bytes leave room for the extension after the longest name.
    char name[EDPP_MC_NAME_BYTES + 8];
    snprintf(name, sizeof name, "%s.eff", mcfilename);
    int fd = KhMcOpen(CARD_PORT, CARD_SLOT, name, MC_CREATE, 0);
    if (fd < 0) {
        CreateMessageMenu(menu, "File Save Error", 0);
        return;
    }
    bool saved = edppCardSaveEffects(fd);
    // The close comes first in the expression so that the file is closed after a failed write too,
    // and a failed close turns the save into an error.
    saved = KhMcClose(fd, 0) >= 0 && saved;
    CreateMessageMenu(menu, saved ? "Saved OK" : "File Save Error", saved);
}

// The listed file an item of a file list names.
static const char *ListedName(const EDUIITEM *item)
{
    // The index is the one OpenFileList gave the item, checked here so that an odd value can't
    // read outside the listing.
    return item->user >= 0 && item->user < EDPP_MC_DIR_ENTRIES ? mcdir[item->user].name : "";
}

void cbMemCardLoadEffects(EDUIMENU *menu, EDUIITEM *item, unsigned int)
{
    int fd = KhMcOpen(CARD_PORT, CARD_SLOT, ListedName(item), MC_READ, 0);
    bool loaded = fd >= 0 && edppCardLoadEffects(fd);
    if (fd >= 0)
        loaded = KhMcClose(fd, 0) >= 0 && loaded;
    // Effects are restarted and the nearest one is looked up again only after a full success, the
    // close included.
    if (loaded) {
        edppRestartAllEffectsInLevel();
        edppDetermineNearest(1.0f);
    }
    CreateMessageMenu(menu, loaded ? "Loaded OK" : "File Load Error", loaded);
}

void cbMemCardMergeEffects(EDUIMENU *menu, EDUIITEM *item, unsigned int)
{
    TidyAllEffects();
    int fd = KhMcOpen(CARD_PORT, CARD_SLOT, ListedName(item), MC_READ, 0);
    // Three outcomes: 1 merged, 0 failed, -1 for a file whose version is too low.
    int merged = fd >= 0 ? edppCardMergeEffects(fd) : 0;
    // A failed close lowers only a success to 0, so that -1 still reaches its own message below.
    if (fd >= 0 && KhMcClose(fd, 0) < 0 && merged == 1)
        merged = 0;
    if (merged == -1)
        CreateMessageMenu(menu, "Version too low", 0);
    else
        CreateMessageMenu(menu, merged ? "Merged OK" : "File Load Error", merged);
}

void cbMemCardDeleteEffects(EDUIMENU *menu, EDUIITEM *item, unsigned int)
{
    int result = KhMcDelete(CARD_PORT, CARD_SLOT, ListedName(item), 0);
    // Read before the close, since the menu must not be touched after it. The list is closed
    // because it still shows the deleted file, and the message then hangs below the parent
    // instead.
    EDUIMENU *parent = menu->parent;
    edppCloseMenu(menu);
    if (parent)
        CreateMessageMenu(parent, result < 0 ? "File Delete Error" : "File Delete OK", result >= 0);
}

// The three file lists: the card's saves as they are now.
static void OpenFileList(EDUIMENU *parent, EDUIMENU **global, const char *title, EDUICANCEL cancel,
                         EDUISELECT select)
{
    // Listed afresh on each opening, so saves made or deleted since the last one are taken into
    // account. With no saves, or on a card error, no menu opens.
    mcresult = ListCard("*.eff");
    if (mcresult < 1)
        return;
    *global = edppMenuCreate(180, 250, cancel, title);
    if (!*global)
        return;
    // The index becomes the item's user value, which ListedName later turns back into a file name.
    for (int i = 0; i < mcresult; i++)
        edppAddItem(*global, eduiItemSelCreate(i, edpp_colours, 0, 0, select, mcdir[i].name));
    edppMenuShow(parent, *global);
}

void cbMemCardLoadEffectsMenu(EDUIMENU *menu, EDUIITEM *, unsigned int)
{
    OpenFileList(menu, &loadeffectsmenu, "Load Effects", cbMemCardCancelLoadEffectsMenu, cbMemCardLoadEffects);
}

void cbMemCardMergeEffectsMenu(EDUIMENU *menu, EDUIITEM *, unsigned int)
{
    OpenFileList(menu, &mergeeffectsmenu, "Merge Effects", cbMemCardCancelMergeEffectsMenu, cbMemCardMergeEffects);
}

void cbMemCardDeleteEffectsMenu(EDUIMENU *menu, EDUIITEM *, unsigned int)
{
    OpenFileList(menu, &deleteeffectsmenu, "Delete Effects", cbMemCardCancelDeleteEffectsMenu,
                 cbMemCardDeleteEffects);
}

void cbMemCardCancelLoadEffectsMenu(EDUIMENU *, EDUIMENU *) { edppDestroyMenu(&loadeffectsmenu); }
void cbMemCardCancelMergeEffectsMenu(EDUIMENU *, EDUIMENU *) { edppDestroyMenu(&mergeeffectsmenu); }
void cbMemCardCancelDeleteEffectsMenu(EDUIMENU *, EDUIMENU *) { edppDestroyMenu(&deleteeffectsmenu); }

// The save name.

void cbChangeFileNameMenu(EDUIMENU *menu, EDUIITEM *, unsigned int)
{
    filenamemenu = edppMenuCreate(180, 250, cbCancelChangeFileNameMenu, "File Name");
    if (!filenamemenu)
        return;
    // The text item starts with the present name, so the user edits that instead of typing from
    // nothing.
    EDUIITEM *item = edppAddItem(filenamemenu, eduiItemTextPickCreate(1, edpp_colours, cbChangeFileName, "File Name"));
    if (item)
        snprintf(((EDUITEXTPICK *)item)->buffer, EDUI_TEXT_BYTES, "%s", mcfilename);
    edppMenuShow(menu, filenamemenu);
}

void cbChangeFileName(EDUIMENU *, EDUIITEM *item, unsigned int)
{
    // The copy is bounded by the size of the name, and the next save to the card uses it.
    edppCopyName(mcfilename, sizeof mcfilename, ((EDUITEXTPICK *)item)->buffer);
}

void cbCancelChangeFileNameMenu(EDUIMENU *, EDUIMENU *) { edppDestroyMenu(&filenamemenu); }

// The erase question, which leaves the card alone.

void cbMemCardEraseConfirm(EDUIMENU *menu, EDUIITEM *, unsigned int)
{
    confirmmenu = edppMenuCreate(180, 250, cbCancelConfirmMenu, "Erase Card?");
    if (!confirmmenu)
        return;
    edppAddItem(confirmmenu, eduiItemSelCreate(1, edpp_colours, 0, 0, cbConfirmMenuNo, "No"));
    edppAddItem(confirmmenu, eduiItemSelCreate(1, edpp_colours, 0, 0, cbMemCardErase, "Yes"));
    edppMenuShow(menu, confirmmenu);
}

void cbConfirmMenuNo(EDUIMENU *menu, EDUIITEM *, unsigned int) { edppCloseMenu(menu); }

void cbMemCardErase(EDUIMENU *menu, EDUIITEM *, unsigned int)
{
    EDUIMENU *parent = menu->parent;
    edppCloseMenu(menu);
    if (parent)
        CreateMessageMenu(parent, "Test message", 0);
}

void cbCancelConfirmMenu(EDUIMENU *, EDUIMENU *) { edppDestroyMenu(&confirmmenu); }
