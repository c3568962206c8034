// The first report of a run empties kh2.err through the file system, which
// reports opening and closing the file before the report itself. A test that
// reads exactly what a body reported makes that first report beforehand.
#pragma once

#include "khcore/kherror.h"

inline void MakeTheFirstReport(void) { KhDebugMsgProlog("test", 0)("the first report of the run"); }
