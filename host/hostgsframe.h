// A recorded GS frame, so the GS model's time for one frame of the game can
// be measured apart from the game: the general registers and video memory at
// the frame's start, then every GIF quadword of the frame with its path.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Records from now on into the file (replacing it); 0 when it cannot be
// created. The frame should start between GIF packets.
int HostGsFrameRecordStart(const char *path);
// Ends the recording; 1 when the whole file was written.
int HostGsFrameRecordStop(void);
// Every GIF quadword, with its path; kept while recording.
void HostGsFrameRecordQuadword(int path, const uint32_t *quadword);

typedef struct HOSTGSFRAME {
    std::vector<uint64_t> registers;   // the 256 general registers
    std::vector<unsigned char> vram;   // HOST_VRAM_SIZE bytes
    std::vector<uint32_t> quadwords;   // five words each: the path, then the quadword
} HOSTGSFRAME;

// Reads a recorded frame: "" when it was read, else why it was refused.
std::string HostGsFrameRead(const char *path, HOSTGSFRAME *frame);
// Puts the registers and video memory back as the frame found them.
void HostGsFrameRestore(const HOSTGSFRAME *frame);
// Sends the frame's quadwords into the GIF.
void HostGsFramePlay(const HOSTGSFRAME *frame);
