// Fuzzes the memory-card folder: the input is a run of card requests (open
// with a name taken from the input, read, seek, write, close, delete, the
// directory calls), each collected as the engine collects it, over a card
// that holds a save.
#include "host/hostmc.h"
#include "khcore/tests/fuzzread.h"

#include <string>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    FuzzStartEngine();
    return 0;
}

namespace {

struct Input {
    const uint8_t *data;
    size_t size, at = 0;
    int Byte() { return at < size ? data[at++] : -1; }
    int Word()
    {
        int word = 0;
        for (int i = 0; i < 4; i++)
            word = word << 8 | (Byte() & 0xff);
        return word;
    }
    // A name up to the next zero byte.
    std::string Name()
    {
        std::string name;
        for (int c = Byte(); c > 0; c = Byte())
            name += (char)c;
        return name;
    }
};

void Collect(void)
{
    int function = 0, result = 0;
    HostMcSync(MC_WAIT, &function, &result);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const uint8_t save[64] = "a save the card held before";
    FuzzPutFile("memcards/port0-slot0/BASAVE/save.dat", save, sizeof save);
    Input input{data, size};
    static char buffer[4096];
    for (int request = input.Byte(), count = 0; request >= 0 && count < 256; request = input.Byte(), count++) {
        int fd = request >> 4 & 7;
        switch (request & 7) {
        case 0: HostMcOpen(request >> 7, input.Byte() & 7, input.Name().c_str(), input.Word()); break;
        case 1: HostMcRead(fd, buffer, input.Word() % (int)sizeof buffer); break;
        case 2: HostMcSeek(fd, input.Word(), input.Byte()); break;
        case 3: HostMcWrite(fd, buffer, input.Word() % (int)sizeof buffer); break;
        case 4: HostMcClose(fd); break;
        case 5: HostMcDelete(0, 0, input.Name().c_str()); break;
        case 6:
            if (request & 8)
                HostMcChangeDir(0, 0, input.Name().c_str());
            else
                HostMcMakeDir(0, 0, input.Name().c_str());
            break;
        default: {
            static McDirEntry table[12];
            int max = input.Byte();
            HostMcGetDir(0, 0, input.Name().c_str(), max < 0 ? max : max % 13, table);
            break;
        }
        }
        Collect();
    }
    for (int fd = 0; fd < HOST_MC_MAX_OPEN; fd++) {
        HostMcClose(fd);
        Collect();
    }
    return 0;
}
