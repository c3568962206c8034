// The game's main. Its start-up proper comes later; for now it shows the
// engine heap working in the console's memory.
#include "host/hostmain.h"
#include "khcore/kherror.h"
#include "khcore/khmem.h"

static const char main_path[] = "main";

int GameMain(int, char **)
{
    void *block = KhMemAllocFn(64, main_path, __LINE__);
    KH_ASSERT(main_path, block != nullptr);
    KhMemFreeFn(block, main_path, __LINE__);
    return 0;
}
