// Fuzzes the game-scene reader: the input as a scene file read into a
// buffer of its own, then taken down.
#include "kh3d/khgscn.h"
#include "kh3d/khscenefile.h"
#include "kh3d/tests/rendererfuzz.h"

#include <vector>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    FuzzStartRenderer();
    KhGScnSetCfg(nullptr);
    return 0;
}

enum { BUFFER_SIZE = 0x20000 };

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzPutFile("fuzz.gsc", data, size);
    std::vector<unsigned char> buffer(BUFFER_SIZE);
    FuzzRead([&] {
        int buffer_size = BUFFER_SIZE;
        if (KHGSCENE *scene = KhGScnRead("fuzz.gsc", buffer.data(), &buffer_size))
            KhGScnRemove(scene);
    });
    return 0;
}
