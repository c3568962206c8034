// The crate editor: the cursor and marker crates, adding, removing, locking
// and linking crates, the info text, the menus and the card saves; see
// edcrate.h.
#include "demogame/edcrate.h"

#include "demogame/ai_place.h"
#include "demogame/berrix.h"
#include "demogame/camera.h"
#include "demogame/crate.h"
#include "demogame/crate_draw.h"
#include "demogame/crate_query.h"
#include "demogame/crate_type.h"
#include "demogame/creature.h"
#include "demogame/edshared.h"
#include "demogame/game.h"
#include "demogame/mainloop.h"
#include "demogame/panel.h"
#include "edtools/edcam/edcam.h"
#include "gamelib/edobj/edobjedit.h"
#include "gamelib/terrain/terrain.h"
#include "kh3d/khfont.h"
#include "kh3d/khmtl.h"
#include "khps2/ps2ctl.h"
#include "khps2/ps2mc.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>

// Edits the level's crate list with a cursor at the fly camera's target and derives the game's
// tables from that list. Each frame edcrtProc gives the pad either to the open menu or to
// edcrtDoInput, which finds the crate at the cursor, places the marker and acts on the buttons;
// edcrtRender repeats the lookup and draws. The highlighted, locked and link pointers are shared
// by input, drawing and menus, so they must be cleared or moved on before their crate is
// destroyed. Changes to the list are followed by Rebuild. Memory card work shares one directory
// listing and one result, so requests run one at a time.
EDDESC edcrtdesc = {nullptr, nullptr, "Crate Editor", edcrtInit, edcrtClose, edcrtEnter, nullptr, nullptr,
                    nullptr, {'c', 'r', 'a', 't'}, edcrtProc, edcrtRender};

// An index into crate_list, not a type id; the id is read from the entry when a crate is added.
int edcrt_currentselcrate;
int edcrt_terrainlock = 1;
// The blink clock, advanced by 5 on each edcrtProc call that is not held up by a screen dump.
int edcrt_count;
KHVEC edcrt_cam_pos;
int edcrt_cam_ax, edcrt_cam_ay;
KHMTL *edcrt_mtl_zoff;
// Holds the name without its extension; SaveToCard appends ".crt".
char edcrt_mcfilename[EDCRT_MC_NAME_BYTES] = "Save1";
// The latest directory listing. File menu items keep indices into it, so it must not be refilled
// while such a menu is still in use.
McDirEntry edcrt_mcdir[EDCRT_MC_DIR_ENTRIES];
int edcrt_mcresult;
EDUIMENU *edcrt_active_menu, *edcrt_options_menu, *edcrt_memcard_menu, *edcrt_filename_menu,
    *edcrt_loadeffects_menu, *edcrt_deleteeffects_menu, *edcrt_cratetypes_menu, *edcrt_specifictype_menu;

enum { CARD_PORT = 0, CARD_SLOT = 0, CARD_SAVES_LIMIT = 8, BLINK_COUNTS = 150 };

// The pad record's pressure bytes that turn the free marker.
enum { PRESSURE_RIGHT = 8, PRESSURE_LEFT = 9 };


// The tables the game plays on, made anew from the crate list.
static void Rebuild(void)
{
    CRATEGROUPCOUNT = CRATECOUNT = 0;
    ConvertCrateData();
    ResetCrates();
}

// With steps of 5 and a period of 150, a full blink takes 30 frames: counts 0 to 70 are on for 15
// frames, and 75 to 145 are off for 15.
static bool Blinking(void) { return edcrt_count % BLINK_COUNTS < BLINK_COUNTS / 2; }

// Keeps the editor's index, the shared selection and the blinking preview in step, so the type
// must be changed through here.
static void ChooseType(int type)
{
    edcrt_currentselcrate = type;
    current_selected_crate = type;
    flash_crate->type = crate_list[type].id;
}

// The cursor.

// Where an add would put a crate: on the locked group's grid, or free at
// the cursor (on the ground with the terrain lock).
static void PlaceMarker(const KHVEC *pos)
{
    if (locked_crate) {
        KHVEC offset = {pos->x - locked_crate->pos.x, pos->y - locked_crate->pos.y, pos->z - locked_crate->pos.z};
        KHVEC local;
        // Turning the offset back by the group's angle gives coordinates along the group's own
        // axes, where cells can be found by rounding.
        KhVecRotateY(&local, &offset, -(int)locked_crate->angle);
        // Adding half a crate before the floor rounds to the nearest cell. With a CRATE_HALF of
        // 0.25, a local x of 0.3 gives floor(1.1) = 1 and -0.3 gives floor(-0.1) = -1, where a
        // plain cast would give 0.
        marker_crate->gx = (short)floorf(2.0f * (local.x + CRATE_HALF));
        marker_crate->gy = (short)floorf(2.0f * (local.y + CRATE_HALF));
        marker_crate->gz = (short)floorf(2.0f * (local.z + CRATE_HALF));
        marker_crate->angle = locked_crate->angle;
        KHVEC cell = {marker_crate->gx * CRATE_SIZE, marker_crate->gy * CRATE_SIZE, marker_crate->gz * CRATE_SIZE};
        KHVEC turned;
        // The snapped cell is turned forward again and added to the leader's position, so the
        // marker sits exactly on the grid and not at the cursor.
        KhVecRotateY(&turned, &cell, locked_crate->angle);
        KhVecAdd(&marker_crate->pos, &locked_crate->pos, &turned);
    } else {
        float y = pos->y;
        if (edcrt_terrainlock) {
            float ground = NewShadowMask(pos, -1);
            // The marker's centre goes half a crate above the ground. Without ground the two
            // halves cancel and the cursor's own height is used.
            y = (ground == TERR_NO_HEIGHT ? pos->y - CRATE_HALF : ground) + CRATE_HALF;
        }
        marker_crate->pos = {pos->x, y, pos->z};
        // A free crate starts a group of its own, whose origin is cell 0, 0, 0.
        marker_crate->gx = marker_crate->gy = marker_crate->gz = 0;
    }
    // The preview shares the marker's place, so it shows where the chosen type would be added.
    flash_crate->pos = marker_crate->pos;
    flash_crate->angle = marker_crate->angle;
}

static void DrawMarkerAt(CrateItem *marker, const CrateItem *over)
{
    // The marker is moved just before it is drawn, so one marker crate can be drawn over several
    // crates in a frame.
    marker->pos = over->pos;
    marker->angle = over->angle;
    DrawCrate(marker);
}

void edcrtDrawBoxyThing(KHVEC *pos)
{
    PlaceMarker(pos);
    if (locked_crate)
        DrawMarkerAt(lock_crate, locked_crate);
    if (triggerorigin_crate) {
        // In link mode the highlight alternates between the two ends of the link: the origin in
        // the first half of the blink, the destination in the second. With no destination yet, the
        // origin simply blinks.
        if (Blinking())
            DrawMarkerAt(highlight_crate, triggerorigin_crate);
        else if (triggerdest_crate)
            DrawMarkerAt(highlight_crate, triggerdest_crate);
        if (triggerdest_crate)
            DrawMtlLine3D(edcrt_mtl_zoff, &triggerorigin_crate->pos, &triggerdest_crate->pos);
    }
    // Over an existing crate the highlight replaces the free marker. The type preview blinks only
    // when neither a lock nor link mode is active.
    if (highlighted_crate) {
        DrawMarkerAt(highlight_crate, highlighted_crate);
    } else {
        DrawCrate(marker_crate);
        if (!locked_crate && !triggerorigin_crate && Blinking())
            DrawCrate(flash_crate);
    }
}

// Editing.

static void AddAtMarker(void)
{
    // A place already taken is refused silently, before a crate is taken from the list.
    if (FindOverlap(marker_crate))
        return;
    int type = crate_list[edcrt_currentselcrate].id;
    CrateItem *item = AddCrate(type, &marker_crate->pos);
    if (!item)
        return;
    item->type = type;
    item->angle = marker_crate->angle;
    // With a lock the new crate joins the locked group and needs its grid cell. Without one it
    // leads itself, which is how a group of one is stored.
    if (locked_crate) {
        item->leader = locked_crate;
        item->gx = marker_crate->gx;
        item->gy = marker_crate->gy;
        item->gz = marker_crate->gz;
    } else {
        item->leader = item;
    }
    Rebuild();
}

// A removed leader hands its group to the first other member in list
// order, whose cell becomes the grid's origin.
static void Remove(CrateItem *item)
{
    // Clears links that point at the crate first, so that none is left naming a destroyed one.
    for (CrateItem *other = NextCrate(nullptr); other; other = NextCrate(other))
        if (other->linked == item)
            other->linked = nullptr;
    // Losing the origin ends link mode altogether, while losing the destination only leaves the
    // link unset.
    if (triggerorigin_crate == item)
        triggerorigin_crate = triggerdest_crate = nullptr;
    else if (triggerdest_crate == item)
        triggerdest_crate = nullptr;
    if (item->leader == item) {
        CrateItem *successor = nullptr;
        for (CrateItem *other = NextCrate(nullptr); other && !successor; other = NextCrate(other))
            if (other != item && other->leader == item)
                successor = other;
        if (successor) {
            // The cell is copied first because the loop below also rebases the successor itself.
            // With a successor at (2, 0, 1), a member at (3, 0, 1) becomes (1, 0, 0) and the
            // successor (0, 0, 0); world positions stay as they are.
            short gx = successor->gx, gy = successor->gy, gz = successor->gz;
            for (CrateItem *other = NextCrate(nullptr); other; other = NextCrate(other)) {
                if (other == item || other->leader != item)
                    continue;
                other->leader = successor;
                other->gx -= gx;
                other->gy -= gy;
                other->gz -= gz;
            }
        }
        // The lock follows the group to its new leader, or ends when no member is left.
        if (locked_crate == item)
            locked_crate = successor;
    }
    if (highlighted_crate == item)
        highlighted_crate = nullptr;
    // Comes after the steps above, which still compare pointers with the crate and read its
    // leader.
    DestroyCrate(item);
    Rebuild();
}

static void ToggleLinkMode(void)
{
    if (triggerorigin_crate) {
        triggerorigin_crate = triggerdest_crate = nullptr;
    } else if (highlighted_crate) {
        triggerorigin_crate = highlighted_crate;
        // Starts from the link the crate already has, so the info text shows SET at once for a
        // linked crate.
        triggerdest_crate = highlighted_crate->linked;
    }
}

static void ToggleLock(void)
{
    // In link mode circle only leaves that mode and keeps the lock as it was. Otherwise it
    // releases the lock or takes a new one.
    if (triggerorigin_crate) {
        triggerorigin_crate = triggerdest_crate = nullptr;
    } else if (locked_crate) {
        locked_crate = nullptr;
    } else if (highlighted_crate) {
        // Locks the group's leader whichever member is highlighted, since grid cells are counted
        // from the leader.
        locked_crate = highlighted_crate->leader;
        marker_crate->angle = flash_crate->angle = locked_crate->angle;
    }
}

static void ReadCamera(void) { edcamGetPosAng(&edcrt_cam_pos, &edcrt_cam_ax, &edcrt_cam_ay); }

void edcrtDoInput(KHPAD *pad, float)
{
    edcamMove(pad);
    ReadCamera();
    // A locked marker takes the group's angle, so pressure turns it only when free. The cast wraps
    // the angle to 16 bits: 65530 plus a turn of 10 gives 4.
    if (!locked_crate) {
        int turn = pad->read_data[PRESSURE_RIGHT] - pad->read_data[PRESSURE_LEFT];
        marker_crate->angle = flash_crate->angle = (unsigned short)(marker_crate->angle + turn);
    }
    // The buttons act on what the cursor is at now, not at the last drawing.
    highlighted_crate = FindLocalCrate(&edcrt_cam_pos);
    // Placed again after the camera moved, so that AddAtMarker uses this frame's position.
    PlaceMarker(&edcrt_cam_pos);
    unsigned int pressed = pad->buttons_pressed;
    if (pressed & KHPAD_SQUARE)
        edcrt_active_menu = edcrt_options_menu;
    if (pressed & KHPAD_CROSS) {
        if (triggerorigin_crate) {
            // Cross over empty space stores null, which removes the link. Link mode stays on
            // either way, so another destination can be tried.
            triggerorigin_crate->linked = triggerdest_crate = highlighted_crate;
            Rebuild();
        } else {
            AddAtMarker();
        }
    }
    if (pressed & KHPAD_TRIANGLE && highlighted_crate)
        Remove(highlighted_crate);
    if (pressed & KHPAD_CIRCLE) {
        if (pad->buttons & KHPAD_SELECT)
            ToggleLinkMode();
        else
            ToggleLock();
    }
    if (pressed & KHPAD_UP)
        ChooseType((edcrt_currentselcrate + 1) % EDCRT_PLACE_TYPES);
    // Adding one less than the count steps back without going negative: from type 0 it reaches the
    // last one.
    if (pressed & KHPAD_DOWN)
        ChooseType((edcrt_currentselcrate + EDCRT_PLACE_TYPES - 1) % EDCRT_PLACE_TYPES);
}

// The module.

int edcrtProc(KHPAD *pad, float frame_time)
{
    if (screendump)
        return 0;
    // Counted before the menu test, so the markers go on blinking behind an open menu.
    edcrt_count += 5;
    if (edcrt_active_menu) {
        eduiMenuProcess(edcrt_active_menu, pad, frame_time);
        return 0;
    }
    edcrtDoInput(pad, frame_time);
    return pad->buttons_pressed & KHPAD_START ? 1 : 0;
}

enum { INFO_X = 1024, INFO_LINE = 256 };

void edcrtDrawInfo(void)
{
    if (PANELOFF)
        return;
    char name[LEVEL_NAME_BYTES];
    EditorLevelName(name, sizeof name);
    KhFntSet(ed_fnt);
    KhFntScale(8, 12);
    KhFntPrintEx(INFO_X, INFO_LINE, 0, "%s.CRT", name);
    KhFntPrintEx(INFO_X, 2 * INFO_LINE, 0, "CRATEGROUPCOUNT:   %i/%i", CRATEGROUPCOUNT, (int)CRATE_GROUPS);
    KhFntPrintEx(INFO_X, 3 * INFO_LINE, 0, "CRATECOUNT:   %i/%i", CRATECOUNT, (int)CRATE_RECORDS);
    if (triggerorigin_crate)
        KhFntPrintEx(INFO_X, 4 * INFO_LINE, 0, "CURSOR:   LINK MODE   %s", triggerdest_crate ? "SET" : "UNSET");
    else
        KhFntPrintEx(INFO_X, 4 * INFO_LINE, 0, "CURSOR:   %s", locked_crate ? "LOCKED" : "FREE");
}

void edcrtRender(void)
{
    edcrtDrawInfo();
    edcamSet();
    // Looked up again because a menu action may have changed the list since the input step.
    highlighted_crate = FindLocalCrate(&edcrt_cam_pos);
    DrawCameraTarget(&edcrt_cam_pos);
    edcrtDrawBoxyThing(&edcrt_cam_pos);
    if (edcrt_active_menu) {
        KhFntScale(12, 12);
        eduiMenuRender(edcrt_active_menu);
    }
}

void edcrtEnter(EDUIMENU *, EDUIITEM *, unsigned int)
{
    EditorResetPlay();
    // The tables are made from the list on every entry, before anything is drawn or saved.
    Rebuild();
    // The start place is used only while edcrt_used is clear; later entries keep the camera where
    // it is.
    if (!edcrt_used) {
        KHVEC at = EditorStartPlace();
        edcamSetPos(&at);
        edcrt_used = 1;
    }
    ReadCamera();
    ChooseType(edcrt_currentselcrate);
}

// Menus.

static void DropMenu(EDUIMENU *menu, EDUIMENU *)
{
    for (EDUIMENU **slot : {&edcrt_memcard_menu, &edcrt_filename_menu, &edcrt_loadeffects_menu,
                            &edcrt_deleteeffects_menu, &edcrt_cratetypes_menu, &edcrt_specifictype_menu})
        if (*slot == menu)
            edDropMenu(slot);
}

static void HideOptions(EDUIMENU *, EDUIMENU *) { edcrt_active_menu = nullptr; }

static void SaveCrateData(EDUIMENU *menu, EDUIITEM *, unsigned int)
{
    // The file is written from freshly converted tables. ResetCrates then runs whether or not the
    // write succeeded.
    Rebuild();
    int saved = WriteCrateData();
    ResetCrates();
    edReport(menu, saved ? "Saved OK" : "File Save Error", saved);
}

static void SetTerrainLock(EDUIMENU *, EDUIITEM *item, unsigned int) { edcrt_terrainlock = item->state; }

// The type slot the "Type %d" menu open sets.
static int type_slot;

static void SetSlotType(EDUIMENU *, EDUIITEM *item, unsigned int)
{
    if (highlighted_crate) {
        highlighted_crate->types[type_slot] = (signed char)item->user;
        // Slot 0 also sets the crate's main type, so the two must change together.
        if (type_slot == 0)
            highlighted_crate->type = (int)item->user;
        Rebuild();
    }
    // The type list closes after a choice, also when no crate is highlighted any more.
    edDropMenu(&edcrt_specifictype_menu);
}

enum { NAMED_TYPES = 19 };

static void OpenSlotTypes(EDUIMENU *menu, EDUIITEM *item, unsigned int)
{
    if (!highlighted_crate)
        return;
    type_slot = (int)item->user;
    char title[24];
    snprintf(title, sizeof title, "Type %d", type_slot + 1);
    EDUIMENU *types = edSubMenu(menu, &edcrt_specifictype_menu, 250, 300, DropMenu, title);
    if (!types)
        return;
    int current = highlighted_crate->types[type_slot];
    // The value -1 stands for an empty slot; the other entries carry the loop number that also
    // picks their name.
    edAddChoice(types, -1, current == -1, SetSlotType, "NULL");
    for (int id = 0; id < NAMED_TYPES; id++)
        edAddChoice(types, id, current == id, SetSlotType, crate_list[id].name);
}

static void OpenCrateTypes(EDUIMENU *menu, EDUIITEM *, unsigned int)
{
    if (!highlighted_crate)
        return;
    EDUIMENU *types = edSubMenu(menu, &edcrt_cratetypes_menu, 180, 300, DropMenu, "Crate Types");
    // Slots count from 0 in the code and from 1 in the text. A menu that could not be made skips
    // the loop.
    for (int slot = 0; types && slot < 4; slot++) {
        char text[24];
        snprintf(text, sizeof text, "Type %d...", slot + 1);
        edAdd(types, eduiItemSelCreate(slot, edui_standard_colours, 0, 0, OpenSlotTypes, text));
    }
}

// The memory card: every request is waited for and its result kept.

static int Waited(int issued)
{
    // A request refused at once keeps its negative code as the result, with nothing to wait for.
    // Otherwise HostMcSync blocks and replaces the value with the final result.
    edcrt_mcresult = issued;
    if (issued >= 0)
        HostMcSync(MC_WAIT, nullptr, &edcrt_mcresult);
    return edcrt_mcresult;
}

static int ListCard(const char *pattern)
{
    return Waited(HostMcGetDir(CARD_PORT, CARD_SLOT, pattern, EDCRT_MC_DIR_ENTRIES, edcrt_mcdir));
}

static void SaveToCard(EDUIMENU *menu, EDUIITEM *, unsigned int)
{
    // The limit counts the saves already there, so with 8 of them even writing over an existing
    // name is refused. A negative result of the listing passes this test and leaves the open to
    // report the error.
    if (ListCard("*.crt") >= CARD_SAVES_LIMIT) {
        edReport(menu, "Too many Crate Saves", 0);
        return;
    }
    char name[EDCRT_MC_NAME_BYTES + 8];
    snprintf(name, sizeof name, "%s.crt", edcrt_mcfilename);
    int fd = Waited(HostMcOpen(CARD_PORT, CARD_SLOT, name, MC_CREATE));
    if (fd < 0) {
        edReport(menu, "File Save Error", 0);
        return;
    }
    Rebuild();
    bool saved = WriteCardCrateData(fd);
    // The close stands first in the test so that it runs even after a failed write; both must
    // succeed for the save to count.
    saved = Waited(HostMcClose(fd)) >= 0 && saved;
    ResetCrates();
    edReport(menu, saved ? "Saved OK" : "File Save Error", saved);
}

// The listed file an item of a file list names.
static const char *ListedName(const EDUIITEM *item)
{
    return item->user >= 0 && item->user < EDCRT_MC_DIR_ENTRIES ? edcrt_mcdir[item->user].name : "";
}

// The card file is read whole and checked before the list is touched, so
// a failed load keeps the layout being edited.
static void LoadFromCard(EDUIMENU *menu, EDUIITEM *item, unsigned int)
{
    int fd = Waited(HostMcOpen(CARD_PORT, CARD_SLOT, ListedName(item), MC_READ));
    bool loaded = fd >= 0 && ReadCardCrateData(fd);
    // Closes whatever was opened, also after a failed read, and a failed close counts as a failed
    // load.
    if (fd >= 0)
        loaded = Waited(HostMcClose(fd)) >= 0 && loaded;
    if (loaded) {
        // The group count that came with the card data is held across ResetAllCrates and put back
        // for ReadInCrateData.
        int groups = CRATEGROUPCOUNT;
        // These pointers name crates of the old list, so they are cleared before it is emptied.
        locked_crate = highlighted_crate = triggerorigin_crate = triggerdest_crate = nullptr;
        ResetAllCrates();
        CRATEGROUPCOUNT = groups;
        ReadInCrateData();
    }
    // The tables follow the list, whichever it now holds.
    Rebuild();
    edReport(menu, loaded ? "Loaded OK" : "File Load Error", loaded);
}

static void DeleteFromCard(EDUIMENU *menu, EDUIITEM *item, unsigned int)
{
    int result = Waited(HostMcDelete(CARD_PORT, CARD_SLOT, ListedName(item)));
    // The parent is taken before the menu is detached and dropped. The list goes because its
    // entries no longer match the card, and the report is therefore shown on the parent.
    EDUIMENU *parent = menu->parent;
    eduiMenuDetach(menu);
    if (menu->cancel)
        menu->cancel(menu, parent);
    if (parent)
        edReport(parent, result < 0 ? "File Delete Error" : "File Delete OK", result >= 0);
}

static void OpenFileList(EDUIMENU *parent, EDUIMENU **slot, const char *title, EDUISELECT select)
{
    // Listed before the items are made, as each keeps its index into this listing. An error gives
    // a negative count and thus an empty list, and the array's size bounds the loop.
    int listed = ListCard("*.crt");
    EDUIMENU *list = edSubMenu(parent, slot, 180, 250, DropMenu, title);
    for (int i = 0; list && i < listed && i < EDCRT_MC_DIR_ENTRIES; i++)
        edAdd(list, eduiItemSelCreate(i, edui_standard_colours, 0, 0, select, edcrt_mcdir[i].name));
}

static void OpenLoadList(EDUIMENU *menu, EDUIITEM *, unsigned int)
{
    OpenFileList(menu, &edcrt_loadeffects_menu, "Load Crates", LoadFromCard);
}

static void OpenDeleteList(EDUIMENU *menu, EDUIITEM *, unsigned int)
{
    OpenFileList(menu, &edcrt_deleteeffects_menu, "Delete Save", DeleteFromCard);
}

static void SetFileName(EDUIMENU *, EDUIITEM *item, unsigned int)
{
    const char *entered = ((EDUITEXTPICK *)item)->buffer;
    // A longer entry is cut to leave room for the closing zero, which is written separately
    // because memcpy copies only the characters.
    size_t length = strnlen(entered, sizeof edcrt_mcfilename - 1);
    memcpy(edcrt_mcfilename, entered, length);
    edcrt_mcfilename[length] = 0;
}

static void OpenFileName(EDUIMENU *menu, EDUIITEM *, unsigned int)
{
    EDUIMENU *names = edSubMenu(menu, &edcrt_filename_menu, 180, 250, DropMenu, "File Name");
    EDUIITEM *item = edAdd(names, eduiItemTextPickCreate(1, edui_standard_colours, SetFileName, "File Name"));
    // Puts the current name into the text field, so editing starts from it.
    if (item)
        snprintf(((EDUITEXTPICK *)item)->buffer, EDUI_TEXT_BYTES, "%s", edcrt_mcfilename);
}

// Opens the card, formatting an unformatted one, and makes sure of its
// "/CrateData" folder.
static void OpenMemCard(EDUIMENU *menu, EDUIITEM *, unsigned int)
{
    int type = 0, free_kb = 0, formatted = 0;
    Waited(HostMcGetInfo(CARD_PORT, CARD_SLOT, &type, &free_kb, &formatted));
    if (!formatted) {
        Waited(HostMcFormat(CARD_PORT, CARD_SLOT));
        Waited(HostMcGetInfo(CARD_PORT, CARD_SLOT, &type, &free_kb, &formatted));
    }
    // Starts at the root, because the folder is looked for and made relative to the current
    // directory.
    Waited(HostMcChangeDir(CARD_PORT, CARD_SLOT, "/"));
    if (ListCard("CrateData") <= 0)
        Waited(HostMcMakeDir(CARD_PORT, CARD_SLOT, "CrateData"));
    // Later listings, opens and deletes use bare file names, so they depend on this being the
    // current directory.
    Waited(HostMcChangeDir(CARD_PORT, CARD_SLOT, "/CrateData"));
    ListCard("*");
    EDUIMENU *card = edSubMenu(menu, &edcrt_memcard_menu, 180, 250, DropMenu, "Memory Card");
    static const struct {
        const char *text;
        EDUISELECT select;
    } items[] = {
        {"File Name...", OpenFileName},
        {"Save Crates", SaveToCard},
        {"Load Crates...", OpenLoadList},
        {"Delete Save...", OpenDeleteList},
    };
    // The four callbacks ignore their item, so all entries can carry the same value 1.
    for (const auto &item : items)
        edAdd(card, eduiItemSelCreate(1, edui_standard_colours, 0, 0, item.select, item.text));
}

static KHMTL *CreateLineMaterial(void)
{
    KHMTL *mtl = KhMtlCreate(1);
    if (!mtl)
        return nullptr;
    mtl->tid = -1;
    mtl->attrib.alpha = 1;
    mtl->attrib.lighting = 2;
    mtl->attrib.zmode = 3; // over the crates it joins
    mtl->alpha = 0.5f;
    // Called after the fields are filled in, so that the update takes them up.
    KhMtlUpdate(mtl);
    return mtl;
}

void edcrtInit(void)
{
    // edcrtClose leaves the material in place, so it is made once and reused. If making it failed,
    // the next init tries again.
    if (!edcrt_mtl_zoff)
        edcrt_mtl_zoff = CreateLineMaterial();
    edcrt_active_menu = nullptr;
    edcrt_options_menu = eduiMenuCreate(70, 70, 180, 300, ed_fnt, HideOptions, "Options");
    EDUIMENU *options = edcrt_options_menu;
    edAdd(options, eduiItemSelCreate(1, edui_standard_colours, 0, 0, SaveCrateData, "Save Crate Data"));
    edAdd(options, eduiItemSelCreate(1, edui_standard_colours, 0, 0, OpenCrateTypes, "Crate Types..."));
    // The toggle starts from the current setting, so a menu built anew agrees with
    // edcrt_terrainlock.
    edAdd(options,
          eduiItemToggleCreate(1, edui_standard_colours, edcrt_terrainlock, 0, SetTerrainLock, "Terrain Lock"));
    edAdd(options, eduiItemSelCreate(1, edui_standard_colours, 0, 0, OpenMemCard, "Mem Card..."));
}

void edcrtClose(void)
{
    // Submenus are dropped before the menus they were opened from, with the options menu last. The
    // active pointer is cleared afterwards, as it may name one of them.
    for (EDUIMENU **slot : {&edcrt_specifictype_menu, &edcrt_cratetypes_menu, &edcrt_deleteeffects_menu,
                            &edcrt_loadeffects_menu, &edcrt_filename_menu, &edcrt_memcard_menu, &edcrt_options_menu})
        edDropMenu(slot);
    edcrt_active_menu = nullptr;
}
