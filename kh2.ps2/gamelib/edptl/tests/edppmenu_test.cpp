// The positioner's menus: the Options menu, effect lists and types, the
// data menu's new, copied, named and deleted types, the clipboard, the
// generation order, the slider range, the d-pad mode and the switch.
#include "gamelib/edptl/tests/positioner.h"

// These tests drive menus in two ways: Press and Frame feed the scripted pad, while Choose and
// Cancel work on a menu tree given its root, with no pad involved. The menu pointers and tables
// are globals, so each test here runs its body through InFreshProcess with its own Positioner, and
// slot numbers can be written out as constants.
CONSOLE_TEST(PositionerMenus, OptionsHasItsSixteenItemsAndSquareHandsItThePad)
{
    InFreshProcess([] {
        Positioner p;
        ASSERT_NE(ptloptmenu, nullptr);
        EXPECT_STREQ(ptloptmenu->title, "Options");
        EXPECT_EQ(ptloptmenu->w, 180);
        EXPECT_EQ(ptloptmenu->h, 300);
        EXPECT_EQ(Labels(ptloptmenu),
                  (std::vector<std::string>{"Effect List...", "Particle Type...", "Data Menu...", "GenSort Type...",
                                            "Particle Colour...", "Particle Texture...", "Emitter Settings...",
                                            "Particle Size...", "Particle Rotation...", "Particle Jibber...",
                                            "Collision Spheres...", "Super Scale...", "Dpad Mode...",
                                            "Switch Menu...", "Snap", "Jump To Game Location"}));
        EXPECT_EQ(ItemNamed(ptloptmenu, "Snap")->kind, EDUI_TOGGLE);
        EXPECT_EQ(ItemNamed(ptloptmenu, "Snap")->radio_group, 1);
        // The low byte of a pen is red and the third byte is blue, which is why 0x80FF0000 is blue
        // here and 0x800000C0 is red in the message menu further down.
        EXPECT_EQ(ptloptmenu->first->colours[1], 0x80FF0000u) << "the set pen blue";
        ASSERT_NE(ptlgcodemenu, nullptr);
        EXPECT_EQ(Labels(ptlgcodemenu), (std::vector<std::string>{"None", "Pos", "PosRev", "Splash", "AshRock",
                                                                  "PosRevTree", "PosAll"}));

        p.Press(KHPAD_SQUARE);
        EXPECT_EQ(edpp_active_menu, ptloptmenu);
        const KHVEC before = edpp_cam_pos;
        // In the 3D view Cross places an emitter and Select browses. With a menu active the same
        // buttons must reach only the menu, so the camera position stays put and Cross opens the
        // first item's child menu.
        p.Frame(KHPAD_CROSS | KHPAD_SELECT);
        EXPECT_EQ(edpp_cam_pos.x, before.x) << "the 3D view does not run";
        ASSERT_NE(ptloptmenu->child, nullptr) << "the first item opened Effect List";
        // A frame without buttons releases Cross and Select, so the Triangle that follows arrives
        // alone. Each Triangle then closes one level: first the child, then Options itself.
        p.Frame(0);
        p.Press(KHPAD_TRIANGLE);
        EXPECT_EQ(ptloptmenu->child, nullptr);
        EXPECT_EQ(edpp_active_menu, ptloptmenu);
        p.Press(KHPAD_TRIANGLE);
        EXPECT_EQ(edpp_active_menu, nullptr) << "back to the 3D view";

        // Snap is a toggle, so choosing it twice takes edpp_snap_enabled from 0 to 1 and back to
        // 0.
        Choose(ptloptmenu, "Snap");
        EXPECT_EQ(edpp_snap_enabled, 1);
        Choose(ptloptmenu, "Snap");
        EXPECT_EQ(edpp_snap_enabled, 0);
    });
}

CONSOLE_TEST(PositionerMenus, TheEffectListChoosesTheFirstTypeOfTheList)
{
    InFreshProcess([] {
        Positioner p;
        // Two types share list 1, in slots 2 and 5, so choosing Level has to settle on the lower
        // slot, 2. The type in slot 3 belongs to list 0 and must not be picked although it lies
        // between them.
        DefineType(2, [](EffectType &t) { t.list = 1; });
        DefineType(5, [](EffectType &t) { t.list = 1; });
        DefineType(3, [](EffectType &t) { t.list = 0; });
        Choose(ptloptmenu, "Effect List...");
        ASSERT_NE(effectlistmenu, nullptr);
        EXPECT_EQ(ItemNamed(effectlistmenu, "General")->state, 1);
        Choose(effectlistmenu, "Level");
        EXPECT_EQ(edpp_effect_list, 1);
        EXPECT_EQ(edpp_create_type, 2);
        EXPECT_EQ(effectlistmenu, nullptr) << "closed";
        EXPECT_EQ(ptloptmenu->child, nullptr);

        // The entry is taken by reference, so assigning null empties the table slot itself. Slot 0
        // is left in place whatever its list. Types 2 and 5 stay defined on list 1, so the -1
        // below shows that types of another list are no substitute.
        for (EffectType *&entry : debtab)
            if (entry && entry->list == 0 && entry != debtab[0])
                entry = nullptr;
        Choose(ptloptmenu, "Effect List...");
        Choose(effectlistmenu, "General");
        EXPECT_EQ(edpp_create_type, -1) << "a list without types";
        Choose(ptloptmenu, "Data Menu...");
        EXPECT_EQ(ptldatamenu, nullptr) << "it needs a type";
    });
}

CONSOLE_TEST(PositionerMenus, ParticleTypeListsTheCurrentListAndAddsInTheLowestGap)
{
    InFreshProcess([] {
        Positioner p;
        // Slot 3 is left free between used slots, so adding must fill the gap instead of appending
        // at 5.
        for (int slot : {1, 2, 4})
            DefineType(slot, [](EffectType &) {});
        // The count includes slot 0: with types in 1, 2 and 4 it is 4, and the added type makes it
        // 5. That is also why a store with slots 1 to DEB_TYPES - 1 filled counts exactly
        // DEB_TYPES.
        effect_types_used = 4;
        edpp_create_type = 2;
        Choose(ptloptmenu, "Particle Type...");
        ASSERT_NE(ptltypemenu, nullptr);
        EXPECT_EQ(Labels(ptltypemenu), (std::vector<std::string>{"Add Effect", "type1", "type2", "type4"}));
        EXPECT_EQ(ptltypemenu->current, ItemNamed(ptltypemenu, "type2"));
        EXPECT_EQ(ptltypemenu->current->state, 1);
        // The new type is named after the slot it lands in, so slot 3 gives New3. It also becomes
        // the current type, replacing type 2.
        Choose(ptltypemenu, "Add Effect");
        EXPECT_EQ(ptltypemenu, nullptr);
        EXPECT_STREQ(effecttypes[3].name, "New3");
        EXPECT_EQ(debtab[3], &effecttypes[3]);
        EXPECT_EQ(edpp_create_type, 3);
        EXPECT_EQ(effect_types_used, 5);

        // Choose does not go through Square, so the active menu may still be null here. Setting it
        // by hand makes the null checked below prove that picking a type leaves the menus.
        edpp_active_menu = ptloptmenu;
        Choose(ptloptmenu, "Particle Type...");
        Choose(ptltypemenu, "type4");
        EXPECT_EQ(edpp_create_type, 4);
        EXPECT_EQ(edpp_active_menu, nullptr) << "back to the 3D view";

        // Redefining the used slots and filling the rest leaves no gap for Add Effect to find.
        for (int slot = 1; slot < DEB_TYPES; slot++)
            DefineType(slot, [](EffectType &) {});
        Choose(ptloptmenu, "Particle Type...");
        Choose(ptltypemenu, "Add Effect");
        EXPECT_EQ(effect_types_used, DEB_TYPES) << "a full store only closes the menu";
        EXPECT_EQ(ptltypemenu, nullptr);
    });
}

CONSOLE_TEST(PositionerMenus, DeletingATypeFreesItsEmittersAndCopyingGetsANewName)
{
    InFreshProcess([] {
        Positioner p;
        int doomed = DefineType(1, [](EffectType &t) { t.list = 0; });
        int kept = DefineType(2, [](EffectType &t) { t.list = 0; });
        // The doomed type's emitters sit in slots 0 and 2 with a kept one between them, so
        // deleting has to pass over a survivor and go on to the later slot.
        Place(0, doomed, {0, 0, 0});
        Place(1, kept, {5, 0, 0});
        Place(2, doomed, {9, 0, 0});
        edpp_create_type = doomed;
        Choose(ptloptmenu, "Data Menu...");
        ASSERT_NE(ptldatamenu, nullptr);
        EXPECT_EQ(Labels(ptldatamenu),
                  (std::vector<std::string>{"Type Name...", "Delete Effect", "Copy Effect", "Save General list",
                                            "Load all from file", "Mem Card...", "Clipboard..."}));
        // With slots 1 and 2 taken the copy lands in slot 3, and its name takes that number
        // instead of repeating the source's name.
        Choose(ptldatamenu, "Copy Effect");
        EXPECT_STREQ(effecttypes[3].name, "Copy3");
        EXPECT_EQ(effecttypes[3].dma_type, nullptr);
        EXPECT_EQ(edpp_create_type, 3);

        // Copying made slot 3 the current type. Delete Effect works on the current type, so it
        // must be set back to the doomed one first, or the copy would be deleted.
        edpp_create_type = doomed;
        edptl_clipboard_entry = doomed;
        Choose(ptloptmenu, "Data Menu...");
        Choose(ptldatamenu, "Delete Effect");
        EXPECT_EQ(edptl_clipboard_entry, -1) << "the clipboard forgets a deleted type";
        EXPECT_EQ(UsedSlots(), 1);
        EXPECT_NE(edpp_ptls[1].key, -1) << "other types' emitters stay";
        EXPECT_EQ(debtab[doomed], nullptr);
        EXPECT_EQ(edpp_create_type, -1);
        // Slots 0, 2 and 3 remain: two defined types and the copy made four with slot 0, and the
        // deletion takes one off.
        EXPECT_EQ(effect_types_used, 3);

        // The tidy closes the gap; the current type and the clipboard follow.
        edpp_create_type = 3;
        edptl_clipboard_entry = 2;
        // Types 2 and 3 move down to slots 1 and 2. Both stored indices are plain slot numbers, so
        // they must move along: the current type from 3 to 2 and the clipboard from 2 to 1. Left
        // alone, the clipboard would name the copy and the current type an empty slot.
        TidyAllEffects();
        EXPECT_STREQ(debtab[1]->name, "type2");
        EXPECT_STREQ(debtab[2]->name, "Copy3");
        EXPECT_EQ(edpp_create_type, 2);
        EXPECT_EQ(edptl_clipboard_entry, 1);
    });
}

CONSOLE_TEST(PositionerMenus, TypeNamesAreCutAndAnEmptyOneKeepsTheMenuOpen)
{
    InFreshProcess([] {
        Positioner p;
        edpp_create_type = DefineType(1, [](EffectType &) {});
        Choose(ptloptmenu, "Data Menu...");
        Choose(ptldatamenu, "Type Name...");
        ASSERT_NE(namemenu, nullptr);
        // The menu links items by their common base, and the text pick holds that base as a
        // member, hence the cast here and &pick->base in the calls below.
        auto *pick = (EDUITEXTPICK *)namemenu->first;
        EXPECT_STREQ(pick->buffer, "type1");
        // A name keeps at most fifteen characters before its terminator, so the second text is cut
        // in the middle of "longer". The uncut text takes 32 bytes with its terminator, which the
        // pick's buffer must have room for, since strcpy does not check.
        struct Case {
            const char *entered, *name;
        } cases[] = {{"fire", "fire"}, {"a name much longer than fifteen", "a name much lon"}};
        for (const Case &c : cases) {
            strcpy(pick->buffer, c.entered);
            // Calling enter directly does what confirming the text would do, and writes the name
            // into the current type. It does not close the menu, so the loop can enter several
            // names through the same pick.
            pick->enter(namemenu, &pick->base, 0);
            EXPECT_STREQ(effecttypes[1].name, c.name);
        }
        pick->buffer[0] = 0;
        pick->enter(namemenu, &pick->base, 0);
        // Cancel gets the root menu each time but acts on the deepest open one. After an empty
        // entry this one leaves the name menu open with a message as its child, the next one
        // dismisses the message, and the last one closes the name menu once a usable name was
        // entered.
        Cancel(ptloptmenu);
        ASSERT_NE(namemenu, nullptr) << "kept";
        ASSERT_NE(messagemenu, nullptr);
        EXPECT_STREQ(messagemenu->first->text, "Name Duplicate");
        EXPECT_EQ(messagemenu->first->colours[0], 0x800000C0u) << "red";
        EXPECT_EQ(Deepest(ptloptmenu), messagemenu) << "shown below the name menu";
        Cancel(ptloptmenu);
        strcpy(pick->buffer, "smoke");
        pick->enter(namemenu, &pick->base, 0);
        Cancel(ptloptmenu);
        EXPECT_EQ(namemenu, nullptr);
    });
}

CONSOLE_TEST(PositionerMenus, TheClipboardMovesATypeBetweenTheLists)
{
    InFreshProcess([] {
        Positioner p;
        int moved = DefineType(1, [](EffectType &t) {
            t.list = 0;
            strcpy(t.name, "spark");
        });
        edpp_create_type = moved;
        Choose(ptloptmenu, "Data Menu...");
        Choose(ptldatamenu, "Clipboard...");
        ASSERT_NE(ptlclipmenu, nullptr);
        EXPECT_EQ(ptlclipmenu->w, 300);
        EXPECT_EQ(Labels(ptlclipmenu), std::vector<std::string>{"Cut spark from General List"});
        // The label is built from the type's name and its list, so choosing by text also checks
        // both. Cutting deletes nothing: the type keeps its slot and gets list 4, which matches
        // neither General (0) nor Level (1), and the clipboard holds only its slot number.
        Choose(ptlclipmenu, "Cut spark from General List");
        EXPECT_EQ(effecttypes[moved].list, 4);
        EXPECT_EQ(edptl_clipboard_entry, moved);
        for (int list : {0, 1}) {
            edpp_effect_list = (signed char)list;
            Choose(ptloptmenu, "Particle Type...");
            EXPECT_EQ(ItemNamed(ptltypemenu, "spark"), nullptr) << "in neither list";
            Cancel(ptloptmenu);
        }

        edpp_effect_list = 1;
        Choose(ptloptmenu, "Data Menu...");
        Choose(ptldatamenu, "Clipboard...");
        // With a type on the clipboard the menu offers emptying and pasting instead of cutting.
        // The paste target is the list being shown, here Level, so the type that was cut from
        // General comes back on list 1.
        EXPECT_EQ(Labels(ptlclipmenu), (std::vector<std::string>{"Empty Clipboard", "Paste spark into Level List"}));
        Choose(ptlclipmenu, "Paste spark into Level List");
        EXPECT_EQ(effecttypes[moved].list, 1);
        EXPECT_EQ(edptl_clipboard_entry, -1);

        // Emptying deletes the type; the current type stays unless it was that.
        int other = DefineType(2, [](EffectType &t) { t.list = 1; });
        Place(0, moved, {0, 0, 0});
        // The clipboard is set by hand without a cut, so the type is still on list 1 when it is
        // emptied. Emptying goes by the slot number alone and takes the type's emitter with it,
        // which brings the used slots to 0.
        edptl_clipboard_entry = moved;
        edpp_create_type = other;
        Choose(ptloptmenu, "Data Menu...");
        Choose(ptldatamenu, "Clipboard...");
        Choose(ptlclipmenu, "Empty Clipboard");
        EXPECT_EQ(debtab[moved], nullptr);
        EXPECT_EQ(UsedSlots(), 0);
        EXPECT_EQ(edpp_create_type, other);
        EXPECT_EQ(edptl_clipboard_entry, -1);
    });
}

CONSOLE_TEST(PositionerMenus, GenSortZeroesTheRangesOnlyOnAChange)
{
    InFreshProcess([] {
        Positioner p;
        Choose(ptloptmenu, "GenSort Type...");
        EXPECT_EQ(ptlgsortmenu, nullptr) << "it needs a highlight";
        // Order 6 is Radial. The ranges start out nonzero so that zeroing them, or leaving them
        // alone, can be seen.
        int type = DefineType(1, [](EffectType &t) {
            t.gen_sort = 6;
            t.rand_emit = {1, 2, 3};
            t.rand_start_scale = {4, 5, 6};
        });
        Place(0, type, {0, 0, 0});
        // The menu edits the type of the highlighted emitter, and edpp_nearest holds that
        // emitter's slot number, not a type.
        edpp_nearest = 0;
        Choose(ptloptmenu, "GenSort Type...");
        ASSERT_NE(ptlgsortmenu, nullptr);
        EXPECT_EQ(ItemNamed(ptlgsortmenu, "Radial")->state, 1);
        Choose(ptlgsortmenu, "Radial");
        EXPECT_EQ(effecttypes[type].rand_emit.y, 2.0f) << "the same order changes nothing";
        EXPECT_EQ(ptlgsortmenu, nullptr);
        EXPECT_EQ(edpp_active_menu, nullptr);
        Choose(ptloptmenu, "GenSort Type...");
        // Going from 6 to 7 has to reach two places. The type stores the number, while the running
        // effect, found through the emitter's key, holds a function pointer of its own. Changing
        // only the type would leave the placed emitter generating in the old order.
        Choose(ptlgsortmenu, "Radial Rotor");
        EXPECT_EQ(effecttypes[type].gen_sort, 7);
        EXPECT_EQ(debkeydata[edpp_ptls[0].key].gen_fn, gensorttab[7]);
        EXPECT_EQ(effecttypes[type].rand_emit.y, 0.0f);
        EXPECT_EQ(effecttypes[type].rand_start_scale.z, 0.0f);

        // The code is the item's position in the menu, counted from None as 0, so Splash is 3. It
        // too goes both to the type and to the running effect.
        Choose(ptlgcodemenu, "Splash");
        EXPECT_EQ(effecttypes[type].gen_code, 3);
        EXPECT_EQ(debkeydata[edpp_ptls[0].key].mom_fn, gencodetab[3]);
    });
}

CONSOLE_TEST(PositionerMenus, SlidersOfScaleModeAndSwitch)
{
    InFreshProcess([] {
        Positioner p;
        Choose(ptloptmenu, "Super Scale...");
        auto *scale = (EDUISLIDER *)sscalemenu->first;
        EXPECT_EQ(scale->minimum, 1.0f);
        // A slider stores its span, not its upper end: 1 plus 19 gives a highest scale of 20.
        EXPECT_EQ(scale->range, 19.0f);
        // Setting the value changes only the slider. The select callback is what carries it to the
        // setting, so the two steps are needed in this order for each slider in this test.
        scale->value = 7;
        scale->base.select(sscalemenu, &scale->base, 0);
        EXPECT_EQ(superscale, 7);
        Cancel(ptloptmenu);
        EXPECT_EQ(sscalemenu, nullptr);

        Choose(ptloptmenu, "Dpad Mode...");
        EXPECT_EQ(ItemNamed(dpadmodemenu, "Emitter Rotate")->state, 1);
        // Emitter Rotate is mode 0 and Offset mode 2. Unlike the generation order menu this one
        // survives a choice, so it has to be cancelled before another option is opened.
        Choose(dpadmodemenu, "Offset");
        EXPECT_EQ(edpp_dpad_mode, 2);
        EXPECT_NE(dpadmodemenu, nullptr) << "stays open";
        Cancel(ptloptmenu);

        Choose(ptloptmenu, "Switch Menu...");
        EXPECT_EQ(edptl_switch_menu, nullptr) << "it needs a highlight";
        Place(0, DefineType(1, [](EffectType &) {}), {0, 0, 0});
        edpp_nearest = 0;
        Choose(ptloptmenu, "Switch Menu...");
        ASSERT_NE(edptl_switch_menu, nullptr);
        auto *id = (EDUISLIDER *)ItemNamed(edptl_switch_menu, "Switch ID");
        EXPECT_EQ(id->minimum, -1.0f);
        EXPECT_EQ(id->minimum + id->range, 128.0f);
        EXPECT_EQ(id->value, -1.0f) << "the emitter's";
        // The highest id, 128, does not fit a signed byte, where it would come back as -128, so
        // both fields must be wider. The id is kept twice, in the placed slot and in the running
        // effect, and the callback must write both.
        id->value = 128;
        id->base.select(edptl_switch_menu, &id->base, 0);
        EXPECT_EQ(edpp_ptls[0].switch_id, 128);
        EXPECT_EQ(debkeydata[edpp_ptls[0].key].switch_id, 128);
        auto *var = (EDUISLIDER *)ItemNamed(edptl_switch_menu, "Switch Var");
        EXPECT_EQ(var->range, 20.0f);
        // The switch value is a fraction here, so the running effect must keep it as a float
        // without rounding.
        var->value = 2.5f;
        var->base.select(edptl_switch_menu, &var->base, 0);
        EXPECT_EQ(debkeydata[edpp_ptls[0].key].switch_value, 2.5f);
        Choose(edptl_switch_menu, "Switch Type...");
        Choose(edptl_switchtype_menu, "Global Switch");
        EXPECT_EQ(edptl_switchtype_menu, nullptr);
        EXPECT_EQ(edpp_ptls[0].switch_type, 1);
        EXPECT_EQ(debkeydata[edpp_ptls[0].key].switch_type, 1);
    });
}
