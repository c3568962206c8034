// A PNG writer with no compression: the picture goes into stored deflate
// blocks, which keeps it free of a compression library on the 32-bit side.
#include "host/hostpng.h"

#include <cstdint>
#include <cstdio>
#include <string>

static uint32_t Crc32(const unsigned char *data, size_t size, uint32_t crc = 0)
{
    crc = ~crc;
    for (size_t i = 0; i < size; i++) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; bit++)
            crc = crc >> 1 ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    return ~crc;
}

static void PutBig32(std::string *out, uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out->push_back((char)(value >> shift));
}

static void PutChunk(std::string *out, const char *type, const std::string &data)
{
    std::string body = std::string(type, 4) + data;
    PutBig32(out, (uint32_t)data.size());
    *out += body;
    PutBig32(out, Crc32((const unsigned char *)body.data(), body.size()));
}

// The zlib stream: each row behind its filter byte 0, in stored blocks of at
// most 65535 bytes, then the Adler-32 of the uncompressed bytes.
static std::string StoredZlib(const unsigned char *rgb, unsigned int width, unsigned int height)
{
    std::string raw;
    for (unsigned int y = 0; y < height; y++) {
        raw.push_back(0);
        raw.append((const char *)rgb + (size_t)y * width * 3, (size_t)width * 3);
    }
    std::string z = "\x78\x01";
    for (size_t at = 0; at < raw.size() || at == 0; at += 65535) {
        size_t size = raw.size() - at < 65535 ? raw.size() - at : 65535;
        z.push_back(at + size == raw.size() ? 1 : 0); // the last block
        uint16_t length = (uint16_t)size, complement = (uint16_t)~length;
        z += {(char)length, (char)(length >> 8), (char)complement, (char)(complement >> 8)};
        z.append(raw, at, size);
    }
    uint32_t a = 1, b = 0;
    for (unsigned char c : raw) {
        a = (a + c) % 65521;
        b = (b + a) % 65521;
    }
    PutBig32(&z, b << 16 | a);
    return z;
}

int HostPngWrite(const char *path, const unsigned char *rgb, unsigned int width, unsigned int height)
{
    std::string header;
    PutBig32(&header, width);
    PutBig32(&header, height);
    header += {8, 2, 0, 0, 0}; // 8-bit RGB, deflate, adaptive filters, no interlace
    std::string png = "\x89PNG\r\n\x1a\n";
    PutChunk(&png, "IHDR", header);
    PutChunk(&png, "IDAT", StoredZlib(rgb, width, height));
    PutChunk(&png, "IEND", "");
    FILE *file = fopen(path, "wb");
    if (!file)
        return 0;
    bool written = fwrite(png.data(), 1, png.size(), file) == png.size();
    return fclose(file) == 0 && written;
}
