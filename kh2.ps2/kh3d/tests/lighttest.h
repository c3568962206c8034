// What the light-pass tests share: a frame begun with the light-effect
// surfaces made, the areas they lie in, and the render targets a drawn
// frame set.
#pragma once

#include "host/hostgs.h"
#include "host/hosttrace.h"
#include "kh3d/khcamera.h"
#include "kh3d/khlight.h"
#include "kh3d/tests/drawframe.h"
#include "kh3d/tests/scenetest.h"
#include "khps2/ps2txtr.h"

#include <utility>
#include <vector>

inline void StartLightFrame(void)
{
    StartRenderer();
    KhLightInit();
    KhLightMatInit();
    KhRndrBeginScene(-1);
    KhCameraSet(KhCameraCreate());
    KhRndrEndScene();
}

// The base block of a texture's video memory; ~0u when it has none.
inline unsigned int TextureArea(int texture)
{
    KHPS2TEX *gs;
    EXPECT_TRUE(KhTexGetPointers(texture, nullptr, &gs)) << texture;
    return gs ? (unsigned int)gs->assigned_tbp : ~0u;
}

// Base block and format of every FRAME_1 the drawn frame's GS received.
typedef std::vector<std::pair<unsigned int, unsigned int>> TARGETS;
inline TARGETS DrawAndListTargets(void)
{
    HostTraceStart();
    DrawFrame();
    TARGETS targets;
    for (const HOSTTRACEENTRY &w : Traced(HOST_TRACE_GS_WRITE))
        if (w.address == GS_FRAME_1)
            targets.push_back({BaseBlock(w.value), (unsigned int)(w.value >> 24 & 0x3F)});
    return targets;
}
