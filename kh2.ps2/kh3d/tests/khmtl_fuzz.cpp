// Fuzzes the material reader on its own: the input as a file of material
// records, read one after another until it ends; each material is then
// brought up to date and destroyed.
#include "kh3d/khmtl.h"
#include "kh3d/tests/rendererfuzz.h"

#include <vector>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    FuzzStartRenderer();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzPutFile("fuzz.mtl", data, size);
    FuzzRead([] {
        KHFILE file = KhFileOpen("fuzz.mtl", KHFILE_READ);
        if (!file)
            return;
        std::vector<KHMTL *> read;
        while (KhFilePos(file) < KhFileOpenSize(file) && read.size() < 64) {
            read.push_back(KhMtlRead(file));
            KhMtlUpdate(read.back());
        }
        KhFileClose(file);
        for (KHMTL *mtl : read)
            KhMtlDestroy(mtl);
    });
    return 0;
}
