// The IOP's disc drive over the disc of host/hostfile.h, as sectors of 2,048
// bytes. Seeks and reads are asynchronous: each completes at the next instant
// the IOP clock runs, never inside the call, and then calls the registered
// callback in interrupt context.
#pragma once

namespace iop {

enum { CD_READY = 2, CD_NOT_READY = 6 };            // sceCdDiskReady's answers
enum { CD_WAIT = 0, CD_ASK = 1 };                   // sceCdDiskReady's forms
enum { CD_MEDIA_CD = 1, CD_MEDIA_DVD = 2 };
enum { CD_END_READ = 1, CD_END_SEEK = 2 };          // the callback's reason
enum { CD_ERROR_READ = 48 };                        // data that could not be read

typedef struct CDFILE {
    unsigned int lsn;  // first sector
    unsigned int size; // bytes
} CDFILE;

typedef struct CDREADMODE {
    unsigned char tries, spindle, pattern, pad; // recorded only
} CDREADMODE;

typedef void (*CDCALLBACK)(int reason);

int sceCdInit(int mode); // non-zero on success
int sceCdMmode(int media);
// Non-zero while a seek or read is in flight. An IOP thread asking then gives
// up the baton until it ends, as its answer cannot change while it runs.
int sceCdSync(int mode);
// A path on the disc without the device ("\SFX\A\NAME.VAG;1"): backslashes
// or slashes, any case, version dropped. 1 with the file's first sector and
// size; 0 when not found or the path is malformed.
int sceCdSearchFile(CDFILE *file, const char *path);
// CD_ASK answers CD_READY or CD_NOT_READY; CD_WAIT waits while the tray is
// open (on an IOP thread) and answers CD_READY.
int sceCdDiskReady(int mode);
// 1 when issued; 0 when refused: a seek or read in flight, the tray open, a
// sector past the disc's end, or the refusal knob.
int sceCdSeek(unsigned int sector);
int sceCdRead(unsigned int sector, unsigned int count, void *destination, CDREADMODE *mode);
CDCALLBACK sceCdCallback(CDCALLBACK callback); // answers the previous one
int sceCdGetError(void); // -1 when the query itself fails

} // namespace iop

// Knobs for tests.
void IopCdSetTrayOpen(int open);
void IopCdRefuseNext(void);         // the next seek or read is refused
void IopCdSetError(int code);       // what sceCdGetError answers
void IopCdFailErrorQuery(int failing);
void IopCdFailInit(int failing);
