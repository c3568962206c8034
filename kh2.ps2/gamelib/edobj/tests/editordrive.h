// Driving a game-library editor as a designer would: registered alone with
// the shell, entered from its main menu, one scripted pad record a frame,
// menus worked with up, down and cross, and their items read back.
#pragma once

#include "edtools/edcam/edcam.h"
#include "edtools/edmain/edmain.h"
#include "edtools/edui/edui.h"
#include "edtools/edui/eduipick.h"
#include "edtools/tests/edtest.h"

#include <cstring>
#include <string>
#include <vector>

struct EditorDrive {
    KHPAD *pad;
    // The renderer must run; the font and the pad are started here.
    explicit EditorDrive(EDDESC *module)
    {
        KhFntInit();
        pad = OpenPad();
        KhRndrBeginScene(-1);
        edmainRegister(module);
        edmainInit(system_font, nullptr);
        Press(KHPAD_CROSS); // the main menu's first item is the module
    }
    ~EditorDrive() { edmainClose(); }
    void Frame(unsigned int buttons)
    {
        edmainProcess(Read(pad, Record(buttons)), 1.0f / 60.0f);
        edmainRender();
        NextFrame();
    }
    // A press, then a frame with nothing held, so the next press is new.
    void Press(unsigned int buttons)
    {
        Frame(buttons);
        Frame(0);
    }
    // Select held while the buttons are pressed.
    void SelectPress(unsigned int buttons)
    {
        Frame(KHPAD_SELECT);
        Frame(KHPAD_SELECT | buttons);
        Frame(KHPAD_SELECT);
        Frame(0);
    }
    static EDUIMENU *Deepest(EDUIMENU *menu)
    {
        while (menu && menu->child)
            menu = menu->child;
        return menu;
    }
    // Moves the deepest menu's cursor to the item and crosses it.
    void Choose(EDUIMENU *chain, const char *text)
    {
        EDUIMENU *menu = Deepest(chain);
        ASSERT_NE(menu, nullptr) << text;
        int target = -1, at = 0, index = 0;
        for (EDUIITEM *item = menu->first; item; item = item->next, index++) {
            if (strcmp(item->text, text) == 0)
                target = index;
            if (item == (menu->current ? menu->current : menu->first))
                at = index;
        }
        ASSERT_GE(target, 0) << text;
        for (; at < target; at++)
            Press(KHPAD_DOWN);
        for (; at > target; at--)
            Press(KHPAD_UP);
        Press(KHPAD_CROSS);
    }
};

inline std::vector<std::string> Labels(const EDUIMENU *menu)
{
    std::vector<std::string> labels;
    for (const EDUIITEM *item = menu ? menu->first : nullptr; item; item = item->next)
        labels.push_back(item->text);
    return labels;
}

inline const EDUISLIDER *Slider(const EDUIMENU *menu, const char *text)
{
    return (const EDUISLIDER *)FindItem(menu, text);
}

// The text of the latest message box, with its pen; empty when none.
inline std::string Message(unsigned int *pen = nullptr)
{
    if (!edui_messagemenu || !edui_messagemenu->first)
        return "";
    if (pen)
        *pen = edui_messagemenu->first->colours[EDUI_PEN];
    return edui_messagemenu->first->text;
}

inline void PutCamera(KHVEC at) { edcamSetPos(&at); }
