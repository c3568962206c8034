// The I/O processor as the engine's start-up sees it: its remote-call and
// disc layers, the reboot with an IOP image, the disc's media mode and
// readiness, and module loading. Each call leaves a line in a trace that
// tests read.
#pragma once

enum { HOST_CD_MEDIA_CD = 1, HOST_CD_MEDIA_DVD = 2 };

void HostSifInitRpc(void);
void HostCdInit(void);
int HostSifRebootIop(const char *image); // 1 when the request was accepted
int HostSifSyncIop(void);                // 1 when the reboot has completed
void HostCdMediaMode(int media);
void HostFsReset(void);
int HostCdDiskReady(void); // 1 when the disc is ready

// Loads the module file at path, on any file device; returns the module's
// id (1 and up), or a negative error when there is no such file.
int sceSifLoadModule(const char *path, int argument_length, const char *arguments);

// The memory-card and pad libraries binding to their IOP servers; the
// memory card's answers 0 (started), the pads' 1.
int HostMcInit(void);
int HostPadInit(int mode);

const char *HostIopTrace(void);
void HostIopTraceClear(void);
// The next count requests of reboot, reboot completion and disc readiness
// answer "not yet", as a slow console does.
void HostIopSetBusyAnswers(int count);
