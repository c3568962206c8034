// The remote-call link in process: calls queued to a server's thread, the
// request copied in at the call, the reply staged by the IOP thread and
// delivered to the game's buffer at the game's next safe point.
#include "host/iop/iopsif.h"

#include "host/hostbus.h"
#include "host/hostclock.h"
#include "host/hostiop.h"
#include "host/iop/iopcore.h"
#include "host/iop/iopkernel.h"

#include <cstdint>
#include <cstring>
#include <deque>
#include <map>

using iop::SIFQUEUE;
using iop::SIFSERVER;

enum { CALL_QUEUED, CALL_TAKEN, CALL_REPLIED };
enum { TICK_CYCLES = iop::IOP_SYSCLOCK_HZ / 60 };
// A waiting call on the stepped clock gives up after a minute of IOP time.
static const unsigned long long WAIT_LIMIT_CYCLES = 60ull * iop::IOP_SYSCLOCK_HZ;

typedef struct CALL {
    SIFSERVER *server;
    unsigned int function;
    std::string request, reply;
    void *reply_to;
    int reply_size;
    unsigned long long release; // IOP time before which the reply is held back
    int state;
    size_t log; // its entry in the call log, SIZE_MAX for none
} CALL;

typedef struct REGISTRATION {
    SIFSERVER *server;
    unsigned int number; // what a bound client's server field holds
} REGISTRATION;

typedef struct LINK {
    bool initialised = false;
    std::map<unsigned int, REGISTRATION> servers; // by server id
    unsigned int registrations = 0;
    std::map<int, CALL> calls; // in flight, by number
    int last_call = 0;
    std::map<SIFQUEUE *, std::deque<int>> pending;
    std::map<SIFQUEUE *, int> serving; // queues whose thread waits in the loop, and that thread
    int hold_ticks = 0, failing_binds = 0;
    bool logging = false;
    std::vector<HOSTSIFCALL> log;
} LINK;

static LINK &rpc = *new LINK;

void IopSifResetLocked(void)
{
    rpc.initialised = false;
    rpc.servers.clear();
    rpc.calls.clear();
    rpc.pending.clear();
    rpc.serving.clear();
}

void IopSifDeliver(void)
{
    IOPHOLD hold = IopHold();
    unsigned long long now = IopNowLocked();
    for (auto at = rpc.calls.begin(); at != rpc.calls.end();) {
        CALL &call = at->second;
        if (call.state != CALL_REPLIED || call.release > now) {
            ++at;
            continue;
        }
        memcpy(call.reply_to, call.reply.data(), call.reply.size());
        at = rpc.calls.erase(at);
    }
}

int HostSifBindRpc(HOSTSIFCLIENT *client, unsigned int server_id)
{
    if (!client)
        return -1;
    IopEnterFromGame();
    IOPHOLD hold = IopHold();
    if (rpc.failing_binds > 0) {
        rpc.failing_binds--;
        return -1;
    }
    auto found = rpc.servers.find(server_id);
    client->server = found == rpc.servers.end() ? 0 : found->second.number;
    client->server_id = server_id;
    client->call = 0;
    return 0;
}

// The next thing that can happen on the IOP: a completion, a timer expiry or
// the end of a reply's hold.
static unsigned long long NextEventLocked(void)
{
    unsigned long long next = IopNextDueLocked();
    unsigned long long now = IopNowLocked();
    for (const auto &[number, call] : rpc.calls)
        if (call.state == CALL_REPLIED && call.release > now && call.release < next)
            next = call.release;
    return next;
}

// The stepped clock moves to a later IOP event; each safe point on the way
// runs the IOP and delivers replies.
static void WaitForEvent(unsigned long long event)
{
    unsigned long long line = IopLineOf(event);
    HostClockWaitLine(line > HostClockLine() ? line : HostClockLine() + 1);
}

static int AwaitReply(int number)
{
    int source;
    {
        IOPHOLD hold = IopHold();
        source = IopSourceLocked();
        if (source == IOP_SOURCE_REAL) {
            bool replied = IopWaitLimited(hold, [number] {
                auto call = rpc.calls.find(number);
                return call == rpc.calls.end() ||
                       (call->second.state == CALL_REPLIED && call->second.release <= IopNowLocked());
            });
            hold.unlock();
            IopSifDeliver();
            return replied ? 0 : -1;
        }
    }
    unsigned long long give_up;
    {
        IOPHOLD hold = IopHold();
        give_up = IopNowLocked() + WAIT_LIMIT_CYCLES;
    }
    for (;;) {
        IopSifDeliver();
        unsigned long long next;
        {
            IOPHOLD hold = IopHold();
            if (!rpc.calls.count(number))
                break;
            next = NextEventLocked();
        }
        if (source == IOP_SOURCE_TEST || next == IOP_NEVER || next > give_up)
            return -1; // nothing answers, or not within the limit
        WaitForEvent(next);
    }
    // A waiting call is a wait like the V-sync's: with the reply in place,
    // the game's clock goes on to the IOP's next event, so that a loop of
    // waiting polls sees the IOP move on at each call.
    unsigned long long next;
    {
        IOPHOLD hold = IopHold();
        next = source == IOP_SOURCE_STEPPED ? IopNextDueLocked() : IOP_NEVER;
    }
    if (next != IOP_NEVER)
        WaitForEvent(next);
    return 0;
}

int HostSifCallRpc(HOSTSIFCLIENT *client, unsigned int function, int mode, const void *request,
                   int request_size, void *reply, int reply_size)
{
    IopEnterFromGame();
    HostSafePoint();
    int number, source;
    {
        IOPHOLD hold = IopHold();
        if (!client || !client->server || request_size < 0 || reply_size < 0 || (request_size && !request) ||
            (reply_size && !reply))
            return -1;
        auto found = rpc.servers.find(client->server_id);
        if (found == rpc.servers.end() || rpc.calls.count(client->call))
            return -1;
        CALL call = {};
        call.server = found->second.server;
        call.function = function;
        call.request.assign((const char *)request, request_size);
        call.reply_to = reply;
        call.reply_size = reply_size;
        call.release = IopNowLocked() + (unsigned long long)rpc.hold_ticks * TICK_CYCLES;
        call.state = CALL_QUEUED;
        call.log = SIZE_MAX;
        if (rpc.logging) {
            call.log = rpc.log.size();
            rpc.log.push_back({function, mode, call.request, ""});
        }
        number = ++rpc.last_call;
        rpc.calls[number] = call;
        client->call = number;
        SIFQUEUE *queue = call.server->queue;
        rpc.pending[queue].push_back(number);
        auto server_thread = rpc.serving.find(queue);
        if (server_thread != rpc.serving.end()) {
            IopWake(server_thread->second);
            rpc.serving.erase(server_thread);
        }
        source = IopSourceLocked();
    }
    if (source != IOP_SOURCE_REAL)
        IopRun();
    IopSifDeliver();
    return mode == HOST_SIF_NOWAIT ? 0 : AwaitReply(number);
}

int HostSifCheckStatRpc(HOSTSIFCLIENT *client)
{
    IopEnterFromGame();
    HostSafePoint();
    IOPHOLD hold = IopHold();
    return client && rpc.calls.count(client->call) ? 1 : 0;
}

void HostSifSetCallHold(int ticks)
{
    IOPHOLD hold = IopHold();
    rpc.hold_ticks = ticks > 0 ? ticks : 0;
}

void HostSifFailBinds(int count)
{
    IOPHOLD hold = IopHold();
    rpc.failing_binds = count;
}

std::vector<HOSTSIFCALL> HostSifCallLog(void)
{
    IOPHOLD hold = IopHold();
    return rpc.log;
}

void HostSifLogCalls(int on)
{
    IOPHOLD hold = IopHold();
    rpc.logging = on != 0;
    rpc.log.clear();
    for (auto &[number, call] : rpc.calls)
        call.log = SIZE_MAX;
}

namespace iop {

int sceSifCheckInit(void)
{
    IOPHOLD hold = IopHold();
    return rpc.initialised;
}

void sceSifInit(void)
{
    IOPHOLD hold = IopHold();
    rpc.initialised = true;
}

void sceSifInitRpc(int) {}

void sceSifSetRpcQueue(SIFQUEUE *queue, int thread) { queue->thread = thread; }

void sceSifRegisterRpc(SIFSERVER *server, unsigned int id, SIFHANDLER handler, void *buffer, SIFQUEUE *queue)
{
    IOPHOLD hold = IopHold();
    *server = {id, handler, buffer, queue};
    rpc.servers[id] = {server, ++rpc.registrations};
}

void sceSifRpcLoop(SIFQUEUE *queue)
{
    if (!IopSelf())
        return; // only an IOP thread can serve
    for (;;) {
        IOPHOLD hold = IopHold();
        while (rpc.pending[queue].empty()) {
            rpc.serving[queue] = IopSelf();
            IopBlock(hold);
        }
        int number = rpc.pending[queue].front();
        rpc.pending[queue].pop_front();
        CALL &call = rpc.calls.at(number);
        call.state = CALL_TAKEN;
        SIFSERVER *server = call.server;
        if (server->buffer)
            memcpy(server->buffer, call.request.data(), call.request.size());
        unsigned int function = call.function;
        int size = (int)call.request.size();
        hold.unlock();
        void *reply = server->handler(function, server->buffer, size);
        hold.lock();
        CALL &replied = rpc.calls.at(number);
        if (reply)
            replied.reply.assign((const char *)reply, replied.reply_size);
        replied.state = CALL_REPLIED;
        if (replied.log < rpc.log.size())
            rpc.log[replied.log].reply = replied.reply;
        IopNotify();
    }
}

} // namespace iop
