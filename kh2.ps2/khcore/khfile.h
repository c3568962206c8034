// The engine's files: one handle for device files, memory files and members
// of an open .dat archive, with buffered reading, typed reads and writes,
// paths, module loading and the disc's start-up; block files with pointer
// fix-ups; and .dat archives.
#pragma once

typedef int KHFILE; // 0: no file

enum {
    KHFILE_DEVICE_FIRST = 1, // handle = platform descriptor + 1
    KHFILE_MEMORY_FIRST = 1024,
    KHFILE_MEMBER_FIRST = 2048,
    KHFILE_DEVICE_FILES = 16,
    KHFILE_MEMORY_FILES = 20,
    KHFILE_MEMBER_FILES = 20,
    KHFILE_BUFFERS = 4,
    KHFILE_BUFFER_SIZE = 65536,
    KHFILE_PATH_MAX = 255, // characters of a path or working folder
};

// Devices, in the order of filesys_root.
enum { KHFILE_HOST, KHFILE_CDROM, KHFILE_SNFILE, KHFILE_DVDROM };

// Open modes: read, write (create, truncate), read and write appending, and
// read without waiting.
enum { KHFILE_READ, KHFILE_WRITE, KHFILE_APPEND, KHFILE_READ_NOWAIT };

// Seek origins.
enum { KHFILE_FROM_START, KHFILE_FROM_CURRENT, KHFILE_FROM_END };

struct KHFILEBUFF;

typedef struct KHFILEINFO {
    int descriptor;
    int position;          // logical read position of a buffered file
    int physical_position; // where the platform's file pointer stands
    int size;              // measured at open; 0 in write mode
    int window_offset;     // file offset of the buffer's first byte
    int window_fill;       // valid bytes in the buffer
    int buffered;
    struct KHFILEBUFF *buffer;
} KHFILEINFO;
static_assert(sizeof(KHFILEINFO) == 32, "eight 32-bit fields");

typedef struct KHFILEBUFF {
    KHFILEINFO *owner;
    unsigned int stamp; // file_time_count when last assigned
    unsigned char data[KHFILE_BUFFER_SIZE];
} KHFILEBUFF;
static_assert(sizeof(KHFILEBUFF) == 8 + KHFILE_BUFFER_SIZE, "owner, stamp, data");

typedef struct KHMEMFILE {
    unsigned char *start;
    unsigned char *end; // the last byte
    unsigned char *cursor;
    int mode;
    int in_use;
} KHMEMFILE;
static_assert(sizeof(KHMEMFILE) == 20, "five 32-bit fields");

extern int khfile_deviceid;
extern const char *const filesys_root[4];
extern char working_dir[KHFILE_PATH_MAX + 1];
extern int khfile_buffering_enabled; // copied into files opened for reading
extern unsigned int file_time_count;
extern const char iop_img_name[];
extern KHFILEINFO file_info[KHFILE_DEVICE_FILES];
extern KHFILEBUFF file_buff[KHFILE_BUFFERS];
extern KHMEMFILE memfiles[KHFILE_MEMORY_FILES];

void KhFileInit(int device);
void KhFileInitEx(int device, int reboot);
void KhFileSetCurrentDirectory(const char *folder);
KHFILE KhFileOpen(const char *name, int mode);
void KhFileClose(KHFILE handle);
int KhFileStatus(KHFILE handle);
int KhFileOpenSize(KHFILE handle);
int KhFilePos(KHFILE handle);
int KhFileSeek(KHFILE handle, int offset, int origin);
int KhFileSize(const char *name);
void *KhFileLoad(const char *name);
int KhFileLoadBuffer(const char *name, void *buffer, int buffer_size);

int KhFileRead(KHFILE handle, void *dest, int count);
float KhFileReadFloat(KHFILE handle);
int KhFileReadInt(KHFILE handle);
unsigned int KhFileReadUnsignedInt(KHFILE handle);
int KhFileReadShort(KHFILE handle);
int KhFileReadChar(KHFILE handle);

int KhFileWrite(KHFILE handle, const void *src, int count);
int KhFileWriteFloat(KHFILE handle, float value);
int KhFileWriteInt(KHFILE handle, int value);
int KhFileWriteUnsignedInt(KHFILE handle, unsigned int value);
int KhFileWriteShort(KHFILE handle, int value);
int KhFileWriteChar(KHFILE handle, int value);
int KhFileWriteString(KHFILE handle, const char *text);
int KhFileWriteStringV(KHFILE handle, const char *format, ...) __attribute__((format(printf, 2, 3)));

KHFILE KhMemFileOpen(void *address, int size, int mode);
void KhMemFileClose(KHFILE handle);
int KhMemFileSeek(KHFILE handle, int offset, int origin);
int KhMemFilePos(KHFILE handle);
int KhMemFileRead(KHFILE handle, void *dest, int count);
void *KhMemFileAddr(KHFILE handle);

int KhFileAppendPath(char *dest, const char *folder, const char *name);
int KhFileExtractPath(char *dest, const char *path);
int KhFileExtractFilename(char *dest, const char *path);
int KhFileExtractFile(char *dest, const char *path);
int KhFileExtractExt(char *dest, const char *path);

int KhFileSifLoadModule(const char *name, int argument_length, const char *arguments);

// The file-access recorder's last step: with a record (nothing in the game
// makes one) it writes host:filesim.log and releases the record.
extern unsigned char *filelog_data;
extern int filelog_size;
void logEnd(void);

// Block files: chunks of a four-character id, a signed size and the data,
// padded to 16 bytes.

// The id of a chunk as the 32-bit value of its four bytes in file order.
#define KH_BLKID(a, b, c, d)                                                                      \
    ((unsigned int)(unsigned char)(a) | (unsigned int)(unsigned char)(b) << 8 |                    \
     (unsigned int)(unsigned char)(c) << 16 | (unsigned int)(unsigned char)(d) << 24)

enum {
    KHFILE_BLOCK_STACK = 1024,
    KHFILE_ADDRESSES = 4096,
    iff_padsize = 16,
};

typedef struct KHBLKINFO {
    unsigned int id;
    int size; // read: the chunk's length; write: -1 to store it negated, else 1
    int start;
} KHBLKINFO;
static_assert(sizeof(KHBLKINFO) == 12, "three 32-bit fields");

typedef struct KHADDRREF {
    const void *pointer;
    int position;
} KHADDRREF;

extern KHBLKINFO blkinfo[KHFILE_BLOCK_STACK];
extern KHBLKINFO wblkinfo[KHFILE_BLOCK_STACK];
extern int blkcnt;  // the next free entry; 1 at load
extern int wblkcnt; // likewise
extern KHADDRREF addr_ref[KHFILE_ADDRESSES];
extern KHADDRREF addr_pos[KHFILE_ADDRESSES];
extern int ref_count;
extern int pos_count;

unsigned int KhFileBeginBlkRead(KHFILE handle, unsigned int expected_id);
void KhFileEndBlkRead(KHFILE handle);
int KhFileGetBlkSize(void);
void KhFileBeginBlkWrite(KHFILE handle, unsigned int id, int negative);
void KhFileEndBlkWrite(KHFILE handle);
void KhFileResetAddress(void);
void KhFileWriteAddress(KHFILE handle, const void *pointer);
void KhFileSetAddress(KHFILE handle, const void *pointer);
void KhFilePatchAddress(KHFILE handle);
int KhFileAlign(KHFILE handle, int mask);

// .dat archives.

typedef struct KHDATNODE {
    short first; // folder: first child, 0 for none; leaf: -(member index + 1)
    short next;  // next sibling, 0 for none
    const char *name; // ends at a backslash or the path's end
} KHDATNODE;
static_assert(sizeof(KHDATNODE) == 8, "two 16-bit indices and a pointer");

typedef struct KHDAT {
    int count;
    unsigned int *offsets;
    unsigned int *sizes;
    char **names;
    KHFILE open_member;
    KHFILE file;
    int owns_memory;
    KHDATNODE *tree; // node 0 is the root
} KHDAT;
static_assert(sizeof(KHDAT) == 32, "eight 32-bit fields, the directory copy follows");

typedef struct KHDATFILE {
    KHDAT *archive;
    unsigned int offset;
    unsigned int size;
    int in_use;
} KHDATFILE;
static_assert(sizeof(KHDATFILE) == 16, "four 32-bit fields");

extern KHDATFILE datfiles[KHFILE_MEMBER_FILES];
extern KHDAT *curr_dat;
extern int maxtreefree; // nodes a tree build may use; doubles for good when a build fills it
extern int treefree;    // the next free node

KHDAT *KhDatOpen(const char *name, unsigned char **cursor, int *bytes_used);
void KhDatClose(KHDAT *archive);
void KhDatSet(KHDAT *archive);
KHFILE KhDatFileOpen(KHDAT *archive, const char *path, int mode);
int KhDatFileRead(KHFILE handle, void *dest, int count);
int KhDatFileSeek(KHFILE handle, int offset, int origin);
int KhDatFilePos(KHFILE handle);
int KhDatFileOpenSize(KHFILE handle);
void KhDatFileClose(KHFILE handle);
int KhDatFileFindTree(KHDAT *archive, const char *path);
void KhDatBuildFileTree(KHDAT *archive, unsigned char *cursor);
