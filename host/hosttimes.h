// Processor time by V-blank, for measuring a frame: how much of the game
// thread's time each V-blank's span took as a whole, and the share spent in
// the host's device models (DMA into VIF1 and the GIF with the VU1
// microprograms and the GS drawing, and the picture taken at the blank with
// its PNG). The rest is the game's own work. The GS draws on the game's
// thread only with HOST_GS_THREADS=1; otherwise its threads' time is missing.
#pragma once

// One line per V-blank ended: "<blank> <whole ns> <devices ns>"; a null path
// or a file that cannot be made measures nothing.
void HostTimesOpen(const char *path);

// Brackets device work; nested brackets count once.
void HostTimesDeviceStart(void);
void HostTimesDeviceEnd(void);

// At the end of every V-blank.
void HostTimesBlank(unsigned long long blank);

// Device work for the life of a scope.
struct HOSTDEVICETIME {
    HOSTDEVICETIME() { HostTimesDeviceStart(); }
    ~HOSTDEVICETIME() { HostTimesDeviceEnd(); }
    HOSTDEVICETIME(const HOSTDEVICETIME &) = delete;
    HOSTDEVICETIME &operator=(const HOSTDEVICETIME &) = delete;
};
