// Device, memory and archive-member handles, the four shared read buffers,
// typed reads and writes, paths, whole-file loads, IOP modules and the
// disc's start-up.
#include "khcore/khfile.h"

#include "host/hostfile.h"
#include "host/hostiop.h"
#include "khcore/kherror.h"
#include "khcore/khmem.h"
#include "khcore/khstring.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

// Serves files on the host or disc, blocks of memory and archive members through one handle
// number, whose range tells the kind. Closing, seeking, telling and reading send memory and member
// handles to the KhMemFile functions, which pass members on to the KhDat functions; device handles
// lead to a record in file_info and a host descriptor. Files opened for plain reading may be
// buffered: they keep a logical position of their own and borrow a shared buffer when read.
// KhFileInit or KhFileInitEx comes first, as it picks the root for paths and empties the memory
// and archive tables.
static const char khfile_path[] = "..\\kh2.ps2\\khcore\\khfile";

int khfile_deviceid;
// Indexed by khfile_deviceid, so the order must match the device constants.
const char *const filesys_root[4] = {"host:", "cdrom0:\\", "snfile:", "cdrom0:\\"};
char working_dir[KHFILE_PATH_MAX + 1];
// Copied into a file's record when it is opened with KHFILE_READ; a later change does not touch
// files already open.
int khfile_buffering_enabled;
// Advances when a buffer is taken, not when one is read, so stamps order the buffers by when they
// were handed out.
unsigned int file_time_count;
const char iop_img_name[] = "cdrom0:\\SYS\\IOPRP211.IMG;1";
// Indexed by host descriptor, which is why KhFileOpen refuses a descriptor beyond the table.
KHFILEINFO file_info[KHFILE_DEVICE_FILES];
KHFILEBUFF file_buff[KHFILE_BUFFERS];
KHMEMFILE memfiles[KHFILE_MEMORY_FILES];
unsigned char *filelog_data;
int filelog_size;

// Indexed by the open mode. The append entry has no create flag, so a caller that wants a missing
// file made must open it for writing instead, as the error file's writer does.
static const int open_flags[] = {
    HOST_FILE_READ,
    HOST_FILE_WRITE | HOST_FILE_CREATE | HOST_FILE_TRUNCATE,
    HOST_FILE_RDWR | HOST_FILE_APPEND,
    HOST_FILE_READ | HOST_FILE_NOWAIT,
};

// Handles outside the tables, and slots not in use, stand for no file.
static KHFILEINFO *DeviceFile(KHFILE handle)
{
    return handle >= KHFILE_DEVICE_FIRST && handle < KHFILE_DEVICE_FIRST + KHFILE_DEVICE_FILES
               ? &file_info[handle - KHFILE_DEVICE_FIRST]
               : nullptr;
}

static int Descriptor(KHFILE handle) { return handle - KHFILE_DEVICE_FIRST; }

static KHMEMFILE *MemoryFile(KHFILE handle)
{
    // A handle below the memory range wraps to a huge unsigned slot, so the one comparison rejects
    // both sides.
    unsigned int slot = (unsigned int)(handle - KHFILE_MEMORY_FIRST);
    return slot < KHFILE_MEMORY_FILES && memfiles[slot].in_use ? &memfiles[slot] : nullptr;
}

static int IsMember(KHFILE handle) { return handle >= KHFILE_MEMBER_FIRST; }

static int IsMemoryOrMember(KHFILE handle) { return handle >= KHFILE_MEMORY_FIRST; }

// Root, folder and name, cut to fit; upper-cased after the root when asked,
// and with the version suffix that the disc in CD mode wants. Returns 0 when
// the whole would not fit.
static int BuildPath(char *path, const char *folder, const char *name, int upper_case)
{
    const char *root = filesys_root[khfile_deviceid];
    const char *suffix = khfile_deviceid == KHFILE_CDROM ? ";1" : "";
    // snprintf returns the length the whole path would have had, which the return below tests. A
    // path that is cut is still terminated and can be printed in a message.
    int length = snprintf(path, KHFILE_PATH_MAX + 1, "%s%s%s%s", root, folder, name, suffix);
    if (upper_case) {
        // The root keeps its case. In CD mode, folder "data\" and name "a.bin" become
        // "cdrom0:\DATA\A.BIN;1".
        for (char *c = path + KhStrLen(root); *c; c++)
            if (*c >= 'a' && *c <= 'z')
                *c += 'A' - 'a';
    }
    return length <= KHFILE_PATH_MAX;
}

void KhFileInit(int device) { KhFileInitEx(device, 1); }

void KhFileInitEx(int device, int reboot)
{
    KH_ASSERT(khfile_path, device >= KHFILE_HOST && device <= KHFILE_DVDROM);
    khfile_deviceid = device;
    if (device == KHFILE_CDROM || device == KHFILE_DVDROM) {
        HostSifInitRpc();
        HostCdInit();
        if (reboot) {
            // Each loop polls until the IOP answers: first until it accepts the reboot, then until
            // it is up again. The RPC and CD layers can only be bound anew after that.
            while (!HostSifRebootIop(iop_img_name)) {
            }
            while (!HostSifSyncIop()) {
            }
            // The reboot dropped both layers' bindings.
            HostSifInitRpc();
            HostCdInit();
        }
        HostCdMediaMode(device == KHFILE_CDROM ? HOST_CD_MEDIA_CD : HOST_CD_MEDIA_DVD);
        HostFsReset();
        while (!HostCdDiskReady()) {
        }
    }
    // Clearing the tables drops the in_use flags, so memory handles from before this call no
    // longer name a file.
    memset(memfiles, 0, sizeof memfiles);
    memset(datfiles, 0, sizeof datfiles);
}

void KhFileSetCurrentDirectory(const char *folder)
{
    if (!folder || !*folder) {
        working_dir[0] = 0;
        return;
    }
    // The folder and its backslash must fit; a longer one is refused.
    if (KhStrLen(folder) + 1 > KHFILE_PATH_MAX)
        return;
    // The backslash is added here, so the folder is given without one. A folder refused above
    // leaves the earlier directory in force.
    KhStrCpy(working_dir, folder);
    KhStrCat(working_dir, "\\");
}

static void WaitUntilIdle(KHFILE handle)
{
    // A failed status request halts in KhFileStatus, so this loop does not spin on an error.
    while (KhFileStatus(handle) != 0) {
    }
}

KHFILE KhFileOpen(const char *name, int mode)
{
    // The current archive goes first; a name it does not yield is then looked for on the device.
    if (curr_dat) {
        KHFILE member = KhDatFileOpen(curr_dat, name, mode);
        if (member)
            return member;
    }
    char path[KHFILE_PATH_MAX + 1];
    int fits = BuildPath(path, working_dir, name, 1);
    KH_ASSERT(khfile_path, mode >= KHFILE_READ && mode <= KHFILE_READ_NOWAIT);

    // A path that was cut is not opened, as it could name a different file.
    int descriptor = fits ? HostFileOpen(path, open_flags[mode]) : -1;
    if (descriptor >= KHFILE_DEVICE_FILES) {
        // The table has no record for it.
        HostFileClose(descriptor);
        descriptor = -1;
    }
    if (descriptor < 0) {
        KhDebugMsgProlog(khfile_path, __LINE__)(
            "!!!!!!!!!!!!!!!!!!! opening file %s failed!!!!!!!!!!!!!!!!!!!!1", path);
        return 0;
    }
    KHFILE handle = descriptor + KHFILE_DEVICE_FIRST;
    // With errmsg_to_file set, this message itself opens and closes kh2.err. The descriptor here
    // is already taken, so that nested open gets another record.
    KhDebugMsgProlog(khfile_path, __LINE__)("opening file %s ok!(%d)", path, handle);
    KHFILEINFO *info = &file_info[descriptor];
    // Starts with position 0, an empty window and no buffer, whatever the slot held before.
    memset(info, 0, sizeof *info);
    info->descriptor = descriptor;

    if (mode != KHFILE_WRITE) {
        // The size is measured once, by seeking to the end, and later writes do not update it. A
        // file opened for writing has just been truncated and keeps size 0.
        info->size = HostFileSeek(descriptor, 0, HOST_FILE_FROM_END);
        if (mode == KHFILE_READ_NOWAIT)
            WaitUntilIdle(handle);
        // Append mode also ends up at the start here, so the error file's writer seeks to the end
        // itself. In no-wait mode each seek must finish before the next request.
        HostFileSeek(descriptor, 0, HOST_FILE_FROM_START);
        if (mode == KHFILE_READ_NOWAIT)
            WaitUntilIdle(handle);
    }
    // Other modes work directly on the platform's file pointer.
    if (mode == KHFILE_READ)
        info->buffered = khfile_buffering_enabled;
    return handle;
}

void KhFileClose(KHFILE handle)
{
    KhDebugMsgProlog(khfile_path, __LINE__)("closing file (%d)", handle);
    if (IsMemoryOrMember(handle)) {
        KhMemFileClose(handle);
        return;
    }
    KHFILEINFO *info = DeviceFile(handle);
    if (!info)
        return;
    HostFileClose(Descriptor(handle));
    // The buffer must forget its owner, or TakeBuffer would later write through a pointer to a
    // record that may belong to another file.
    if (info->buffer)
        info->buffer->owner = nullptr;
    memset(info, 0, sizeof *info);
}

int KhFileStatus(KHFILE handle)
{
    // Only device files have a status; a memory or member handle halts here.
    KH_ASSERT(khfile_path, DeviceFile(handle) != nullptr);
    int status = 0;
    int result = HostFileDeviceControl(Descriptor(handle), HOST_FILE_STATUS_REQUEST, &status);
    KH_ASSERT(khfile_path, result >= 0);
    return status;
}

int KhFileOpenSize(KHFILE handle)
{
    if (IsMember(handle))
        return KhDatFileOpenSize(handle);
    if (KHMEMFILE *file = MemoryFile(handle))
        return file->end - file->start + 1;
    KHFILEINFO *info = DeviceFile(handle);
    return info ? info->size : 0;
}

int KhFilePos(KHFILE handle)
{
    if (IsMemoryOrMember(handle))
        return KhMemFilePos(handle);
    KHFILEINFO *info = DeviceFile(handle);
    if (!info)
        return -1;
    // A buffered file's platform pointer runs ahead to the end of the window, so only the logical
    // position is what the caller has read up to. Seeking by 0 asks for the pointer without moving
    // it.
    return info->buffered ? info->position : HostFileSeek(Descriptor(handle), 0, HOST_FILE_FROM_CURRENT);
}

// Buffered files and memory files seek alike; from the end the offset counts
// backwards. Positions are not clamped.
static int SeekedPosition(int position, int size, int offset, int origin)
{
    // With size 100, an offset of 10 from the end gives 90, and 0 gives 100. An unknown origin
    // leaves the position as it was.
    if (origin == KHFILE_FROM_START)
        return offset;
    if (origin == KHFILE_FROM_CURRENT)
        return position + offset;
    if (origin == KHFILE_FROM_END)
        return size - offset;
    return position;
}

int KhFileSeek(KHFILE handle, int offset, int origin)
{
    if (IsMemoryOrMember(handle))
        return KhMemFileSeek(handle, offset, origin);
    KHFILEINFO *info = DeviceFile(handle);
    if (!info)
        return -1;
    // The offset and origin go on unchanged, so the platform's own rules apply here, not those of
    // SeekedPosition.
    if (!info->buffered)
        return HostFileSeek(Descriptor(handle), offset, origin);
    // Only the logical position moves; the next read refills if it must.
    info->position = SeekedPosition(info->position, info->size, offset, origin);
    return info->position;
}

// The buffer with the oldest stamp; buffer 0 when none is older than now.
static void TakeBuffer(KHFILEINFO *info)
{
    KHFILEBUFF *chosen = &file_buff[0];
    // With stamps 5, 8, 6, 7 and the counter at 9, the buffer stamped 5 is taken, gets stamp 9,
    // and the counter moves to 10.
    unsigned int oldest = file_time_count;
    for (KHFILEBUFF &buffer : file_buff) {
        if (buffer.stamp < oldest) {
            oldest = buffer.stamp;
            chosen = &buffer;
        }
    }
    // The file that loses its buffer keeps its window offset and fill, from which ReadBuffered
    // restores the contents at its next read.
    if (chosen->owner)
        chosen->owner->buffer = nullptr;
    chosen->stamp = file_time_count++;
    chosen->owner = info;
    info->buffer = chosen;
}

static int ReadBuffered(KHFILEINFO *info, int descriptor, unsigned char *dest, int count)
{
    if (!info->buffer) {
        TakeBuffer(info);
        // A file that lost its buffer gets its window back; the platform's
        // pointer stands right behind that window.
        if (info->window_fill) {
            // A window of 50 bytes from 300 leaves the pointer at 350: this goes back to 300, and
            // reading the 50 bytes again returns it to 350, so physical_position still holds.
            HostFileSeek(descriptor, -info->window_fill, HOST_FILE_FROM_CURRENT);
            int got = HostFileRead(descriptor, info->buffer->data, info->window_fill);
            KH_ASSERT(khfile_path, got == info->window_fill);
        }
    }
    if (count <= 0)
        return 0;

    int total = 0;
    // A position moved before the start by a seek has nothing to read.
    while (total < count && info->position >= 0 && info->position < info->size) {
        // The window covers window_fill bytes from window_offset. The position may lie outside it
        // after a seek, on either side, or once the window is used up.
        int within = info->position - info->window_offset;
        if (within < 0 || within >= info->window_fill) {
            // physical_position mirrors the platform's pointer. Reading straight on finds the two
            // equal and saves a seek.
            if (info->position != info->physical_position) {
                HostFileSeek(descriptor, info->position, HOST_FILE_FROM_START);
                info->physical_position = info->position;
            }
            int got = HostFileRead(descriptor, info->buffer->data, KHFILE_BUFFER_SIZE);
            info->window_offset = info->physical_position;
            // A failed read counts as an empty window, so the loop ends and the caller gets the
            // bytes copied so far.
            info->window_fill = got > 0 ? got : 0;
            info->physical_position += info->window_fill;
            if (!info->window_fill)
                break;
            within = info->position - info->window_offset;
        }
        // With the window at 300 to 349 and the position at 340, a request for 30 bytes takes 10
        // here; the next round refills from 350 and takes the other 20.
        int part = info->window_fill - within;
        if (part > count - total)
            part = count - total;
        memcpy(dest + total, info->buffer->data + within, part);
        info->position += part;
        total += part;
    }
    return total;
}

// A cursor moved outside the file by a seek has nothing to read.
static int ReadMemory(KHMEMFILE *file, void *dest, int count)
{
    // With 100 bytes and the cursor at 95, 5 are available, so a request for 8 takes 5. A cursor
    // beyond the end gives zero or less and reads nothing.
    int available = file->cursor < file->start ? 0 : file->end - file->cursor + 1;
    int taken = available < count ? available : count;
    if (taken <= 0)
        return 0;
    memcpy(dest, file->cursor, taken);
    file->cursor += taken;
    return taken;
}

int KhFileRead(KHFILE handle, void *dest, int count)
{
    if (IsMemoryOrMember(handle))
        return KhMemFileRead(handle, dest, count);
    KHFILEINFO *info = DeviceFile(handle);
    if (!info)
        return 0;
    if (info->buffered)
        return ReadBuffered(info, Descriptor(handle), (unsigned char *)dest, count);
    return HostFileRead(Descriptor(handle), dest, count);
}

// Numbers in the engine's files are little-endian; a file that ends before
// all the bytes reads as 0.
static unsigned int ReadLittleEndian(KHFILE handle, int bytes)
{
    // Bytes that are not asked for stay zero: 34 12 read as two bytes gives 0x1234. A caller
    // cannot tell a short read from a stored 0.
    unsigned char data[4] = {};
    if (KhFileRead(handle, data, bytes) != bytes)
        return 0;
    return data[0] | data[1] << 8 | data[2] << 16 | (unsigned int)data[3] << 24;
}

float KhFileReadFloat(KHFILE handle)
{
    unsigned int bits = ReadLittleEndian(handle, 4);
    float value;
    // Copies the bit pattern; a cast would convert the number instead.
    memcpy(&value, &bits, sizeof value);
    return value;
}

int KhFileReadInt(KHFILE handle) { return (int)ReadLittleEndian(handle, 4); }

unsigned int KhFileReadUnsignedInt(KHFILE handle) { return ReadLittleEndian(handle, 4); }

// The cast extends the sign, so the bytes FE FF read as -2.
int KhFileReadShort(KHFILE handle) { return (short)ReadLittleEndian(handle, 2); }

// Names signed char because the sign of plain char depends on the platform.
int KhFileReadChar(KHFILE handle) { return (signed char)ReadLittleEndian(handle, 1); }

int KhFileWrite(KHFILE handle, const void *src, int count)
{
    // Memory files and archive members cannot be written and give -1.
    if (!DeviceFile(handle))
        return -1;
    return HostFileWrite(Descriptor(handle), src, count);
}

static int WriteLittleEndian(KHFILE handle, unsigned int value, int bytes)
{
    // Only the low bytes are written and the rest dropped: -2 as a short is stored as FE FF, which
    // KhFileReadShort turns back into -2.
    unsigned char data[4] = {(unsigned char)value, (unsigned char)(value >> 8), (unsigned char)(value >> 16),
                             (unsigned char)(value >> 24)};
    return KhFileWrite(handle, data, bytes);
}

int KhFileWriteFloat(KHFILE handle, float value)
{
    unsigned int bits;
    memcpy(&bits, &value, sizeof bits);
    return WriteLittleEndian(handle, bits, 4);
}

int KhFileWriteInt(KHFILE handle, int value) { return WriteLittleEndian(handle, value, 4); }

int KhFileWriteUnsignedInt(KHFILE handle, unsigned int value) { return WriteLittleEndian(handle, value, 4); }

int KhFileWriteShort(KHFILE handle, int value) { return WriteLittleEndian(handle, value, 2); }

int KhFileWriteChar(KHFILE handle, int value) { return WriteLittleEndian(handle, value, 1); }

// The text's terminating zero is not written.
int KhFileWriteString(KHFILE handle, const char *text) { return KhFileWrite(handle, text, KhStrLen(text)); }

int KhFileWriteStringV(KHFILE handle, const char *format, ...)
{
    char text[1024];
    va_list args;
    va_start(args, format);
    // Text beyond 1023 characters is cut.
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return KhFileWriteString(handle, text);
}

int KhFileSize(const char *name)
{
    if (!name || !*name)
        return -1;
    int kept = khfile_buffering_enabled;
    // Opens the file unbuffered, so the seek below asks the platform for the end. The caller's
    // setting is put back on the way out, also when the open fails.
    khfile_buffering_enabled = 0;
    int size = -1;
    KHFILE handle = KhFileOpen(name, KHFILE_READ);
    if (handle) {
        size = KhFileSeek(handle, 0, KHFILE_FROM_END);
        KhFileClose(handle);
    }
    khfile_buffering_enabled = kept;
    return size;
}

// The block belongs to the caller, who must free it. Null stands for a file that is missing, empty
// or short, or for a failed allocation.
void *KhFileLoad(const char *name)
{
    int kept = khfile_buffering_enabled;
    // Unbuffered, the file is read straight into the block and takes no shared buffer from another
    // file.
    khfile_buffering_enabled = 0;
    void *block = nullptr;
    KHFILE handle = KhFileOpen(name, KHFILE_READ);
    if (handle) {
        int size = KhFileOpenSize(handle);
        if (size > 0)
            block = KhMemAllocFn(size, khfile_path, __LINE__);
        // A file that gives fewer bytes than it measured is not loaded.
        if (block && KhFileRead(handle, block, size) != size) {
            KhMemFreeFn(block, khfile_path, __LINE__);
            block = nullptr;
        }
        KhFileClose(handle);
    }
    khfile_buffering_enabled = kept;
    return block;
}

int KhFileLoadBuffer(const char *name, void *buffer, int buffer_size)
{
    KHFILE handle = KhFileOpen(name, KHFILE_READ);
    if (!handle)
        return 0;
    int size = KhFileOpenSize(handle);
    int loaded = 0;
    // A file larger than the buffer is not loaded in part. The result 0 covers every failure and
    // an empty file too; after a short read the buffer may already be partly overwritten.
    if (size > 0 && size <= buffer_size && KhFileRead(handle, buffer, size) == size)
        loaded = size;
    KhFileClose(handle);
    return loaded;
}

KHFILE KhMemFileOpen(void *address, int size, int mode)
{
    if (size < 1 || mode != KHFILE_READ)
        return 0;
    for (int slot = 0; slot < KHFILE_MEMORY_FILES; slot++) {
        KHMEMFILE *file = &memfiles[slot];
        if (file->in_use)
            continue;
        // The memory is not copied, so it must stay valid until the handle is closed.
        file->start = file->cursor = (unsigned char *)address;
        file->end = file->start + size - 1;
        file->mode = mode;
        file->in_use = 1;
        return KHFILE_MEMORY_FIRST + slot;
    }
    return 0;
}

void KhMemFileClose(KHFILE handle)
{
    if (IsMember(handle))
        KhDatFileClose(handle);
    else if (KHMEMFILE *file = MemoryFile(handle))
        file->in_use = 0;
}

int KhMemFileSeek(KHFILE handle, int offset, int origin)
{
    if (IsMember(handle))
        return KhDatFileSeek(handle, offset, origin);
    KHMEMFILE *file = MemoryFile(handle);
    if (!file)
        return -1;
    // The cursor is turned into an offset from the start, so the result means the same as for a
    // device file.
    int position = SeekedPosition(file->cursor - file->start, file->end - file->start + 1, offset, origin);
    file->cursor = file->start + position;
    return position;
}

int KhMemFilePos(KHFILE handle)
{
    if (IsMember(handle))
        return KhDatFilePos(handle);
    KHMEMFILE *file = MemoryFile(handle);
    return file ? file->cursor - file->start : -1;
}

int KhMemFileRead(KHFILE handle, void *dest, int count)
{
    if (IsMember(handle))
        return KhDatFileRead(handle, dest, count);
    KHMEMFILE *file = MemoryFile(handle);
    return file ? ReadMemory(file, dest, count) : 0;
}

void *KhMemFileAddr(KHFILE handle)
{
    KHMEMFILE *file = MemoryFile(handle);
    // Points at the cursor, not the start, so it moves with reads and seeks.
    return file ? file->cursor : nullptr;
}

static const char *LastOf(const char *text, char wanted)
{
    const char *last = nullptr;
    for (; *text; text++)
        if (*text == wanted)
            last = text;
    return last;
}

// Destination and source may be the same text.
static int CopyPart(char *dest, const char *from, int length)
{
    // memmove, because an extracted name may be written over the path it comes from.
    memmove(dest, from, length);
    dest[length] = 0;
    return length;
}

int KhFileAppendPath(char *dest, const char *folder, const char *name)
{
    // dest may be the folder's own text, but name must not lie in dest, as this copy comes first.
    // "DATA" and "A.BIN" give "DATA\A.BIN" and the length 10.
    int length = CopyPart(dest, folder, KhStrLen(folder));
    // The empty folder is tested first, as there is no last character to look at. The backslash
    // overwrites the terminator, and the next copy sets a new one.
    if (length == 0 || dest[length - 1] != '\\')
        dest[length++] = '\\';
    return length + CopyPart(dest + length, name, KhStrLen(name));
}

int KhFileExtractPath(char *dest, const char *path)
{
    const char *backslash = LastOf(path, '\\');
    // Keeps the last backslash: "A\B\C.TXT" gives "A\B\". A path without one gives an empty text.
    return CopyPart(dest, path, backslash ? backslash - path + 1 : 0);
}

int KhFileExtractFilename(char *dest, const char *path)
{
    const char *backslash = LastOf(path, '\\');
    const char *name = backslash ? backslash + 1 : path;
    return CopyPart(dest, name, KhStrLen(name));
}

int KhFileExtractFile(char *dest, const char *path)
{
    const char *backslash = LastOf(path, '\\');
    const char *name = backslash ? backslash + 1 : path;
    // A dot in a folder's name does not start the file's extension.
    const char *dot = LastOf(name, '.');
    // "A\MAP.01.DAT" gives "MAP.01", as only the last dot counts.
    return CopyPart(dest, name, dot ? dot - name : KhStrLen(name));
}

int KhFileExtractExt(char *dest, const char *path)
{
    const char *dot = LastOf(path, '.');
    // "MAP.DAT" gives "DAT"; a path without a dot is copied whole.
    const char *ext = dot ? dot + 1 : path;
    return CopyPart(dest, ext, KhStrLen(ext));
}

int KhFileSifLoadModule(const char *name, int argument_length, const char *arguments)
{
    char path[KHFILE_PATH_MAX + 1];
    // The working directory is left out, so module names count from the device's root.
    int fits = BuildPath(path, "", name, khfile_deviceid == KHFILE_CDROM);
    int result = fits ? sceSifLoadModule(path, argument_length, arguments) : -1;
    if (result < 0)
        KhDebugMsgProlog(khfile_path, __LINE__)("Unable to load SIF module %s", path);
    return result;
}

void logEnd(void)
{
    if (!filelog_data)
        return;
    // The record ends with the word 5; the count covers it.
    const unsigned char end_word[4] = {5, 0, 0, 0};
    // For 100 bytes of data the count is 104; the count word itself is not included, so the file
    // is 108 bytes long.
    int count = filelog_size + (int)sizeof end_word;
    // Goes past KhFileOpen, so the log lands on the host whichever device is selected.
    int fd = HostFileOpen("host:filesim.log", open_flags[KHFILE_WRITE]);
    if (fd >= 0) {
        HostFileWrite(fd, &count, sizeof count);
        HostFileWrite(fd, filelog_data, filelog_size);
        HostFileWrite(fd, end_word, sizeof end_word);
        HostFileClose(fd);
    }
    KhMemFreeFn(filelog_data, khfile_path, __LINE__);
    // Cleared so that a second call returns at once instead of freeing the block again.
    filelog_data = nullptr;
    filelog_size = 0;
    KhDebugMsgProlog(khfile_path, __LINE__)("File Logging info generated");
}
