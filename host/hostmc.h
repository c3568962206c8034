// The memory-card library as the engine calls it. Each call issues one
// request and answers 0 when it was taken; the card does the work and its
// result (a descriptor, a byte count, 0, or a negative error) is collected
// with HostMcSync. One request at a time: another is refused until the last
// one is collected. Each card is a folder of the host, one per port and slot.
#pragma once

enum { HOST_MC_PORTS = 2, HOST_MC_SLOTS = 4, HOST_MC_MAX_OPEN = 8 };

// Open modes.
enum { MC_READ = 0x0001, MC_WRITE = 0x0002, MC_RDWR = 0x0003, MC_CREATE = 0x0200 };

enum { MC_FROM_START, MC_FROM_CURRENT, MC_FROM_END };

// Negative results.
enum {
    MC_ERROR_CARD = -1,      // no card, or the card failed
    MC_ERROR_NOT_FOUND = -4, // no such file or folder
    MC_ERROR_DENIED = -5,    // the descriptor, name or mode does not allow it
    MC_ERROR_TOO_MANY_OPEN = -7,
    MC_ERROR_BUSY = -10, // the last request was not collected
};

// HostMcSync: the mode, and its answers.
enum { MC_WAIT = 0, MC_NO_WAIT = 1 };
enum { MC_SYNC_NONE = -1, MC_SYNC_DONE = 1 };

// The requests, as HostMcSync names the one it finished.
enum { MC_FUNC_NONE, MC_FUNC_OPEN, MC_FUNC_CLOSE, MC_FUNC_SEEK, MC_FUNC_READ, MC_FUNC_WRITE, MC_FUNC_DELETE };

int HostMcOpen(int port, int slot, const char *name, int mode);
int HostMcClose(int fd);
int HostMcSeek(int fd, int offset, int origin);
// The card reads into and writes from the caller's buffer while it works,
// that is until the request is collected.
int HostMcRead(int fd, void *buffer, int size);
int HostMcWrite(int fd, const void *buffer, int size);
int HostMcDelete(int port, int slot, const char *name);
// MC_SYNC_DONE with the finished request's function and result (either
// pointer may be null); MC_SYNC_NONE when no request is waiting. The card
// here never keeps the caller waiting, so MC_NO_WAIT finishes it too.
int HostMcSync(int mode, int *function, int *result);

// The folder that holds the cards, "memcards" in the development host's
// folder until set. Card (port, slot) is its folder "portP-slotS", made when
// first used.
void HostMcSetRoot(const char *folder);
const char *HostMcCardFolder(int port, int slot);

// Every request on the card ends with the negative result given (as a card
// that is pulled out or broken answers); 0 switches the failure off.
void HostMcFail(int port, int slot, int result);
