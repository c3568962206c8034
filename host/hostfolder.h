// The writable folder that stands for the development host's file device.
#pragma once

// The folder starts as the working directory.
void HostFolderSet(const char *path);
const char *HostFolderGet(void);

// Writes a file of the folder whole (creating or emptying it) or appends to it
// (creating it when missing). Returns 1 when all was written, else 0.
int HostFolderWrite(const char *name, const char *data, int length, int append);
