// The memory-card library as the engine calls it. Each call issues one
// request and answers 0 when it was taken; the card does the work and its
// result (a descriptor, a byte count, 0, or a negative error) is collected
// with HostMcSync. One request at a time: another is refused until the last
// one is collected. Each card is a folder of the host, one per port and slot,
// with a current directory ("/" at start) from which names without a leading
// "/" are found.
#pragma once

enum { HOST_MC_PORTS = 2, HOST_MC_SLOTS = 4, HOST_MC_MAX_OPEN = 8 };

// Open modes.
enum { MC_READ = 0x0001, MC_WRITE = 0x0002, MC_RDWR = 0x0003, MC_CREATE = 0x0200 };

enum { MC_FROM_START, MC_FROM_CURRENT, MC_FROM_END };

// Negative results.
enum {
    MC_ERROR_CARD = -1,      // no card, or the card failed
    MC_ERROR_UNFORMATTED = -2,
    MC_ERROR_NOT_FOUND = -4, // no such file or folder
    MC_ERROR_DENIED = -5,    // the descriptor, name or mode does not allow it
    MC_ERROR_TOO_MANY_OPEN = -7,
    MC_ERROR_BUSY = -10, // the last request was not collected
};

// HostMcSync: the mode, and its answers.
enum { MC_WAIT = 0, MC_NO_WAIT = 1 };
enum { MC_SYNC_NONE = -1, MC_SYNC_DONE = 1 };

// The requests, as HostMcSync names the one it finished.
enum {
    MC_FUNC_NONE,
    MC_FUNC_OPEN,
    MC_FUNC_CLOSE,
    MC_FUNC_SEEK,
    MC_FUNC_READ,
    MC_FUNC_WRITE,
    MC_FUNC_DELETE,
    MC_FUNC_GET_INFO,
    MC_FUNC_FORMAT,
    MC_FUNC_CHANGE_DIR,
    MC_FUNC_GET_DIR,
    MC_FUNC_MAKE_DIR,
};

// Card information: the card type, and its room in kilobytes.
enum { MC_TYPE_CARD = 2, HOST_MC_CARD_KB = 8192 };

// A directory listing entry as the library hands it over: 64 bytes with the
// name at byte 32.
enum { MC_ATTR_FILE = 0x10, MC_ATTR_FOLDER = 0x20, MC_NAME_BYTES = 32 };
typedef struct McDirEntry {
    int attributes;
    int size; // bytes of a file
    unsigned char unused[24];
    char name[MC_NAME_BYTES];
} McDirEntry;
static_assert(sizeof(McDirEntry) == 64, "the library's entry size");

int HostMcOpen(int port, int slot, const char *name, int mode);
int HostMcClose(int fd);
int HostMcSeek(int fd, int offset, int origin);
// The card reads into and writes from the caller's buffer while it works,
// that is until the request is collected.
int HostMcRead(int fd, void *buffer, int size);
int HostMcWrite(int fd, const void *buffer, int size);
int HostMcDelete(int port, int slot, const char *name);
// The card's type, free kilobytes and formatted flag (1 formatted), written
// when the request is collected; a null destination is skipped.
int HostMcGetInfo(int port, int slot, int *type, int *free_kb, int *formatted);
// Empties the card and makes it formatted.
int HostMcFormat(int port, int slot);
int HostMcChangeDir(int port, int slot, const char *folder);
// Lists what matches the pattern (a folder path, then a name in which "*"
// stands for any run of characters) in name order into the table; the
// result is the number of entries written, at most max.
int HostMcGetDir(int port, int slot, const char *pattern, int max, McDirEntry *table);
int HostMcMakeDir(int port, int slot, const char *name);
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

// The card reads as unformatted (its information says so and every other
// request answers MC_ERROR_UNFORMATTED) until it is formatted.
void HostMcSetUnformatted(int port, int slot);
