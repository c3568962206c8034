// The disc reader: one read at a time, carried on piece by piece from the
// stream thread's ticks, from disc sectors or a host file, and the drive
// watch that holds the streams while the drive is not ready.
#include "gamelib/siop/siop.h"

#include "host/iop/iopio.h"
#include "host/iop/iopkernel.h"

#include <cstring>

namespace iop::siop {

enum { SECTOR = 2048, VAG_HEADER_BYTES = 48 };
enum { STAGE_IDLE, STAGE_STARTED, STAGE_READING };

int cd_stage, cd_stream;
int cd_startsec;
unsigned int cd_readptr, cd_writeptr, cd_filelen, cd_datalen, cd_readlen;
int cd_localcopy, cd_localstart, cd_source;
static CDENDFUNC cd_func;
static unsigned char cd_buffer[SECTOR];
CDREADMODE cd_cdrmode;
int CD_IDLE = 1, CD_EVENT_OCCURED, CDErrorCheck, Jcderror;
// A refused seek or piece, issued again once the drive answers ready.
static int cd_refused;

void _CdStreamInit(void)
{
    sceCdInit(0);
    sceCdDiskReady(CD_WAIT);
    cd_cdrmode = {255, 1, 0, 0}; // retries, spindle control, 2,048-byte sectors
}

static void IssueSeek(void)
{
    int result = sceCdSeek(cd_startsec + cd_readptr / SECTOR);
    if (!result) {
        printf("cd seeking..error? %d\n", result);
        CheckCDStatus();
        cd_refused = 1;
        return;
    }
    CD_IDLE = 0;
}

int _CdStreamStart(int startsec, unsigned int readptr, unsigned int writeptr, unsigned int filelen, unsigned int size,
                   int slot, CDENDFUNC endfunc)
{
    if (cd_stage != STAGE_IDLE)
        return 0;
    cd_startsec = startsec;
    cd_readptr = readptr;
    cd_writeptr = writeptr;
    cd_filelen = filelen;
    cd_datalen = size;
    cd_stream = slot;
    cd_func = endfunc;
    cd_readlen = 0;
    cd_localcopy = cd_localstart = 0;
    cd_stage = STAGE_STARTED;
    cd_source = StreamBuffer[slot].Source;
    // A read in progress keeps the drive marked busy until it ends, also
    // while a refused seek waits to be issued again.
    CD_IDLE = 0;
    if (cd_source)
        IssueSeek();
    else
        CD_EVENT_OCCURED = 1;
    return 1;
}

int _CdStreamInt(int)
{
    if (cd_stage == STAGE_IDLE)
        return 1;
    CD_EVENT_OCCURED = 1;
    return 0;
}

// Host pieces are read at once and announce themselves for the next tick.
static bool ReadHost(unsigned int offset, void *destination, unsigned int size, unsigned int needed)
{
    if (lseek(cd_startsec, offset, IOP_SEEK_SET) != (int)offset)
        return false;
    int got = read(cd_startsec, destination, size);
    if (got < (int)needed)
        return false;
    CD_EVENT_OCCURED = 1;
    return true;
}

static bool IssuePiece(unsigned int start)
{
    unsigned int sector = start / SECTOR;
    if (cd_localcopy) {
        if (cd_source)
            return sceCdRead(cd_startsec + sector, 1, cd_buffer, &cd_cdrmode) != 0;
        return ReadHost(sector * SECTOR, cd_buffer, SECTOR, cd_localstart + cd_readlen);
    }
    void *destination = (void *)(unsigned long)cd_writeptr;
    if (cd_source)
        return sceCdRead(cd_startsec + sector, cd_readlen / SECTOR, destination, &cd_cdrmode) != 0;
    return ReadHost(start, destination, cd_readlen, cd_readlen);
}

// Whole sectors go straight to the destination; a partial head or tail goes
// through the bounce buffer.
static void NextPiece(void)
{
    if (cd_readptr == cd_filelen)
        cd_readptr = VAG_HEADER_BYTES; // a read longer than the rest runs on from the sample data's start
    unsigned int start = cd_readptr, end = start + cd_datalen;
    if (start % SECTOR == 0) {
        if (end > cd_filelen)
            end = cd_filelen;
        cd_localcopy = end % SECTOR != 0;
        if (cd_localcopy && end - start > SECTOR) {
            end -= end % SECTOR;
            cd_localcopy = 0;
        }
    } else {
        cd_localcopy = 1;
        unsigned int boundary = start - start % SECTOR + SECTOR;
        if (end > boundary)
            end = boundary;
        if (end > cd_filelen)
            end = cd_filelen;
    }
    cd_readlen = end - start;
    cd_localstart = cd_localcopy ? start % SECTOR : 0;
}

void _CdHandleEvent(void)
{
    CD_EVENT_OCCURED = 0;
    if (cd_stage == STAGE_IDLE) {
        CD_IDLE = 1;
        return;
    }
    if (cd_stage == STAGE_STARTED)
        cd_stage = STAGE_READING;
    else if (cd_localcopy)
        memcpy((void *)(unsigned long)cd_writeptr, cd_buffer + cd_localstart, cd_readlen);
    unsigned int readptr = cd_readptr, datalen = cd_datalen, writeptr = cd_writeptr, readlen = cd_readlen;
    int localcopy = cd_localcopy, localstart = cd_localstart;
    cd_readptr += cd_readlen;
    cd_datalen -= cd_readlen;
    cd_writeptr += cd_readlen;
    if (cd_datalen == 0) {
        cd_stage = STAGE_IDLE;
    } else {
        NextPiece();
        if (!IssuePiece(cd_readptr)) {
            printf("****** WARNING, WARNING!!...sceCdRead Error! ******\n");
            // Back to the piece that arrived: handling it again issues the refused one.
            cd_readptr = readptr, cd_datalen = datalen, cd_writeptr = writeptr, cd_readlen = readlen;
            cd_localcopy = localcopy, cd_localstart = localstart;
            cd_refused = 1;
        }
    }
    if (cd_stage == STAGE_IDLE) {
        CD_IDLE = 1;
        cd_func(1);
    }
}

void _CdRetryRefused(void)
{
    if (!cd_refused || sceCdDiskReady(CD_ASK) != CD_READY)
        return;
    cd_refused = 0;
    if (cd_stage == STAGE_STARTED)
        IssueSeek();
    else
        _CdHandleEvent();
}

// Only active slots hold a saved pitch; residents keep theirs.
void CDError_PauseStreams(void)
{
    for (STREAMDATA &s : StreamBuffer)
        if (s.Status) {
            s.Error = s.Pitch;
            sceSdSetParam(SdVoiceSelector(SD_PITCH, s.Channel), 0);
        }
}

void CDError_ResumeStreams(void)
{
    for (STREAMDATA &s : StreamBuffer)
        if (s.Status && s.Error != NO_DISC_ERROR) {
            sceSdSetParam(SdVoiceSelector(SD_PITCH, s.Channel), s.Error);
            s.Error = NO_DISC_ERROR;
        }
}

// Steps 1 and 2 of the tick: a drive that stops answering ready holds the
// streams, one that answers again releases them. A read whose piece the
// drive refused waits for it as an idle reader would, and stays the read.
void WatchDrive(void)
{
    if (FilesOnCD <= 0)
        return;
    int ready = sceCdDiskReady(CD_ASK) == CD_READY;
    if (ready && CDErrorCheck && cd_stage == STAGE_IDLE)
        CD_IDLE = 1;
    if (SYSTEMWAIT || !(CD_IDLE || cd_refused) || SYSTEMWAIT2)
        return;
    if (!ready) {
        CD_IDLE = 0;
        if (!CDErrorCheck) {
            CDError_PauseStreams();
            CDErrorCheck = 1;
            printf("Tray opened? Kicked PS2?...\n");
        }
    } else if (CDErrorCheck) {
        CDError_ResumeStreams();
        CDErrorCheck = 0;
        printf("CD playing resumed...\n");
    }
}

void CheckCDStatus(void)
{
    Jcderror = sceCdGetError();
    printf("hello..cderror=%d\n", Jcderror);
    translate_cderror(Jcderror);
}

void translate_cderror(int code)
{
    printf("errornumber %d...", code);
    switch (code) {
    case -1: printf("sceCdGetError() function issue failed\n"); break;
    case 0: printf("No error\n"); break;
    case 1: printf("Abort command received\n"); break;
    case 19: printf("Processing command\n"); break;
    case 20: printf("Not appropriate for disc in drive\n"); break;
    case 48: printf("Problem occured during read\n"); break;
    case 49: printf("Cover opened during playback\n"); break;
    case 50: printf("Outermost track reached during playback\n"); break;
    default: printf("unknown error\n"); break;
    }
}

} // namespace iop::siop
