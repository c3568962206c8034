// What the cache and shadow tests share: the renderer started with the host
// device as the file device, and the writer of small ".shd" files.
#pragma once

#include "demogame/shadcom.h"
#include "kh3d/tests/gobjtest.h"
#include "khcore/khfile.h"
#include "khcore/tests/filetest.h"
#include "writers/shdwrite.h"

inline void StartShadows(void)
{
    StartDrawing();
    KhFileInit(KHFILE_HOST);
}
