// Process start-up of a game program: the console's memory and the host's
// settings first, then the game's main on the console stack, as the
// console's loader starts it.
#include "host/hostconsole.h"
#include "host/hostmain.h"
#include "host/hostmem.h"
#include "host/hostsettings.h"
#include "host/hoststack.h"

typedef struct MainCall {
    int argc;
    char **argv;
    int status;
} MainCall;

static void RunGameMain(void *arg)
{
    MainCall *call = (MainCall *)arg;
    call->status = GameMain(call->argc, call->argv);
}

int main(int argc, char **argv)
{
    HostMapConsoleMemory();
    HostApplySettings();
    MainCall call = {argc, argv, 0};
    HostRunOnConsoleStack(RunGameMain, &call);
    HostExit(call.status);
}
