// Fuzzes the .dat archive's directory and the look-ups through its tree: the
// input is an archive, opened, searched and read member by member.
#include "khcore/khfile.h"
#include "khcore/tests/fuzzread.h"

#include <string>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    FuzzStartEngine();
    return 0;
}

static const char *const paths[] = {"a", "a\\b", "a\\b\\c.bin", "A\\B\\C.BIN", "chars\\crash\\crash.hgo",
                                    "x\\", "\\", ""};

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzPutFile("FUZZ.DAT", data, size);
    FuzzRead([&] {
        KHDAT *archive = KhDatOpen("fuzz.dat", nullptr, nullptr);
        if (!archive)
            return;
        KhDatSet(archive);
        for (const char *path : paths)
            KhDatFileFindTree(archive, path);
        // Every member through its own name, then read whole.
        for (int member = 0; member < archive->count && member < 64; member++) {
            std::string name = archive->names[member];
            KHFILE file = KhFileOpen(name.c_str(), KHFILE_READ);
            if (file < KHFILE_MEMBER_FIRST)
                continue;
            char chunk[256];
            while (KhFileRead(file, chunk, sizeof chunk) > 0) {
            }
            KhFileSeek(file, 4, KHFILE_FROM_END);
            KhFileRead(file, chunk, 4);
            KhFileClose(file);
        }
        KhDatSet(nullptr);
        KhDatClose(archive);
    });
    // A halted reading leaves its archive set; the archive is freed by now.
    KhDatSet(nullptr);
    return 0;
}
