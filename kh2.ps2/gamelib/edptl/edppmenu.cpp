// The positioner's menus that manage effect types and editor settings: the
// Options menu, the effect list and type choice, new, copied, named and
// deleted types, the clipboard between the lists, the generation order and
// momentum adjuster, the slider range multiplier, the d-pad mode and the
// emitter switch.
#include "gamelib/edptl/edptl.h"

#include "edtools/edcam/edcam.h"
#include "edtools/edmain/edmain.h"
#include "edtools/edui/eduipick.h"

#include <cstdio>
#include <cstring>

// Builds the positioner's menus and applies what is picked in them to the type table, the
// highlighted emitter or an editor setting. The Options and gen-code menus are built once by
// edppInit and kept; submenus are made when opened, hung on their parent by edppMenuShow and
// destroyed through their cancel handlers. A select handler gets the picked item and reads the
// choice from its user value, state or slider value. The entries of debtab and effecttypes and the
// count in effect_types_used have to change together.
EDUIMENU *ptloptmenu, *ptlgcodemenu, *ptltypemenu, *ptldatamenu, *ptlgsortmenu, *effectlistmenu, *namemenu,
    *ptlclipmenu, *dpadmodemenu, *sscalemenu, *edptl_switch_menu, *edptl_switchtype_menu;

const unsigned int edpp_colours[4] = {0x80000000, 0x80FF0000, 0x80808080, 0x80404040};

enum { CHECK_GROUP = 1, LABEL_BYTES = 64 };

EDUIMENU *edppMenuCreate(int w, int h, void (*cancel)(EDUIMENU *, EDUIMENU *), const char *title)
{
    return eduiMenuCreate(70, 70, w, h, ed_fnt, cancel, title);
}

void edppMenuShow(EDUIMENU *parent, EDUIMENU *menu)
{
    // The position follows from the parent's, so nested menus cascade: with Options at 70, 70 the
    // Data Menu lands at 80, 110 and the Type Name menu at 90, 150.
    eduiMenuAttach(parent, menu);
    menu->x = parent->x + 10;
    menu->y = parent->y + 40;
}

EDUIITEM *edppAddItem(EDUIMENU *menu, EDUIITEM *item)
{
    return item ? eduiMenuAddItem(menu, item) : nullptr;
}

void edppCloseMenu(EDUIMENU *menu)
{
    // The parent is read first because detaching comes before the cancel handler, which still
    // needs to know it. The handler runs last since it usually destroys the menu; callers
    // therefore copy item->user beforehand if they need it afterwards.
    EDUIMENU *parent = menu->parent;
    if (parent)
        eduiMenuDetach(menu);
    if (menu->cancel)
        menu->cancel(menu, parent);
}

void edppDestroyMenu(EDUIMENU **global)
{
    if (*global)
        eduiMenuDestroy(*global);
    *global = nullptr;
}

EDUIITEM *edppAddSel(EDUIMENU *menu, intptr_t value, EDUISELECT select, const char *text)
{
    return edppAddItem(menu, eduiItemSelCreate(value, edpp_colours, 0, 0, select, text));
}

EDUIITEM *edppAddCheck(EDUIMENU *menu, intptr_t value, bool set, EDUISELECT select, const char *text)
{
    return edppAddItem(menu, eduiItemCheckCreate(value, edpp_colours, set, CHECK_GROUP, select, text));
}

void edppCopyName(char *name, int size, const char *text)
{
    // Copies at most size - 1 bytes and then terminates, so size must be at least 1. With size 16,
    // a 20-character text leaves 15 characters and a zero in name[15].
    int length = (int)strnlen(text, size - 1);
    memcpy(name, text, length);
    name[length] = 0;
}

float edppSliderValue(const EDUIITEM *item) { return ((const EDUISLIDER *)item)->value; }

// Integer sliders hold whole numbers in their float.
int edppSliderInt(const EDUIITEM *item)
{
    float value = edppSliderValue(item);
    // The cast truncates toward zero, so a half is added away from zero first: 2.9999 becomes
    // 3.4999 and gives 3, -0.9999 becomes -1.4999 and gives -1. Without the sign test, the -1 of
    // the Switch ID slider would come out as 0.
    return (int)(value + (value < 0.0f ? -0.5f : 0.5f));
}

// Type 0 does not count as defined: effecttypes[0] is the template that new and deleted entries
// are filled from. The range test comes before the lookup, so -1 for no type can be passed in.
static bool Defined(int type) { return type >= 1 && type < DEB_TYPES && debtab[type]; }

static DebrisKey *HighlightedInstance(void)
{
    // edppHighlightedType makes the same key test, so once it has returned a type this result can
    // be used without a null check, as the gen-code and GenSort handlers do.
    PlacedEmitter *slot = edppHighlighted();
    return slot && slot->key >= 0 && slot->key < DEB_KEYS ? &debkeydata[slot->key] : nullptr;
}

// The lowest slot 1 to 63 without a type, -1 when the store is full.
static int FreeTypeSlot(void)
{
    // The count is tested before the table is searched, so code that fills or clears a debtab
    // entry has to adjust effect_types_used as well.
    if (effect_types_used >= DEB_TYPES)
        return -1;
    for (int i = 1; i < DEB_TYPES; i++)
        if (!debtab[i])
            return i;
    return -1;
}

// Options and gen-code menus, built at init.

void edppBuildOptionsMenu(void)
{
    // Built once and kept: cbPtlCancel only clears edpp_active_menu, and Square brings the same
    // menu back.
    ptloptmenu = edppMenuCreate(180, 300, cbPtlCancel, "Options");
    if (!ptloptmenu)
        return;
    static const struct {
        const char *text;
        EDUISELECT select;
    } items[] = {
        {"Effect List...", cbEffectListMenu},     {"Particle Type...", cbPtlTypeMenu},
        {"Data Menu...", cbPtlDataMenu},          {"GenSort Type...", cbPtlGSortMenu},
        {"Particle Colour...", cbPtlColMenu},     {"Particle Texture...", cbPtlTextureMenu},
        {"Emitter Settings...", cbPtlEmitMenu},   {"Particle Size...", cbPtlSizeMenu},
        {"Particle Rotation...", cbPtlRotMenu},   {"Particle Jibber...", cbPtlJibMenu},
        {"Collision Spheres...", cbPtlCollMenu},  {"Super Scale...", cbPtlSScaleMenu},
        {"Dpad Mode...", edptlcbDpadModeMenu},    {"Switch Menu...", edptlcbSwitchMenu},
    };
    for (const auto &item : items)
        edppAddSel(ptloptmenu, 1, item.select, item.text);
    edppAddItem(ptloptmenu, eduiItemToggleCreate(1, edpp_colours, 0, CHECK_GROUP, cbPtlSnapToggle, "Snap"));
    edppAddSel(ptloptmenu, 1, edptlcbJumpToGameLocation, "Jump To Game Location");
}

void cbPtlCancel(EDUIMENU *, EDUIMENU *) { edpp_active_menu = nullptr; }

void cbPtlSnapToggle(EDUIMENU *, EDUIITEM *item, unsigned int) { edpp_snap_enabled = item->state; }

void edptlcbJumpToGameLocation(EDUIMENU *, EDUIITEM *item, unsigned int)
{
    item->state = 0;
    edcamSetPosAng(&entry_position, 0, 0);
}

void edppBuildGenCodeMenu(void)
{
    ptlgcodemenu = edppMenuCreate(180, 250, nullptr, "GenCode Type");
    if (!ptlgcodemenu)
        return;
    static const char *const names[] = {"None", "Pos", "PosRev", "Splash", "AshRock", "PosRevTree", "PosAll"};
    // The values run one above the code, and cbPtlSelGCode takes the 1 off again: PosRev has index
    // 2, is stored as 3 and comes back as 2. The name table needs at least DEB_MOM_ADJUSTERS
    // entries.
    for (int i = 0; i < DEB_MOM_ADJUSTERS; i++)
        edppAddCheck(ptlgcodemenu, i + 1, false, cbPtlSelGCode, names[i]);
}

void cbPtlSelGCode(EDUIMENU *menu, EDUIITEM *item, unsigned int)
{
    // Detached rather than destroyed, since this menu lives until edppClose. That is also why the
    // item may still be read below.
    eduiMenuDetach(menu);
    edpp_active_menu = nullptr;
    EffectType *type = edppHighlightedType();
    int code = (int)item->user - 1;
    if (!type || code < 0 || code >= DEB_MOM_ADJUSTERS)
        return;
    // The type keeps the code, and the highlighted instance gets the matching function at once.
    // Other running instances of the type are not touched here.
    type->gen_code = (signed char)code;
    HighlightedInstance()->mom_fn = gencodetab[code];
}

// Effect List.

void cbEffectListMenu(EDUIMENU *menu, EDUIITEM *, unsigned int)
{
    effectlistmenu = edppMenuCreate(180, 250, cbCancelEffectListMenu, "Effect List");
    if (!effectlistmenu)
        return;
    edppAddCheck(effectlistmenu, 0, edpp_effect_list == 0, cbSelEffectList, "General");
    edppAddCheck(effectlistmenu, 1, edpp_effect_list == 1, cbSelEffectList, "Level");
    edppMenuShow(menu, effectlistmenu);
}

void cbSelEffectList(EDUIMENU *menu, EDUIITEM *item, unsigned int)
{
    // Picking the list already in use keeps the create type. For a new list it becomes the lowest
    // type in that list, or stays -1 when the list is empty; the loop condition stops the search
    // at the first hit.
    if (item->user != edpp_effect_list) {
        edpp_effect_list = (signed char)item->user;
        edpp_create_type = -1;
        for (int i = 1; i < DEB_TYPES && edpp_create_type == -1; i++)
            if (debtab[i] && debtab[i]->list == edpp_effect_list)
                edpp_create_type = i;
    }
    edppCloseMenu(menu);
}

void cbCancelEffectListMenu(EDUIMENU *, EDUIMENU *) { edppDestroyMenu(&effectlistmenu); }

// Particle Type.

void cbPtlTypeMenu(EDUIMENU *menu, EDUIITEM *, unsigned int)
{
    ptltypemenu = edppMenuCreate(180, 250, cbPtlCancelTypeMenu, "Particle Type");
    if (!ptltypemenu)
        return;
    edppAddSel(ptltypemenu, 1, cbPtlAddEffect, "Add Effect");
    for (int i = 1; i < DEB_TYPES; i++) {
        if (!debtab[i] || debtab[i]->list != edpp_effect_list)
            continue;
        EDUIITEM *item = edppAddCheck(ptltypemenu, i, i == edpp_create_type, cbPtlSelType, debtab[i]->name);
        if (item && i == edpp_create_type)
            ptltypemenu->current = item;
    }
    edppMenuShow(menu, ptltypemenu);
}

void cbPtlSelType(EDUIMENU *menu, EDUIITEM *item, unsigned int)
{
    int type = (int)item->user;
    edppCloseMenu(menu);
    edpp_create_type = type;
    edpp_active_menu = nullptr;
}

void cbPtlAddEffect(EDUIMENU *menu, EDUIITEM *, unsigned int)
{
    int i = FreeTypeSlot();
    if (i != -1) {
        debtab[i] = &effecttypes[i];
        // The template copy overwrites the whole entry, so name and list have to be set after it.
        // Slot 5 gives a type named New5 in the list being shown. With no free slot the menu just
        // closes.
        effecttypes[i] = effecttypes[0];
        snprintf(effecttypes[i].name, DEB_NAME_BYTES, "New%d", i);
        effecttypes[i].list = edpp_effect_list;
        edpp_create_type = i;
        effect_types_used++;
    }
    edppCloseMenu(menu);
}

void cbPtlCancelTypeMenu(EDUIMENU *, EDUIMENU *) { edppDestroyMenu(&ptltypemenu); }

// Data Menu.

void cbPtlDataMenu(EDUIMENU *menu, EDUIITEM *, unsigned int)
{
    if (edpp_create_type == -1)
        return;
    ptldatamenu = edppMenuCreate(180, 250, cbPtlCancelDataMenu, "Data Menu");
    if (!ptldatamenu)
        return;
    edppAddSel(ptldatamenu, 1, cbChangeNameMenu, "Type Name...");
    edppAddSel(ptldatamenu, 1, cbPtlDeleteEffect, "Delete Effect");
    edppAddSel(ptldatamenu, 1, cbPtlCopyEffect, "Copy Effect");
    // The two save entries share one handler and differ in label. With the list at 4, which Browse
    // can take over from an emitter of a cut type, neither is offered.
    if (edpp_effect_list == 0)
        edppAddSel(ptldatamenu, 1, cbFileSaveEffects, "Save General list");
    if (edpp_effect_list == 1)
        edppAddSel(ptldatamenu, 1, cbFileSaveEffects, "Save Level list");
    edppAddSel(ptldatamenu, 1, cbFileLoadEffects, "Load all from file");
    edppAddSel(ptldatamenu, 1, cbMemCardMenu, "Mem Card...");
    edppAddSel(ptldatamenu, 1, edptlcbClipboardMenu, "Clipboard...");
    edppMenuShow(menu, ptldatamenu);
}

void edppDeleteType(int type)
{
    // An undefined type returns before effect_types_used is lowered, so deleting twice does not
    // spoil the count. edpp_create_type is not reset here; the callers do that themselves if it
    // named the deleted type.
    if (!Defined(type))
        return;
    // Placed emitters of the type are freed first, so that none is left running on an entry that
    // has been cleared.
    for (PlacedEmitter &slot : edpp_ptls)
        if (slot.key != -1 && slot.type == type) {
            DebFreeInstantly(&slot.key);
            slot.key = -1;
        }
    edppDetermineNearest(1.0f);
    // The entry goes back to the template, and the null in debtab is what offers the slot to
    // FreeTypeSlot again.
    effecttypes[type] = effecttypes[0];
    debtab[type] = nullptr;
    effect_types_used--;
    if (edptl_clipboard_entry == type)
        edptl_clipboard_entry = -1;
}

void cbPtlDeleteEffect(EDUIMENU *menu, EDUIITEM *, unsigned int)
{
    edppDeleteType(edpp_create_type);
    edppCloseMenu(menu);
    edpp_create_type = -1;
}

void cbPtlCopyEffect(EDUIMENU *menu, EDUIITEM *, unsigned int)
{
    int i = FreeTypeSlot();
    if (i != -1 && Defined(edpp_create_type)) {
        debtab[i] = &effecttypes[i];
        // The whole entry is copied, list included, so the copy shows up beside its source. The
        // name is replaced after that: slot 7 gives Copy7.
        effecttypes[i] = effecttypes[edpp_create_type];
        effecttypes[i].dma_type = nullptr; // the copy gets its own particle table later
        snprintf(effecttypes[i].name, DEB_NAME_BYTES, "Copy%d", i);
        edpp_create_type = i;
        effect_types_used++;
    }
    edppCloseMenu(menu);
}

void cbPtlCancelDataMenu(EDUIMENU *, EDUIMENU *) { edppDestroyMenu(&ptldatamenu); }

// Type Name.

void cbChangeNameMenu(EDUIMENU *menu, EDUIITEM *, unsigned int)
{
    if (!Defined(edpp_create_type))
        return;
    namemenu = edppMenuCreate(180, 250, cbCancelChangeNameMenu, "Type Name");
    if (!namemenu)
        return;
    if (EDUIITEM *item = edppAddItem(namemenu, eduiItemTextPickCreate(1, edpp_colours, cbChangeName, "Type Name")))
        snprintf(((EDUITEXTPICK *)item)->buffer, EDUI_TEXT_BYTES, "%s", debtab[edpp_create_type]->name);
    edppMenuShow(menu, namemenu);
}

void cbChangeName(EDUIMENU *, EDUIITEM *item, unsigned int)
{
    if (Defined(edpp_create_type))
        edppCopyName(debtab[edpp_create_type]->name, DEB_NAME_BYTES, ((EDUITEXTPICK *)item)->buffer);
}

void cbCancelChangeNameMenu(EDUIMENU *menu, EDUIMENU *former_parent)
{
    // A type that is no longer defined has no name to insist on, and the order of the test keeps
    // debtab from being read for it. Only this branch destroys the menu; the other one still needs
    // it alive.
    if (!Defined(edpp_create_type) || debtab[edpp_create_type]->name[0]) {
        edppDestroyMenu(&namemenu);
        return;
    }
    // An empty name stays open for another; back in its place, so the
    // message shows.
    if (former_parent)
        eduiMenuAttach(former_parent, menu);
    CreateMessageMenu(menu, "Name Duplicate", 0);
}

// Clipboard.

static const char *ListName(void)
{
    switch (edpp_effect_list) {
    case 0: return "General List";
    case 1: return "Level List";
    default: return "Clipboard List";
    }
}

void edptlcbClipboardMenu(EDUIMENU *menu, EDUIITEM *, unsigned int)
{
    if (!Defined(edpp_create_type))
        return;
    ptlclipmenu = edppMenuCreate(300, 250, edptlcbCancelClipboardMenu, "Clipboard Menu");
    if (!ptlclipmenu)
        return;
    char label[LABEL_BYTES];
    if (!Defined(edptl_clipboard_entry)) {
        snprintf(label, sizeof label, "Cut %s from %s", debtab[edpp_create_type]->name, ListName());
        edppAddSel(ptlclipmenu, 1, edptlcbCutClipboard, label);
    } else {
        edppAddSel(ptlclipmenu, 1, edptlcbEmptyClipboard, "Empty Clipboard");
        snprintf(label, sizeof label, "Paste %s into %s", debtab[edptl_clipboard_entry]->name, ListName());
        edppAddSel(ptlclipmenu, 1, edptlcbPasteClipboard, label);
    }
    edppMenuShow(menu, ptlclipmenu);
}

void edptlcbCutClipboard(EDUIMENU *menu, EDUIITEM *, unsigned int)
{
    if (Defined(edpp_create_type)) {
        // The type stays defined and keeps its placed emitters; the changed list number just hides
        // it from the type menus of lists 0 and 1.
        debtab[edpp_create_type]->list = 4; // in neither list
        edptl_clipboard_entry = edpp_create_type;
    }
    edppCloseMenu(menu);
}

void edptlcbPasteClipboard(EDUIMENU *menu, EDUIITEM *, unsigned int)
{
    // Pasting goes into the list shown now, so cutting in General, switching to Level and pasting
    // moves the type from list 0 to list 1.
    if (Defined(edptl_clipboard_entry))
        debtab[edptl_clipboard_entry]->list = edpp_effect_list;
    edptl_clipboard_entry = -1;
    edppCloseMenu(menu);
}

void edptlcbEmptyClipboard(EDUIMENU *menu, EDUIITEM *, unsigned int)
{
    // Both numbers are kept because edppDeleteType sets edptl_clipboard_entry to -1 on its way.
    // Emptying deletes the held type together with its emitters. With 5 on the clipboard, a create
    // type of 5 becomes -1 and a create type of 3 stays 3.
    int deleted = edptl_clipboard_entry;
    int before = edpp_create_type;
    edppDeleteType(deleted);
    edppCloseMenu(menu);
    edpp_create_type = before == deleted ? -1 : before;
    edptl_clipboard_entry = -1;
}

void edptlcbCancelClipboardMenu(EDUIMENU *, EDUIMENU *) { edppDestroyMenu(&ptlclipmenu); }

// GenSort Type.

void cbPtlGSortMenu(EDUIMENU *menu, EDUIITEM *, unsigned int)
{
    EffectType *type = edppHighlightedType();
    if (!type)
        return;
    ptlgsortmenu = edppMenuCreate(180, 250, cbPtlCancelGSortMenu, "GenSort Type");
    if (!ptlgsortmenu)
        return;
    // Only orders 0, 6 and 7 can be picked; a type with another order opens the menu with no entry
    // checked.
    edppAddCheck(ptlgsortmenu, 0, type->gen_sort == 0, cbPtlSelGSort, "Normal");
    edppAddCheck(ptlgsortmenu, 6, type->gen_sort == 6, cbPtlSelGSort, "Radial");
    edppAddCheck(ptlgsortmenu, 7, type->gen_sort == 7, cbPtlSelGSort, "Radial Rotor");
    edppMenuShow(menu, ptlgsortmenu);
}

void cbPtlSelGSort(EDUIMENU *menu, EDUIITEM *item, unsigned int)
{
    int order = (int)item->user;
    edppCloseMenu(menu);
    edpp_active_menu = nullptr;
    EffectType *type = edppHighlightedType();
    // Choosing the order already set returns here, which keeps the vectors that are zeroed below.
    // The bounds keep gensorttab from being read outside its range.
    if (!type || order == type->gen_sort || order < 0 || order >= DEB_GEN_ORDERS)
        return;
    type->gen_sort = (signed char)order;
    HighlightedInstance()->gen_fn = gensorttab[order];
    // A changed order starts with all four vectors at zero, so values set under the old order are
    // lost.
    type->rand_emit = type->rand_emit_scale = type->rand_start = type->rand_start_scale = {0.0f, 0.0f, 0.0f};
}

void cbPtlCancelGSortMenu(EDUIMENU *, EDUIMENU *) { edppDestroyMenu(&ptlgsortmenu); }

// Super Scale.

void cbPtlSScaleMenu(EDUIMENU *menu, EDUIITEM *, unsigned int)
{
    sscalemenu = edppMenuCreate(180, 300, cbPtlCancelSScaleMenu, "Super Scale");
    if (!sscalemenu)
        return;
    edppAddItem(sscalemenu,
                eduiItemSliderCreateInt(1, edpp_colours, 0, cbPtlChangeSScale, 1, 19, superscale, "Super Scale"));
    edppMenuShow(menu, sscalemenu);
}

void cbPtlChangeSScale(EDUIMENU *, EDUIITEM *item, unsigned int) { superscale = edppSliderInt(item); }

void cbPtlCancelSScaleMenu(EDUIMENU *, EDUIMENU *) { edppDestroyMenu(&sscalemenu); }

// Dpad Mode.

void edptlcbDpadModeMenu(EDUIMENU *menu, EDUIITEM *, unsigned int)
{
    dpadmodemenu = edppMenuCreate(180, 250, edptlcbCancelDpadModeMenu, "Dpad Mode");
    if (!dpadmodemenu)
        return;
    edppAddCheck(dpadmodemenu, 0, edpp_dpad_mode == 0, edptlcbSetDpadMode, "Emitter Rotate");
    edppAddCheck(dpadmodemenu, 1, edpp_dpad_mode == 1, edptlcbSetDpadMode, "Gravity Rotate");
    edppAddCheck(dpadmodemenu, 2, edpp_dpad_mode == 2, edptlcbSetDpadMode, "Offset");
    edppMenuShow(menu, dpadmodemenu);
}

void edptlcbSetDpadMode(EDUIMENU *, EDUIITEM *item, unsigned int) { edpp_dpad_mode = (int)item->user; }

void edptlcbCancelDpadModeMenu(EDUIMENU *, EDUIMENU *) { edppDestroyMenu(&dpadmodemenu); }

// Switch Menu and Switch Type, on the highlighted emitter.

void edptlcbSwitchMenu(EDUIMENU *menu, EDUIITEM *, unsigned int)
{
    PlacedEmitter *slot = edppHighlighted();
    if (!slot)
        return;
    edptl_switch_menu = edppMenuCreate(180, 250, edptlcbCancelSwitchMenu, "Switch Menu");
    if (!edptl_switch_menu)
        return;
    edppAddSel(edptl_switch_menu, 1, edptlcbSwitchTypeMenu, "Switch Type...");
    edppAddItem(edptl_switch_menu, eduiItemSliderCreateInt(1, edpp_colours, 0, edptlcbSetSwitchId, -1, 129,
                                                           slot->switch_id, "Switch ID"));
    edppAddItem(edptl_switch_menu, eduiItemSliderCreate(1, edpp_colours, 0, edptlcbSetSwitchVar, "Switch Var", 0.0f,
                                                        20.0f, slot->switch_value));
    edppMenuShow(menu, edptl_switch_menu);
}

void edptlcbSetSwitchId(EDUIMENU *, EDUIITEM *item, unsigned int)
{
    // The value goes to both the placed record and its running instance so that the two agree; the
    // record is also what the Switch Menu shows when it is next opened.
    if (PlacedEmitter *slot = edppHighlighted())
        slot->switch_id = HighlightedInstance()->switch_id = edppSliderInt(item);
}

void edptlcbSetSwitchVar(EDUIMENU *, EDUIITEM *item, unsigned int)
{
    if (PlacedEmitter *slot = edppHighlighted())
        slot->switch_value = HighlightedInstance()->switch_value = edppSliderValue(item);
}

void edptlcbCancelSwitchMenu(EDUIMENU *, EDUIMENU *) { edppDestroyMenu(&edptl_switch_menu); }

void edptlcbSwitchTypeMenu(EDUIMENU *menu, EDUIITEM *, unsigned int)
{
    PlacedEmitter *slot = edppHighlighted();
    if (!slot)
        return;
    edptl_switchtype_menu = edppMenuCreate(180, 250, edptlcbCancelSwitchTypeMenu, "Switch Type");
    if (!edptl_switchtype_menu)
        return;
    edppAddCheck(edptl_switchtype_menu, 0, slot->switch_type == 0, edptlcbSetSwitchType, "None");
    edppAddCheck(edptl_switchtype_menu, 1, slot->switch_type == 1, edptlcbSetSwitchType, "Global Switch");
    edppMenuShow(menu, edptl_switchtype_menu);
}

void edptlcbSetSwitchType(EDUIMENU *menu, EDUIITEM *item, unsigned int)
{
    // Taken before the close, which destroys the menu this item belongs to. Only this level is
    // closed, so the Switch Menu remains.
    int value = (int)item->user;
    edppCloseMenu(menu);
    if (PlacedEmitter *slot = edppHighlighted())
        slot->switch_type = HighlightedInstance()->switch_type = value;
}

void edptlcbCancelSwitchTypeMenu(EDUIMENU *, EDUIMENU *) { edppDestroyMenu(&edptl_switchtype_menu); }
