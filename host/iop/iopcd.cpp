// The IOP's disc drive: one seek or read in flight at a time, its data
// copied and its callback called by the pump at the next instant.
#include "host/iop/iopcd.h"

#include "host/hostfile.h"
#include "host/iop/iopcore.h"

#include <vector>

using namespace iop;

// Keeps the drive's state in one static object under the layer's lock. A seek or read is first put
// to Refused, then marks the drive busy and schedules Complete; a read also records its arguments,
// because the copy happens there. Complete makes the drive idle, wakes the threads that sceCdSync
// blocked and calls the callback with the lock free. The tray has its own list of waiters, woken
// when it closes.
enum { DRIVE_IDLE, DRIVE_SEEKING, DRIVE_READING };

typedef struct DRIVE {
    int busy = DRIVE_IDLE;
    unsigned int sector = 0, count = 0;
    void *destination = nullptr;
    CDCALLBACK callback = nullptr;
    std::vector<int> idle_waiters, tray_waiters; // IOP threads
    bool tray_open = false, refuse_next = false, failing_query = false, failing_init = false;
    int error = 0;
} DRIVE;

static DRIVE &drive = *new DRIVE;

// Needs the lock held: the list is emptied before a woken thread can run and queue itself again.
static void WakeAll(std::vector<int> *threads)
{
    for (int thread : *threads)
        IopWake(thread);
    threads->clear();
}

void IopCdResetLocked(void)
{
    drive.busy = DRIVE_IDLE;
    drive.callback = nullptr;
    drive.idle_waiters.clear();
    drive.tray_waiters.clear();
}

// The pump's end of a seek or read; a read lands its sectors first.
static void Complete(void *)
{
    IOPHOLD hold = IopHold();
    // Taken before busy is cleared below, which would lose the kind of operation.
    int reason = drive.busy == DRIVE_READING ? CD_END_READ : CD_END_SEEK;
    if (drive.busy == DRIVE_READING && !HostFileDiscRead(drive.sector, drive.count, drive.destination))
        drive.error = CD_ERROR_READ; // the disc went away under the read
    drive.busy = DRIVE_IDLE;
    WakeAll(&drive.idle_waiters);
    // Copied under the lock and called without it. The lock is not recursive, and with the drive
    // already idle the callback can issue the next read itself.
    CDCALLBACK callback = drive.callback;
    hold.unlock();
    if (callback)
        callback(reason);
}

static bool Refused(unsigned int sector, unsigned int count)
{
    // Serves one request: the flag is spent even if that request would have been refused anyway.
    if (drive.refuse_next) {
        drive.refuse_next = false;
        return true;
    }
    unsigned int sectors = HostFileDiscSectors();
    // The order keeps the subtraction from wrapping. On a disc of 1,000 sectors, sector 998 allows
    // a count of 2 but not 3.
    return drive.busy != DRIVE_IDLE || drive.tray_open || sector >= sectors || count > sectors - sector;
}

namespace iop {

int sceCdInit(int)
{
    IOPHOLD hold = IopHold();
    return !drive.failing_init;
}

int sceCdMmode(int) { return 1; }

int sceCdSync(int)
{
    IOPHOLD hold = IopHold();
    if (drive.busy == DRIVE_IDLE)
        return 0;
    if (!IopSelf())
        return 1;
    drive.idle_waiters.push_back(IopSelf());
    IopBlock(hold);
    return 0;
}

int sceCdSearchFile(CDFILE *file, const char *path)
{
    unsigned int sector, size;
    if (!file || !HostFileDiscFind(path, &sector, &size))
        return 0;
    file->lsn = sector;
    file->size = size;
    return 1;
}

int sceCdDiskReady(int mode)
{
    IOPHOLD hold = IopHold();
    if (mode != CD_WAIT || !IopSelf())
        return drive.tray_open ? CD_NOT_READY : CD_READY;
    // Tested again after each wake, as the tray may have opened once more before this thread's
    // turn came.
    while (drive.tray_open) {
        drive.tray_waiters.push_back(IopSelf());
        IopBlock(hold);
    }
    return CD_READY;
}

int sceCdSeek(unsigned int sector)
{
    IOPHOLD hold = IopHold();
    if (Refused(sector, 1))
        return 0;
    drive.busy = DRIVE_SEEKING;
    IopScheduleLocked(Complete, nullptr);
    return 1;
}

int sceCdRead(unsigned int sector, unsigned int count, void *destination, CDREADMODE *)
{
    IOPHOLD hold = IopHold();
    // Refused comes last, so a request without destination or count leaves refuse_next set.
    if (!destination || count == 0 || Refused(sector, count))
        return 0;
    drive.busy = DRIVE_READING;
    drive.sector = sector;
    drive.count = count;
    drive.destination = destination;
    IopScheduleLocked(Complete, nullptr);
    return 1;
}

CDCALLBACK sceCdCallback(CDCALLBACK callback)
{
    IOPHOLD hold = IopHold();
    CDCALLBACK previous = drive.callback;
    drive.callback = callback;
    return previous;
}

int sceCdGetError(void)
{
    IOPHOLD hold = IopHold();
    return drive.failing_query ? -1 : drive.error;
}

} // namespace iop

void IopCdSetTrayOpen(int open)
{
    IOPHOLD hold = IopHold();
    drive.tray_open = open != 0;
    if (!drive.tray_open)
        WakeAll(&drive.tray_waiters);
}

void IopCdRefuseNext(void)
{
    IOPHOLD hold = IopHold();
    drive.refuse_next = true;
}

void IopCdSetError(int code)
{
    IOPHOLD hold = IopHold();
    drive.error = code;
}

void IopCdFailErrorQuery(int failing)
{
    IOPHOLD hold = IopHold();
    drive.failing_query = failing != 0;
}

void IopCdFailInit(int failing)
{
    IOPHOLD hold = IopHold();
    drive.failing_init = failing != 0;
}
