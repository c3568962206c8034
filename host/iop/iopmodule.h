// IOP modules that run on the host: a registry from module file names to
// their entries, which sceSifLoadModule (host/hostiop.h) starts when it loads
// a registered file that exists on its device. Files without an entry load
// as placeholders that run nothing.
#pragma once

enum { IOP_MODULE_RESIDENT = 0, IOP_MODULE_UNLOAD = 1 }; // what a start answers

typedef struct IOPMODULE {
    const char *file;     // the file's name, as "STREAM.IRX"
    const char *name;     // the module's own name
    unsigned int version; // major in the high byte, minor in the low
    int (*start)(void);
} IOPMODULE;

// The entry is kept, not copied. Names match the last element of a loaded
// path, in any case and without a version (";1"); a later entry for the same
// file replaces the earlier one.
void IopRegisterModule(const IOPMODULE *module);
const IOPMODULE *IopFindModule(const char *path);

// Runs the module's start on a loader thread of its own, ahead of every other
// IOP thread, and waits until it has returned and the threads it started
// have come to rest; answers what the start answered, or -1 when it never
// returned.
int IopStartModule(const IOPMODULE *module);
