// A scene drawn on a cleared back buffer through the host VU1 and GS, read
// back as the frame's pixels, and written as a PNG for a person to look at.
#pragma once

#include "kh3d/tests/scenetest.h"

#include "host/hostgraph.h"
#include "host/hostpng.h"
#include "host/testsupport/pictures.h"
#include "host/hostvram.h"
#include "khps2/ps2dma.h"
#include "khps2/ps2video.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// Apart, so that the sizes stay int beside a colour past int's range.
enum { W = 640, H = 224 };
enum : unsigned int { BACKGROUND = 0x80302010 };

typedef std::vector<unsigned int> FRAME;

// Swaps the frame drawn into the back buffer `frame` (FRAME_1's value)
// out, lets the GS finish it and reads that buffer back.
inline FRAME SwapAndReadBack(uint64_t frame)
{
    KhRndrSwapScreen(-1);
    while (VU1_DmaGetStatus())
        ;
    HostGsSyncPath(0, 0);
    FRAME pixels(W * H);
    for (unsigned int y = 0; y < H; y++)
        for (unsigned int x = 0; x < W; x++)
            pixels[y * W + x] = HostVramRead(BaseBlock(frame), FrameWidth(frame), PSMCT32, x, y);
    return pixels;
}

inline FRAME DrawScene(const std::function<void()> &draw)
{
    KhRndrBeginScene(-1);
    uint64_t frame;
    KhPs2GetCurrentBackBuffer(&frame);
    KhRndrClear(0, BACKGROUND, 1.0f);
    draw();
    KhRndrEndScene();
    return SwapAndReadBack(frame);
}

inline void WritePng(const std::string &name, const FRAME &pixels)
{
    std::vector<unsigned char> rgb(W * H * 3);
    for (unsigned int i = 0; i < W * H; i++)
        for (int c = 0; c < 3; c++)
            rgb[i * 3 + c] = (unsigned char)(pixels[i] >> 8 * c);
    std::string path = PicturePath(name);
    EXPECT_EQ(HostPngWrite(path.c_str(), rgb.data(), W, H), 1) << path;
}
