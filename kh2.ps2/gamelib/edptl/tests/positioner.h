// What the positioner's tests share: the renderer, the effects and pad 0
// started, the positioner registered with the editor shell (level file
// "level.edt") and entered, frames driven by scripted pad records, and
// helpers to place emitters and find menu items.
#pragma once

#include "edtools/edmain/edmain.h"
#include "edtools/edui/edui.h"
#include "edtools/edui/eduipick.h"
#include "edtools/tests/edtest.h"
#include "gamelib/debris/tests/debristest.h"
#include "gamelib/edptl/edptl.h"
#include "khcore/tests/filetest.h"

#include <cstring>
#include <string>
#include <vector>

struct Positioner {
    KHPAD *pad;
    Positioner()
    {
        StartDrawing();
        KhFileInitEx(KHFILE_HOST, 0);
        srand(0);
        SetupDebris();
        ParticleReset();
        pad = OpenPad();
        edmainRegister(&edptldesc);
        edmainInit(system_font, "level.edt");
        edppEnter(nullptr, nullptr, 0);
    }
    int Frame(unsigned int buttons, std::initializer_list<std::pair<int, int>> bytes = {})
    {
        int result = edppProc(Read(pad, Record(buttons, bytes)), 0.0f);
        edppRender();
        NextFrame();
        return result;
    }
    // Newly pressed, then let go.
    int Press(unsigned int buttons)
    {
        int result = Frame(buttons);
        Frame(0);
        return result;
    }
};

inline int UsedSlots(void)
{
    int n = 0;
    for (const PlacedEmitter &slot : edpp_ptls)
        n += slot.key != -1;
    return n;
}

// A used slot with a running instance of the type.
inline void Place(int slot, int type, KHVEC at)
{
    edpp_nextalloc = slot;
    ASSERT_EQ(edppPtlCreate(&at, type), slot);
}

inline EDUIITEM *ItemNamed(const EDUIMENU *menu, const char *text)
{
    for (EDUIITEM *item = menu ? menu->first : nullptr; item; item = item->next)
        if (strcmp(item->text, text) == 0)
            return item;
    return nullptr;
}

inline std::vector<std::string> Labels(const EDUIMENU *menu)
{
    std::vector<std::string> labels;
    for (const EDUIITEM *item = menu ? menu->first : nullptr; item; item = item->next)
        labels.push_back(item->text);
    return labels;
}

inline EDUIMENU *Deepest(EDUIMENU *menu)
{
    while (menu && menu->child)
        menu = menu->child;
    return menu;
}

// Runs an item's callback as Cross on it does, in the menu that holds it.
inline void Choose(EDUIMENU *menu, const char *text)
{
    EDUIITEM *item = ItemNamed(menu, text);
    ASSERT_NE(item, nullptr) << text;
    if (item->radio_group)
        eduiMenuHighlight(menu, item);
    else if (item->kind == EDUI_TOGGLE)
        item->state ^= 1;
    if (item->select)
        item->select(menu, item, KHPAD_CROSS);
}

inline void ChooseOption(Positioner &, const char *text) { Choose(ptloptmenu, text); }

// Triangle on the deepest menu, as the toolkit does it.
inline void Cancel(EDUIMENU *chain)
{
    EDUIMENU *menu = Deepest(chain);
    EDUIMENU *parent = menu->parent;
    if (parent)
        eduiMenuDetach(menu);
    if (menu->cancel)
        menu->cancel(menu, parent);
}

inline std::string Int(int value) { return std::string((const char *)&value, 4); }
inline std::string Float(float value) { return std::string((const char *)&value, 4); }

inline int IntAt(const std::string &bytes, size_t at)
{
    int value = 0;
    if (at + 4 <= bytes.size())
        memcpy(&value, bytes.data() + at, 4);
    return value;
}

// A level editor file with one block in its root.
inline std::string LevelFile(const std::string &id, const std::string &content)
{
    std::string padded = content + std::string((16 - (8 + content.size()) % 16) % 16, 0);
    std::string inner = id + Int(8 + (int)padded.size()) + padded;
    return "KH20" + Int(-(8 + (int)inner.size() + 8)) + inner + std::string(8, 0);
}
