// The I/O processor as the game sees it: its remote-call and disc layers,
// the reboot with an IOP image, the disc's media mode and readiness, module
// loading, and the game's side of the remote-call link to the IOP's servers
// (host/iop/ runs the IOP itself). Each start-up call leaves a line in a
// trace that tests read.
#pragma once

#include <string>
#include <vector>

enum { HOST_CD_MEDIA_CD = 1, HOST_CD_MEDIA_DVD = 2 };

void HostSifInitRpc(void);
void HostCdInit(void);
int HostSifRebootIop(const char *image); // 1 when the request was accepted
int HostSifSyncIop(void);                // 1 when the reboot has completed
void HostCdMediaMode(int media);
void HostFsReset(void);
int HostCdDiskReady(void); // 1 when the disc is ready

// Loads the module file at path, on any file device; returns the module's
// id (1 and up), or a negative error when there is no such file. A file
// registered as an IOP module (host/iop/iopmodule.h) is started and waited
// for: a start that asks to be unloaded fails the load.
int sceSifLoadModule(const char *path, int argument_length, const char *arguments);

// The game's side of the remote-call link to the IOP's servers. A reply
// reaches the game's buffer only on the game's thread, at a safe point (the
// call, its wait, the still-running test or any other). Under the stepped
// and test clocks the server's handler runs within the call.
typedef struct HOSTSIFCLIENT {
    unsigned int server;    // non-zero once bound to a registered server
    unsigned int server_id;
    int call;               // the last call made
} HOSTSIFCLIENT;
enum { HOST_SIF_WAIT = 0, HOST_SIF_NOWAIT = 1 };
// Negative on failure; the server field stays 0 while the server is not
// registered yet, so the caller binds again.
int HostSifBindRpc(HOSTSIFCLIENT *client, unsigned int server_id);
// The request is copied at once, so the caller may reuse its buffer; a
// waiting call returns with the reply in place, a no-wait call at once.
// Negative when the client is not bound, its previous call still runs, or a
// wait could never end (the test clock does not move by itself).
int HostSifCallRpc(HOSTSIFCLIENT *client, unsigned int function, int mode, const void *request,
                   int request_size, void *reply, int reply_size);
// Non-zero while the client's last call has not finished.
int HostSifCheckStatRpc(HOSTSIFCLIENT *client);

// Knobs: each call afterwards stays in flight for at least ticks sixtieths
// of a second of IOP time; the next count binds fail.
void HostSifSetCallHold(int ticks);
void HostSifFailBinds(int count);
// The call log, while on (off at start; switching on clears it): each call's
// function, mode, request and, once replied, reply bytes.
typedef struct HOSTSIFCALL {
    unsigned int function;
    int mode;
    std::string request, reply;
} HOSTSIFCALL;
void HostSifLogCalls(int on);
std::vector<HOSTSIFCALL> HostSifCallLog(void);

// The memory-card and pad libraries binding to their IOP servers; the
// memory card's answers 0 (started), the pads' 1.
int HostMcInit(void);
int HostPadInit(int mode);

const char *HostIopTrace(void);
void HostIopTraceClear(void);
// The next count requests of reboot, reboot completion and disc readiness
// answer "not yet", as a slow console does.
void HostIopSetBusyAnswers(int count);
