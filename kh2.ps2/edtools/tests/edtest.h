// What the editor tests share: the renderer and the built-in font started
// as the game starts them, pad 0 set up and fed one scripted raw record per
// read, and the 2D stream's packets decoded back into toolkit pixels.
#pragma once

#include "edtools/edui/edui.h"
#include "host/hostpad.h"
#include "kh3d/khfont.h"
#include "kh3d/tests/scenetest.h"
#include "khps2/ps2ctl.h"
#include "khps2/tests/readypad.h"

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

// One frame of the game's 60 Hz loop.
inline constexpr float FRAME_TIME = 1.0f / 60.0f;

// A menu's item by its text, or null.
inline EDUIITEM *FindItem(const EDUIMENU *menu, const char *text)
{
    for (EDUIITEM *item = menu ? menu->first : nullptr; item; item = item->next)
        if (strcmp(item->text, text) == 0)
            return item;
    return nullptr;
}

// The display origin of the integer 2D calls on the game's 640 x 224 screen.
enum { ORIGIN_X = (2048 - 320) * 16, ORIGIN_Y = (2048 - 112) * 16 };

// A raw record: the buttons held (button word bits) and other bytes by
// their place in the record (sticks 4 to 7 centred, pressures 8 to 19).
inline std::string Record(unsigned int buttons, std::initializer_list<std::pair<int, int>> bytes = {})
{
    std::string record(PAD_RECORD_SIZE, 0);
    record[2] = (char)~(buttons >> 8);
    record[3] = (char)~buttons;
    for (int stick = 4; stick < 8; stick++)
        record[stick] = (char)0x80;
    for (const auto &[at, value] : bytes)
        record[at] = (char)value;
    return record;
}

// One read of the pad, which sees the record given.
inline KHPAD *Read(KHPAD *pad, const std::string &record)
{
    HostPadSetScript(0, (const unsigned char *)record.data(), 1);
    KhPs2ReadPad(pad);
    return pad;
}

// The renderer, the built-in font and a scene to draw into.
inline void StartDrawing(void)
{
    StartRenderer();
    KhFntInit();
    KhRndrBeginScene(-1);
}

// Ends the scene and starts the next in the other stream buffer, without
// drawing it, so that frame after frame of menus never fills a buffer.
inline void NextFrame(void)
{
    KhRndrEndScene();
    KhRndrSwapStreamBuffers();
    KhRndrBeginScene(-1);
}

// A primitive of the 2D stream: its type, registers, colour (the first
// RGBAQ, 0xAABBGGRR) and every XYZ2 in toolkit pixels.
struct SHAPE {
    unsigned int prim;
    uint64_t regs;
    unsigned int colour;
    std::vector<std::pair<int, int>> points;
};

enum { PRIM_LINE = 1, PRIM_LINESTRIP = 2, PRIM_TRISTRIP = 4, PRIM_SPRITE = 6 };
enum : uint64_t { SPRITE_REGS = 0x52512, LINE_REGS = 0x551, LINE_RECT_REGS = 0x555551, GRAD_REGS = 0x515151512 };

inline void DecodeGif(const unsigned int *gif, const unsigned int *end, std::vector<SHAPE> &shapes)
{
    while (gif < end) {
        unsigned int nloop = gif[0] & 0x7FFF, pre = gif[1] >> 14 & 1;
        unsigned int flg = gif[1] >> 26 & 3, nreg = gif[1] >> 28 ? gif[1] >> 28 : 16;
        uint64_t regs = gif[2] | (uint64_t)gif[3] << 32;
        if (flg != 0)
            return; // only PACKED data is drawn here
        const unsigned int *data = gif + 4;
        if (pre) {
            SHAPE shape = {gif[1] >> 15 & 7, regs, 0, {}};
            bool coloured = false;
            for (unsigned int i = 0; i < nloop * nreg; i++) {
                unsigned int reg = (unsigned int)(regs >> 4 * (i % nreg)) & 15;
                const unsigned int *q = data + 4 * i;
                if (reg == 1 && !coloured) {
                    shape.colour = q[0] | q[1] << 8 | q[2] << 16 | q[3] << 24;
                    coloured = true;
                }
                if (reg == 5)
                    shape.points.emplace_back(((int)q[0] - ORIGIN_X) / 16, ((int)q[1] - ORIGIN_Y) / 8);
            }
            shapes.push_back(shape);
        }
        gif = data + 4 * nloop * nreg; // a further packet may follow an EOP
    }
}

// The 2D stream's next packet goes here: take it before drawing.
inline const unsigned int *Mark2d(void) { return WritePoint(rndrstream_2d); }

// Every primitive drawn into the 2D stream since the mark, following the
// DMA tags past material calls to the stream's open end.
inline std::vector<SHAPE> Shapes2d(const unsigned int *from)
{
    std::vector<SHAPE> shapes;
    const unsigned int *p = from, *end = rndrstream_2d->ptr;
    for (int guard = 0; p && p != end && guard < 100000; guard++) {
        unsigned int qwc = p[0] & 0xFFFF, id = p[0] >> 28 & 7;
        const unsigned int *data = p + 4, *after = p + 4 + 4 * qwc;
        if (id == 1 || id == 2) {
            if (p[3] >> 24 == 0x50)
                DecodeGif(data, after, shapes);
            else if (qwc && data[3] >> 24 == 0x50)
                DecodeGif(data + 4, after, shapes);
        }
        if (id == 2)
            p = (const unsigned int *)(uintptr_t)p[1];
        else if (id == 1 || id == 5)
            p = after;
        else if (id == 3 || id == 4)
            p = p + 4;
        else
            break;
    }
    return shapes;
}

inline std::vector<SHAPE> Only(const std::vector<SHAPE> &shapes, unsigned int prim, uint64_t regs)
{
    std::vector<SHAPE> kept;
    for (const SHAPE &shape : shapes)
        if (shape.prim == prim && shape.regs == regs)
            kept.push_back(shape);
    return kept;
}
