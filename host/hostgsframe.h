// A recorded GS frame, so the GS model's time for one frame of the game can
// be measured apart from the game: the general registers and video memory at
// the frame's start, then every GIF quadword of the frame with its path.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Records from now on, for the file (replacing it); 0 when it cannot be
// created. The frame should start between GIF packets.
int HostGsFrameRecordStart(const char *path);
// Ends the recording and writes the file; 1 when the whole file was written.
int HostGsFrameRecordStop(void);
// Every GIF quadword, with its path; kept while recording.
void HostGsFrameRecordQuadword(int path, const uint32_t *quadword);

// Keeps the heaviest frame of the run for the file, written at the
// program's exit: a frame is the GS's work from one V-blank's end to the
// next, the heaviest the one whose primitives and transfers cover the most
// pixels (hostdraw.h's HostDrawPixels), which is what the GS model's time
// follows. 0 when the file cannot be created. Not beside RecordStart.
int HostGsFrameKeepHeaviest(const char *path);
// At the end of every V-blank: the frame that ends is weighed, the next
// begins.
void HostGsFrameBlankEnded(unsigned long long blank);
// Writes the heaviest frame so far; 1 when the whole file was written.
// Tells on the standard error which V-blank ended it and its pixels.
int HostGsFrameWriteHeaviest(void);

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
