// Fuzzes the screen probes: the input as the captured PNG, decoded, then
// measured as the probes measure it.
#include "coplay_nav.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    screenImage image;
    if (!decodePNG(std::string((const char *)data, size), image))
        return 0;
    navRect whole{0, 0, 1, 1}, corner{0.9, 0.9, 0.2, 0.2};
    regionLuma(image, whole);
    regionWarmth(image, corner);
    signatureOf(image, whole);
    highlightRowOf(image);
    raceSetupLuma(image);
    return 0;
}
