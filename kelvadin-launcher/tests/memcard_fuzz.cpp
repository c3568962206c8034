// Fuzzes the memory-card check and repair: the input as the emulator's
// first card, its pages' error correction counted, then the network-settings
// repair run over it with the shipped rotation table.
#include "fuzz_folder.h"
#include "memcardnet.h"

#include <cstdint>
#include <fstream>
#include <string>

static std::string folder;

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    folder = makeFuzzFolder("kd-card-fuzz");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string card((const char *)data, size);
    mcCheckECC(card);
    std::string path = folder + "/Mcd001.ps2";
    std::ofstream(path, std::ios::binary | std::ios::trunc) << card;
    mcRepairNetConfig(path, mcRotationTable);
    return 0;
}
