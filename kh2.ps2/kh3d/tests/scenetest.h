// What the scene, material and ordering-table tests share: the renderer
// started as the game starts it, and the packets the system stream got.
#pragma once

#include "host/hostvram.h"
#include "kh3d/khmtl.h"
#include "kh3d/khrndr.h"
#include "kh3d/khtex.h"
#include "kh3d/khvport.h"
#include "kh3d/tests/streamtest.h"
#include "khps2/ps2video.h"

#include <cstdint>

// The game's video set-up, then the renderer's start-up in its order.
inline void StartRenderer(void)
{
    KhTrigInit();
    StartEngineBase();
    KhVpInit();
    KhTexInit();
    KhMtlInit();
    KhRndrStreamInit(0x40000);
    KhRndrOTInit();
}

// Where the stream's next packet goes: over its open link tag when it was
// the last one closed.
inline unsigned int *WritePoint(KHRNDRSTREAM *stream)
{
    KhRndrStreamLink(stream);
    unsigned int *at = stream->ptr;
    KhRndrStreamClose(stream);
    return at;
}

inline uint64_t Word64(const unsigned int *p) { return p[0] | (uint64_t)p[1] << 32; }

// Hands the frame to VU1 and waits until the GS has drawn it.
inline void DrawFrame(void)
{
    KhRndrVu1Draw();
    while (VU1_DmaGetStatus())
        ;
}

// Block address and width of a FRAME or ZBUF value.
inline unsigned int BaseBlock(uint64_t value) { return (unsigned int)(value & 0x1FF) * 32; }
inline unsigned int FrameWidth(uint64_t frame) { return (unsigned int)(frame >> 16 & 0x3F); }
