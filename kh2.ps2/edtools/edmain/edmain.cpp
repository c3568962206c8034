// The editor shell: the module registry, the main and configuration menus,
// the per-frame hand-over between the menu and the chosen module, and the
// level editor file.
#include "edtools/edmain/edmain.h"

#include "edtools/edcam/edcam.h"
#include "edtools/edui/edui.h"
#include "edtools/edui/eduipick.h"
#include "kh3d/khcamera.h"

#include <cstring>

// Runs the editor as a switch between a menu and one module at a time. Modules link their
// descriptors into ed_list before edmainInit, which initialises them, builds the menu from that
// list and reads the level file. Each frame edmainProcess and edmainRender look at
// ed_module_active: choosing a menu item sets it, and a non-zero result from the module's proc
// clears it. edmainClose empties the registry, so modules must register again before another
// start.
static const unsigned int ROOT_ID = KH_BLKID('K', 'H', '2', '0');

KHFONT *ed_fnt;
int ed_init;
EDDESC *ed_list;
EDDESC *ed_curr;
int ed_module_active;
EDUIMENU *ed_main_menu, *ed_cfg_menu;
KHCAMERA *edmaincam;
int editor_return;
char ed_levelfile[EDMAIN_FILE_NAME_BYTES];

static KHVEC *ed_loc;

// Only the pointer is kept, so readers see the live position and its owner must outlive that use.
// edmainClose does not clear it.
void edmainRegisterLocVec(KHVEC *position) { ed_loc = position; }

KHVEC *edmainQueryLocVec(void) { return ed_loc; }

static unsigned int BlockId(const EDDESC *desc) { return KH_BLKID(desc->id[0], desc->id[1], desc->id[2], desc->id[3]); }

int edmainRegister(EDDESC *desc)
{
    // The close also empties the registry, so a module that registers while the shell runs ends up
    // alone in the list.
    if (ed_init)
        edmainClose();
    // Linked twice, the registry would loop on itself.
    for (const EDDESC *registered = ed_list; registered; registered = registered->next)
        if (registered == desc)
            return 1;
    // New modules go to the head, so registering A, B, C lists them in the menu as C, B, A.
    desc->prev = nullptr;
    desc->next = ed_list;
    if (ed_list)
        ed_list->prev = desc;
    ed_list = desc;
    return 1;
}

int edmainInit(KHFONT *font, const char *level_file)
{
    if (ed_init)
        edmainClose();
    ed_fnt = font;
    ed_module_active = 0;
    // The modules' init routines can use ed_fnt, but the camera, the toolkit's materials and the
    // menus do not exist yet.
    for (EDDESC *desc = ed_list; desc; desc = desc->next)
        if (desc->init)
            desc->init();
    edmaincam = KhCameraCreate();
    eduiInit();
    edmainCreateMainMenu();
    ed_levelfile[0] = 0;
    // A name of 255 characters still fits with its terminator; a longer one leaves the name empty,
    // which turns reading and writing off.
    if (level_file && strlen(level_file) < EDMAIN_FILE_NAME_BYTES)
        strcpy(ed_levelfile, level_file);
    edmainReadLevelFile();
    ed_init = 1;
    return 1;
}

void edmainClose(void)
{
    if (!ed_init)
        return;
    if (edmaincam)
        KhCameraDestroy(edmaincam);
    edmaincam = nullptr;
    for (EDDESC *desc = ed_list; desc;) {
        // Fetched first, because the links are cleared below to leave the descriptor ready for a
        // new registration.
        EDDESC *next = desc->next;
        if (desc->close)
            desc->close();
        desc->next = desc->prev = nullptr;
        desc = next;
    }
    // The configuration menu may still hang below the main menu; destroying the main menu only
    // detaches it, so it is freed once, by the next call.
    eduiMenuDestroy(ed_main_menu);
    eduiMenuDestroy(ed_cfg_menu); // each start builds it anew
    ed_main_menu = ed_cfg_menu = nullptr;
    ed_list = nullptr;
    ed_curr = nullptr;
    ed_init = 0;
}

int edmainProcess(KHPAD *pad, float frame_time)
{
    // Cleared each frame, so a request to leave counts only when it is made during this call, by a
    // menu item or a module.
    editor_return = 0;
    if (ed_module_active && ed_curr) {
        // A module without a proc gives control back at once. ed_curr stays set, so "Reload
        // Current" still refers to it.
        if (!ed_curr->proc || ed_curr->proc(pad, frame_time))
            ed_module_active = 0;
    } else {
        if (!ed_curr)
            ed_curr = ed_list;
        edmainMainMenuProc(pad, frame_time);
    }
    return editor_return;
}

void edmainMainMenuProc(KHPAD *pad, float frame_time)
{
    if (ed_main_menu)
        eduiMenuProcess(ed_main_menu, pad, frame_time);
}

void edmainMainMenuRender(void)
{
    if (ed_main_menu)
        eduiMenuRender(ed_main_menu);
}

void edmainRender(void)
{
    if (ed_module_active && ed_curr) {
        if (ed_curr->render)
            ed_curr->render();
        else
            ed_module_active = 0;
        return;
    }
    edmainMainMenuRender();
}

void edmainSetCamera(const KHMTX *matrix)
{
    if (!edmaincam)
        return;
    edmaincam->mtx = *matrix;
    KhCameraSet(edmaincam);
}

void edmainSetReturn(int value) { editor_return = value; }

// The level editor file.

// Every block inside the root goes to the first registered module of its
// id, or with `only` set, the blocks of that module's id to it alone;
// blocks nobody claims are skipped.
static void ReadLevelFile(const EDDESC *only)
{
    if (!ed_levelfile[0])
        return;
    KHFILE file = KhFileOpen(ed_levelfile, KHFILE_READ);
    if (!file)
        return;
    if (unsigned int root = KhFileBeginBlkRead(file, 0)) {
        // With a foreign root id the loop ends before its first block, and the root is still
        // closed below.
        while (unsigned int id = root == ROOT_ID ? KhFileBeginBlkRead(file, 0) : 0) {
            const EDDESC *reader = nullptr;
            if (only)
                reader = BlockId(only) == id ? only : nullptr;
            else
                for (const EDDESC *desc = ed_list; desc && !reader; desc = desc->next)
                    if (BlockId(desc) == id)
                        reader = desc;
            if (reader && reader->read)
                reader->read(file);
            KhFileEndBlkRead(file);
        }
        KhFileEndBlkRead(file);
    }
    KhFileClose(file);
}

void edmainReadLevelFile(void) { ReadLevelFile(nullptr); }

// 1 when the file was written.
static int WriteLevelFile(void)
{
    KHFILE file = ed_levelfile[0] ? KhFileOpen(ed_levelfile, KHFILE_WRITE) : 0;
    if (!file)
        return 0;
    KhFileBeginBlkWrite(file, ROOT_ID, 1);
    for (EDDESC *desc = ed_list; desc; desc = desc->next) {
        if (!desc->write)
            continue;
        KhFileBeginBlkWrite(file, BlockId(desc), 0);
        desc->write(file);
        KhFileEndBlkWrite(file);
    }
    KhFileEndBlkWrite(file);
    KhFileClose(file);
    return 1;
}

// The main menu.

void popmcbOkay(EDUIMENU *menu, EDUIITEM *, unsigned int)
{
    // This runs from inside eduiMenuProcess for the same menu, which notices the destruction and
    // stops using it.
    eduiMenuDetach(menu);
    eduiMenuDestroy(menu);
}

void popmcbCancel(EDUIMENU *menu, EDUIMENU *) { eduiMenuDestroy(menu); }

static void PopUp(EDUIMENU *menu, const EDUIITEM *item, const char *message)
{
    // The item's x and y are those of its last drawing, so the pop-up opens slightly below and to
    // the right of it.
    EDUIMENU *popup = eduiMenuCreate(item->x + 10, item->y + 10, 180, 50, menu->font, popmcbCancel, message);
    if (!popup)
        return;
    if (EDUIITEM *okay = eduiItemSelCreate(0, edui_standard_colours, 0, 0, popmcbOkay, "Okay"))
        eduiMenuAddItem(popup, okay);
    eduiMenuAttach(ed_main_menu, popup);
}

void cbMMRegSel(EDUIMENU *menu, EDUIITEM *item, unsigned int buttons)
{
    ed_module_active = 1;
    ed_curr = (EDDESC *)item->user;
    if (ed_curr->enter)
        ed_curr->enter(menu, item, buttons);
}

void cbMMReloadAll(EDUIMENU *menu, EDUIITEM *item, unsigned int)
{
    ReadLevelFile(nullptr);
    PopUp(menu, item, "Loaded all");
}

void cbMMReloadCurr(EDUIMENU *menu, EDUIITEM *item, unsigned int)
{
    if (!ed_curr)
        return;
    ReadLevelFile(ed_curr);
    PopUp(menu, item, "Loaded current");
}

// A file that does not open is reported, not announced as written.
void cbMMSaveAll(EDUIMENU *menu, EDUIITEM *item, unsigned int)
{
    PopUp(menu, item, WriteLevelFile() ? "Written all" : "File Save Error");
}

void cbMMEditorConfig(EDUIMENU *, EDUIITEM *item, unsigned int)
{
    if (!ed_cfg_menu || !ed_main_menu)
        return;
    ed_cfg_menu->x = item->x + 10;
    ed_cfg_menu->y = item->y + 10;
    eduiMenuAttach(ed_main_menu, ed_cfg_menu);
}

void cbMMReturnToApp(EDUIMENU *, EDUIITEM *, unsigned int) { editor_return = 1; }

// The main menu has no parent to return to, so triangle leaves it open.
void cbMMCancel(EDUIMENU *, EDUIMENU *) {}

// The toolkit has already detached the menu when it calls this. It must not be destroyed here,
// because cbMMEditorConfig attaches the same menu again.
void cbmcfgCancel(EDUIMENU *menu, EDUIMENU *) { eduiMenuDetach(menu); }

void cbmcfgCameraSpeed(EDUIMENU *, EDUIITEM *item, unsigned int)
{
    // A slider value of 4 gives 0.0078125 for the distance and 0.2 times that, 0.0015625, for the
    // other three, which are the speeds the camera starts with.
    float speed = ((const EDUISLIDER *)item)->value / 512.0f;
    edcamSetSpeed(0.2f * speed, 0.2f * speed, 0.2f * speed, speed);
}

static void AddItem(EDUIMENU *menu, EDUIITEM *item)
{
    if (menu && item)
        eduiMenuAddItem(menu, item);
}

void edmainCreateMainMenu(void)
{
    const unsigned int *colours = edui_standard_colours;
    ed_cfg_menu = eduiMenuCreate(220, 50, 180, 400, ed_fnt, cbmcfgCancel, "Editor Config");
    AddItem(ed_cfg_menu, eduiItemSliderCreate(0, colours, 0, cbmcfgCameraSpeed, "Camera Speed", 1.0f, 9.0f, 1.0f));
    if (ed_cfg_menu)
        eduiMenuFitWidth(ed_cfg_menu, 8);

    ed_main_menu = eduiMenuCreate(220, 50, 180, 400, ed_fnt, cbMMCancel, "Editor Options");
    if (!ed_main_menu)
        return;
    for (EDDESC *desc = ed_list; desc; desc = desc->next) {
        // The modules share radio group 1, so choosing one clears the mark on the others; the
        // commands below have group 0 and leave it alone.
        EDUIITEM *item = eduiItemSelCreate((intptr_t)desc, colours, 0, 1, cbMMRegSel, desc->name);
        AddItem(ed_main_menu, item);
        if (item && desc == ed_curr)
            eduiMenuHighlight(ed_main_menu, item);
    }
    AddItem(ed_main_menu, eduiItemSelCreate(0, colours, 0, 0, cbMMReloadAll, "Reload All"));
    AddItem(ed_main_menu, eduiItemSelCreate(0, colours, 0, 0, cbMMReloadCurr, "Reload Current"));
    AddItem(ed_main_menu, eduiItemSelCreate(0, colours, 0, 0, cbMMSaveAll, "Save All"));
    AddItem(ed_main_menu, eduiItemSelCreate(0, colours, 0, 0, cbMMEditorConfig, "Editor Config"));
    AddItem(ed_main_menu, eduiItemSelCreate(0, colours, 0, 0, cbMMReturnToApp, "Return To App"));
}
