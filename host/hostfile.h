// The console's file devices: "cdrom0:", the disc, read-only, served from a
// folder or an ISO 9660 image; "host:", "host0:" and "snfile:", the
// development host, served from one writable folder. On every device
// backslashes and slashes separate folders, a version suffix (";1") is
// dropped and names match without regard to letter case. The game and the
// I/O processor's threads share the devices; each call is atomic.
#pragma once

enum {
    HOST_FILE_READ = 0x0001,   // access: read only
    HOST_FILE_WRITE = 0x0002,  // access: write only
    HOST_FILE_RDWR = 0x0003,   // access: read and write
    HOST_FILE_ACCESS = 0x0003, // the access bits
    HOST_FILE_APPEND = 0x0100,
    HOST_FILE_CREATE = 0x0200,
    HOST_FILE_TRUNCATE = 0x0400,
    HOST_FILE_NOWAIT = 0x8000, // asynchronous; here every call completes before it returns
    HOST_FILE_MAX_OPEN = 32,   // descriptors 0 to 31
};

enum { HOST_FILE_FROM_START, HOST_FILE_FROM_CURRENT, HOST_FILE_FROM_END };

enum { HOST_FILE_STATUS_REQUEST = 1 }; // device control: is an asynchronous operation running

// Each returns a negative error code on failure.
int HostFileOpen(const char *path, int flags); // the lowest free descriptor
int HostFileClose(int fd);
int HostFileRead(int fd, void *data, int count);
int HostFileWrite(int fd, const void *data, int count);
int HostFileSeek(int fd, int offset, int origin); // the new position
int HostFileDeviceControl(int fd, int request, int *status);

// Every file opened on the disc or the host from now on gets a line in the
// file at path (on this machine): the V-blank count, the device and the
// names as opened. Null stops it.
void HostFileSetLog(const char *path);

// The disc: a folder or an image file; null or empty takes the disc out.
// Returns 1 when the disc could be put in.
int HostFileSetDiscRoot(const char *path);
// The development host's folder; the working directory until set.
void HostFileSetHostRoot(const char *path);
const char *HostFileHostRoot(void);

// The disc as the I/O processor's drive sees it: sectors of 2,048 bytes. An
// image gives its own; a folder gets a fixed layout, made when it is first
// asked for after the disc was put in: each file on whole sectors of its own
// (at least one), in sorted path order, with zeros past each file's end.
enum { HOST_DISC_SECTOR_SIZE = 2048 };
// A file by its path on the disc, without a device; 1 with its first sector
// and size when found.
int HostFileDiscFind(const char *path, unsigned int *sector, unsigned int *size);
// The disc's size in sectors; 0 without a disc.
unsigned int HostFileDiscSectors(void);
// Reads count whole sectors from sector; 0 when any of them lies past the
// disc's end or cannot be read.
int HostFileDiscRead(unsigned int sector, unsigned int count, void *data);
