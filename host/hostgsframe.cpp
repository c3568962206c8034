// The recorded frame's file: the 8-byte magic "GSFRAME1", 256 registers of
// 8 bytes, the 4 MB of video memory, then 20 bytes per quadword (the path
// and the quadword's four words), all little-endian.
#include "host/hostgsframe.h"

#include "host/hostdraw.h"
#include "host/hostgif.h"
#include "host/hostgs.h"
#include "host/hostvram.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

static const char MAGIC[8] = {'G', 'S', 'F', 'R', 'A', 'M', 'E', '1'};
enum { REGISTERS = 256, HEADER = 8 + REGISTERS * 8 + HOST_VRAM_SIZE, RECORD = 20 };

// The frame being recorded, kept in memory until it is written whole.
static HOSTGSFRAME recorded;
static bool recording;
static std::string record_path;

// The heaviest frame so far, and the pixels of each.
static struct {
    std::string path;
    HOSTGSFRAME frame;
    unsigned long long pixels, blank;
    unsigned long long pixels_at_start; // HostDrawPixels when the recorded frame began
    bool registered;                    // written at exit
} heaviest;

// The registers and video memory as the frame finds them; the memory the
// last frame held is reused.
static void Begin(void)
{
    recorded.registers.resize(REGISTERS);
    for (unsigned int reg = 0; reg < REGISTERS; reg++)
        recorded.registers[reg] = HostGsRegisterValue(reg);
    recorded.vram.resize(HOST_VRAM_SIZE);
    memcpy(recorded.vram.data(), HostVram(), HOST_VRAM_SIZE);
    recorded.quadwords.clear();
    recording = true;
}

static bool Write(const char *path, const HOSTGSFRAME *frame)
{
    FILE *file = fopen(path, "wb");
    if (!file)
        return false;
    static_assert(sizeof frame->registers[0] == 8 && sizeof frame->quadwords[0] == 4);
    bool written = fwrite(MAGIC, sizeof MAGIC, 1, file) == 1 &&
                   fwrite(frame->registers.data(), 8, REGISTERS, file) == REGISTERS &&
                   fwrite(frame->vram.data(), 1, HOST_VRAM_SIZE, file) == HOST_VRAM_SIZE &&
                   fwrite(frame->quadwords.data(), 4, frame->quadwords.size(), file) == frame->quadwords.size();
    return fclose(file) == 0 && written;
}

// Made, or emptied, now: a file that cannot be written is told at once.
static bool CanWrite(const char *path)
{
    FILE *file = fopen(path, "wb");
    return file && fclose(file) == 0;
}

int HostGsFrameRecordStart(const char *path)
{
    HostGsFrameRecordStop();
    if (!CanWrite(path))
        return 0;
    record_path = path;
    Begin();
    return 1;
}

int HostGsFrameRecordStop(void)
{
    if (!recording)
        return 0;
    recording = false;
    return Write(record_path.c_str(), &recorded);
}

void HostGsFrameRecordQuadword(int path, const uint32_t *quadword)
{
    if (recording)
        recorded.quadwords.insert(recorded.quadwords.end(),
                                  {(uint32_t)path, quadword[0], quadword[1], quadword[2], quadword[3]});
}

static void WriteHeaviestAtExit(void) { HostGsFrameWriteHeaviest(); }

int HostGsFrameKeepHeaviest(const char *path)
{
    if (!CanWrite(path))
        return 0;
    heaviest.path = path;
    heaviest.pixels = heaviest.blank = 0;
    heaviest.frame = HOSTGSFRAME();
    recording = false;
    if (!heaviest.registered)
        heaviest.registered = atexit(WriteHeaviestAtExit) == 0;
    return 1;
}

// A frame that began inside a GIF packet would not replay from its start,
// so it is not kept.
void HostGsFrameBlankEnded(unsigned long long blank)
{
    if (heaviest.path.empty())
        return;
    unsigned long long pixels = HostDrawPixels() - heaviest.pixels_at_start;
    if (recording && pixels > heaviest.pixels) {
        std::swap(heaviest.frame, recorded);
        heaviest.pixels = pixels;
        heaviest.blank = blank;
    }
    recording = false;
    if (HostGifBetweenPackets())
        Begin();
    heaviest.pixels_at_start = HostDrawPixels();
}

int HostGsFrameWriteHeaviest(void)
{
    if (heaviest.path.empty() || heaviest.frame.vram.empty())
        return 0;
    if (!Write(heaviest.path.c_str(), &heaviest.frame)) {
        fprintf(stderr, "host: cannot write the heaviest GS frame to %s\n", heaviest.path.c_str());
        return 0;
    }
    fprintf(stderr, "host: the heaviest GS frame, ended by V-blank %llu, %llu pixels, %zu quadwords: %s\n",
            heaviest.blank, heaviest.pixels, heaviest.frame.quadwords.size() / 5, heaviest.path.c_str());
    return 1;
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
