// The remote-call link's round trip in real time: a waiting call with the
// sound module's sizes, a 2,048-byte request and a 512-byte reply.
#include "host/hostclock.h"
#include "host/hostiop.h"
#include "host/iop/iopkernel.h"
#include "host/iop/iopsif.h"

#include <benchmark/benchmark.h>
#include <cstring>

// Times a waiting call from the game's side to a server thread on the I/O processor and back. The
// first run sets the clocks and starts the server, which answers each call with the first 512
// bytes of the request. Later runs find it serving, and each binds a client of its own ahead of
// the timed loop.
enum { SERVER = 0x12345 };

namespace iop {
static SIFQUEUE queue;
static SIFSERVER server;
static unsigned char received[2048], answer[512];

static void *Echo(unsigned int, void *buffer, int)
{
    memcpy(answer, buffer, sizeof answer);
    return answer;
}

static void Serve(void *)
{
    sceSifSetRpcQueue(&queue, GetThreadId());
    sceSifRegisterRpc(&server, SERVER, Echo, received, &queue);
    sceSifRpcLoop(&queue);
}
} // namespace iop

static void WaitingCallRoundTrip(benchmark::State &state)
{
    static bool serving;
    if (!serving) {
        serving = true;
        HostClockUse(HOST_CLOCK_REAL);
        IopClockUse(IOP_CLOCK_GAME);
        iop::StartThread(iop::CreateThread(iop::IOP_THREAD_ATTR_C, iop::Serve, 30, 2048), nullptr);
        // Lets Serve run until it waits for calls, so that the bind below finds it registered.
        IopRun();
    }
    HOSTSIFCLIENT client;
    if (HostSifBindRpc(&client, SERVER) < 0 || !client.server) {
        state.SkipWithError("no server");
        return;
    }
    static unsigned char request[2048], reply[512];
    for (auto _ : state) {
        request[0]++;
        if (HostSifCallRpc(&client, 0, HOST_SIF_WAIT, request, sizeof request, reply, sizeof reply) < 0) {
            state.SkipWithError("call failed");
            return;
        }
    }
}
BENCHMARK(WaitingCallRoundTrip)->UseRealTime();

BENCHMARK_MAIN();
