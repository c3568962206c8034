// The renderer started once for the fuzz targets of its readers.
#pragma once

#include "kh3d/tests/scenetest.h"
#include "khcore/khfile.h"
#include "khcore/tests/fuzzread.h"
#include "khmath/khtrig.h"

inline void FuzzStartRenderer(void)
{
    FuzzStartEngine();
    StartRenderer();
    // The engine base starts on the disc; the inputs are host files.
    KhFileInit(KHFILE_HOST);
}
