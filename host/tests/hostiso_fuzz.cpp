// Fuzzes the disc image reader: the input as an ISO 9660 image, opened,
// searched for files at several depths and read where they were found.
#include "host/hostiso.h"
#include "host/hostfile.h"
#include "khcore/tests/fuzzread.h"

#include <string>
#include <vector>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    FuzzStartEngine();
    return 0;
}

static const std::vector<std::string> paths[] = {
    {"SYSTEM.CNF"}, {"SYS", "IOPRP211.IMG"}, {"LEVELS", "L1", "L1.GSC"}, {"a"}, {""}, {"..", "x"}};

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzPutFile("fuzz.iso", data, size);
    std::string image = std::string(HostFileHostRoot()) + "/fuzz.iso";
    HOSTISO *iso = HostIsoOpen(image.c_str());
    if (!iso)
        return 0;
    for (const auto &path : paths) {
        unsigned int sector = 0, bytes = 0;
        if (HostIsoFind(iso, path, &sector, &bytes)) {
            char chunk[4096];
            HostIsoRead(iso, sector, 0, chunk, sizeof chunk);
            HostIsoRead(iso, sector, bytes > 16 ? bytes - 16 : 0, chunk, 64);
        }
    }
    HostIsoClose(iso);
    return 0;
}
