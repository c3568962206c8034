// The recorded frame's file: the 8-byte magic "GSFRAME1", 256 registers of
// 8 bytes, the 4 MB of video memory, then 20 bytes per quadword (the path
// and the quadword's four words), all little-endian.
#include "host/hostgsframe.h"

#include "host/hostgif.h"
#include "host/hostgs.h"
#include "host/hostvram.h"

#include <cstdio>
#include <cstring>

static const char MAGIC[8] = {'G', 'S', 'F', 'R', 'A', 'M', 'E', '1'};
enum { REGISTERS = 256, HEADER = 8 + REGISTERS * 8 + HOST_VRAM_SIZE, RECORD = 20 };

static FILE *recording;
static bool record_failed;

static void Put(const void *data, size_t bytes)
{
    if (fwrite(data, 1, bytes, recording) != bytes)
        record_failed = true;
}

int HostGsFrameRecordStart(const char *path)
{
    HostGsFrameRecordStop();
    recording = fopen(path, "wb");
    if (!recording)
        return 0;
    record_failed = false;
    Put(MAGIC, sizeof MAGIC);
    for (unsigned int reg = 0; reg < REGISTERS; reg++) {
        uint64_t value = HostGsRegisterValue(reg);
        Put(&value, sizeof value);
    }
    Put(HostVram(), HOST_VRAM_SIZE);
    return 1;
}

int HostGsFrameRecordStop(void)
{
    if (!recording)
        return 0;
    bool closed = fclose(recording) == 0;
    recording = nullptr;
    return closed && !record_failed;
}

void HostGsFrameRecordQuadword(int path, const uint32_t *quadword)
{
    if (!recording)
        return;
    uint32_t record[5] = {(uint32_t)path, quadword[0], quadword[1], quadword[2], quadword[3]};
    Put(record, sizeof record);
}

std::string HostGsFrameRead(const char *path, HOSTGSFRAME *frame)
{
    FILE *file = fopen(path, "rb");
    if (!file)
        return std::string("cannot open ") + path;
    std::vector<unsigned char> bytes;
    unsigned char chunk[65536];
    for (size_t got; (got = fread(chunk, 1, sizeof chunk, file)) > 0;)
        bytes.insert(bytes.end(), chunk, chunk + got);
    fclose(file);
    if (bytes.size() < HEADER || memcmp(bytes.data(), MAGIC, sizeof MAGIC) != 0)
        return std::string(path) + " is not a recorded GS frame";
    if ((bytes.size() - HEADER) % RECORD != 0)
        return std::string(path) + " ends inside a quadword";
    frame->registers.resize(REGISTERS);
    memcpy(frame->registers.data(), bytes.data() + 8, REGISTERS * 8);
    frame->vram.assign(bytes.begin() + 8 + REGISTERS * 8, bytes.begin() + HEADER);
    frame->quadwords.resize((bytes.size() - HEADER) / 4);
    memcpy(frame->quadwords.data(), bytes.data() + HEADER, bytes.size() - HEADER);
    for (size_t i = 0; i < frame->quadwords.size(); i += 5)
        if (frame->quadwords[i] < HOST_GIF_PATH1 || frame->quadwords[i] > HOST_GIF_PATH3)
            return std::string(path) + " names a GIF path other than 1, 2 and 3";
    return "";
}

void HostGsFrameRestore(const HOSTGSFRAME *frame)
{
    HostGsSetRegisters(frame->registers.data());
    memcpy(HostVram(), frame->vram.data(), HOST_VRAM_SIZE);
}

void HostGsFramePlay(const HOSTGSFRAME *frame)
{
    for (size_t i = 0; i + 5 <= frame->quadwords.size(); i += 5)
        HostGifSendQuadword((int)frame->quadwords[i], &frame->quadwords[i + 1]);
}
