// Fuzzes the screen probes: the input as the captured PNG, decoded, then
// measured as the probes measure it. Every chunk's checksum is made right
// first: a mutated input would otherwise nearly always die there, short of
// the code that measures the image.
#include "coplay_nav.h"

#include <zlib.h>

#include <cstdint>
#include <string>

static uint32_t bigEndian32(const unsigned char *bytes) {
    return uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 | uint32_t(bytes[2]) << 8 | bytes[3];
}

// Chunks that fit in the input get the checksum of their type and data.
static void mendChecksums(std::string &png) {
    const size_t signature = 8, chunkFrame = 12;
    for (size_t at = signature; png.size() - at >= chunkFrame && at < png.size();) {
        auto *bytes = reinterpret_cast<unsigned char *>(png.data() + at);
        uint32_t length = bigEndian32(bytes);
        if (length > png.size() - at - chunkFrame) return;
        uint32_t crc = crc32(0, bytes + 4, 4 + length);
        for (int i = 0; i < 4; i++) bytes[8 + length + i] = static_cast<unsigned char>(crc >> (24 - 8 * i));
        at += chunkFrame + length;
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string png(reinterpret_cast<const char *>(data), size);
    mendChecksums(png);
    screenImage image;
    if (!decodePNG(png, image))
        return 0;
    navRect whole{0, 0, 1, 1}, corner{0.9, 0.9, 0.2, 0.2};
    regionLuma(image, whole);
    regionWarmth(image, corner);
    signatureOf(image, whole);
    highlightRowOf(image);
    raceSetupLuma(image);
    return 0;
}
