// The IOP's files on the development host ("host0:") and any other file
// device, read only, through host/hostfile.h and its descriptor table.
#pragma once

namespace iop {

enum { IOP_O_RDONLY = 0x0001 };
enum { IOP_SEEK_SET, IOP_SEEK_CUR, IOP_SEEK_END };

// Each answers a negative error on failure; an open asking to write fails:
// nothing on the IOP writes files.
int open(const char *path, int flags);
int close(int fd);
int read(int fd, void *data, int size);
int lseek(int fd, int offset, int whence); // the new position

} // namespace iop

// Knob for tests: every open fails while set.
void IopIoFailOpen(int failing);
