// The I/O processor on the host: toy modules (a 60 Hz ticker, an echo server,
// a disc reader) on its kernel, clocks, remote-call link, drive and files.
// The layer keeps its state for the process, so each test runs in a fresh one.
#include "host/hostbus.h"
#include "host/hostclock.h"
#include "host/hostconsole.h"
#include "host/hostfile.h"
#include "host/hostintc.h"
#include "host/hostiop.h"
#include "host/iop/iopcd.h"
#include "host/iop/iopio.h"
#include "host/iop/iopkernel.h"
#include "host/iop/iopmodule.h"
#include "host/iop/iopsif.h"
#include "host/testsupport/consoletest.h"
#include "host/testsupport/isoimage.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

// Loads small modules onto the I/O processor layer and drives them from the game's side, on a test
// clock that moves only when told, on the stepped clock or in real time. The modules start threads
// that wait on semaphores, and Note adds each step with its time to the trace, which the tests
// compare with the order they expect. IopRun lets ready threads run until they block;
// IopAdvanceTime and IopAdvanceTimerExpiries move the test clock, which fires timers and completes
// reads. Tests that depend on time choose their clock before they load a module.
enum { ECHO_SERVER = 0x12345, TICK_CYCLES = 614375 }; // 16,666 us of the system clock

static std::string HostPath(const std::string &name) { return std::string(HostFileHostRoot()) + "/" + name; }

static void PutFile(const std::string &path, const std::string &bytes)
{
    // An ofstream does not make folders, so without this a file in a new folder would quietly not
    // be written.
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// Registers a toy module under file and loads it from the host device.
static int LoadToy(const char *file, int (*start)(void))
{
    // The entry is never deleted, so it stays valid for as long as the process may use it.
    IopRegisterModule(new IOPMODULE{file, "toy", 0x0100, start});
    // The file only has to exist for the load to find it. Its bytes are no module; the registered
    // start runs in their place.
    PutFile(HostPath(file), "toy module");
    return sceSifLoadModule((std::string("host0:") + file).c_str(), 0, nullptr);
}

// What the toys did, in order, with the IOP time of each step.
static std::vector<std::string> trace;
static void Note(const std::string &what) { trace.push_back(what + " @" + std::to_string(IopNow())); }

namespace iop {

// The ticker: a hard timer whose handler signals a thread once an interval.
static int tick_sema;
static int ticks;
static std::vector<unsigned int> intervals; // what the handler answers, in turn; then 1/60 s for ever
// Runs as an interrupt handler, hence the i form of the signal. The answer is the time to the next
// expiry: with {1000, 250, 0} the ticks come at 614375, 615375 and 615625, and the 0 stops the
// timer.
static unsigned int TickHandler(void *)
{
    iSignalSema(tick_sema);
    if (intervals.empty())
        return TICK_CYCLES;
    unsigned int next = intervals.front();
    intervals.erase(intervals.begin());
    return next;
}

static void TickThread(void *)
{
    for (;;) {
        WaitSema(tick_sema);
        ticks++;
        Note("tick");
    }
}

// Answers the number of the call that failed, 1 to 4 in the order they are made, or 0 when the
// timer runs. The knob test compares these numbers with the call it made fail.
static int StartTimer(unsigned int compare)
{
    int timer = AllocHardTimer(IOP_TIMER_SYSCLOCK, 32, 1);
    if (timer < 0)
        return 1;
    if (SetTimerHandler(timer, compare, TickHandler, nullptr) < 0)
        return 2;
    if (SetupHardTimer(timer, IOP_TIMER_SYSCLOCK, 0, 1) < 0)
        return 3;
    if (StartHardTimer(timer) < 0)
        return 4;
    return 0;
}

static int timer_setup; // which timer call failed, 0 none
static int TickerStart(void)
{
    IOPSYSCLOCK clock;
    // 16,666 us at 36.864 cycles each are 614,375.4, cut to 614,375: the same interval the handler
    // answers later.
    USec2SysClock(16666, &clock);
    // Starts at 0, so the thread blocks at once, and holds one signal at most: expiries that come
    // before the thread has run count as one tick.
    tick_sema = CreateSema(0, 1);
    // 29 is a better priority than the echo thread's 30, so when both are ready at one instant the
    // tick is counted before the echo answers with it.
    StartThread(CreateThread(IOP_THREAD_ATTR_C, TickThread, 29, 4096), nullptr);
    // Kept for the test to look at, because the module stays resident even if a timer call fails.
    timer_setup = StartTimer(clock.low);
    return IOP_MODULE_RESIDENT;
}

// The echo server: answers the ticks so far, the function, the size and the
// request's bytes each plus one.
static SIFQUEUE echo_queue;
static SIFSERVER echo_server;
static unsigned char echo_buffer[2048];
static unsigned char echo_reply[2048];
static int echo_gate; // registered, the server thread passes it before serving
static void *EchoHandler(unsigned int function, void *buffer, int size)
{
    // The reply starts with three ints at bytes 0, 4 and 8, and the data follows from byte 12: a
    // request of 1, 2, 3, 4 gives 2 in reply[12] and 5 in reply[15].
    int head[3] = {ticks, (int)function, size};
    memcpy(echo_reply, head, sizeof head);
    // Head and data must fit the 2048 bytes of echo_reply together, so a full request of 2048
    // bytes gets only its first 2036 back.
    for (int i = 0; i < size && i < (int)sizeof echo_reply - 12; i++)
        echo_reply[12 + i] = ((unsigned char *)buffer)[i] + 1;
    Note("echo " + std::to_string(function));
    return echo_reply;
}

static void EchoThread(void *)
{
    sceSifInitRpc(0);
    sceSifSetRpcQueue(&echo_queue, GetThreadId());
    sceSifRegisterRpc(&echo_server, ECHO_SERVER, EchoHandler, echo_buffer, &echo_queue);
    // The server is already registered here, so with a gate a game can bind to it while its calls
    // stay unanswered until the gate is signalled.
    if (echo_gate)
        WaitSema(echo_gate);
    sceSifRpcLoop(&echo_queue);
}

static int EchoStart(void)
{
    CpuEnableIntr();
    EnableIntr(36);
    if (!sceSifCheckInit())
        sceSifInit();
    sceSifInitRpc(0);
    int thread = CreateThread(IOP_THREAD_ATTR_C, EchoThread, 30, 2048);
    // Thread ids are above 0. Without its thread the module could serve nothing, so it asks to be
    // unloaded.
    if (thread <= 0)
        return IOP_MODULE_UNLOAD;
    StartThread(thread, nullptr);
    printf(" echo loaded %d\n", 1);
    return IOP_MODULE_RESIDENT;
}

static int GatedEchoStart(void)
{
    // Set before the thread exists, since EchoThread takes a 0 here to mean that there is no gate.
    echo_gate = CreateSema(0, 1);
    return EchoStart();
}

// The reader: each signal of its semaphore issues the read set up in
// reader_job; its callback records each end.
typedef struct READERJOB {
    unsigned int sector, count;
    void *destination;
    bool seek, sync; // a seek instead of a read; wait for the drive after issuing
} READERJOB;
static READERJOB reader_job;
static int reader_go;
// Any reason other than the end of a read is noted as the end of a seek, the only other thing the
// reader issues.
static void ReaderCallback(int reason) { Note(reason == CD_END_READ ? "read end" : "seek end"); }

static void ReaderThread(void *)
{
    CDREADMODE mode = {255, 1, 0, 0};
    for (;;) {
        WaitSema(reader_go);
        // The call answers at once whether the drive took the job; the end comes later through
        // ReaderCallback. So a plain read leaves "issued" first and "read end" after it.
        int issued = reader_job.seek ? sceCdSeek(reader_job.sector)
                                     : sceCdRead(reader_job.sector, reader_job.count, reader_job.destination, &mode);
        Note(issued ? "issued" : "refused");
        // With sync set the thread waits inside this call, and its line comes after the
        // callback's.
        if (reader_job.sync)
            Note("sync " + std::to_string(sceCdSync(0)));
    }
}

static int ReaderStart(void)
{
    sceCdInit(0);
    // In place before the thread can issue anything, so that the end of the first job is noted
    // too.
    sceCdCallback(ReaderCallback);
    reader_go = CreateSema(0, 1);
    StartThread(CreateThread(IOP_THREAD_ATTR_C, ReaderThread, 40, 4096), nullptr);
    return IOP_MODULE_RESIDENT;
}

static int UnloadMe(void) { return IOP_MODULE_UNLOAD; }
static int start_thread_id;
static int StreamStart(void)
{
    // An id above 0 shows that the start runs on an IOP thread, because GetThreadId answers an
    // error anywhere else.
    start_thread_id = GetThreadId();
    return IOP_MODULE_RESIDENT;
}

} // namespace iop

// Runs a job of the reader at the current instant.
static void Read(const iop::READERJOB &job)
{
    // The thread reads reader_job once it wakes, so the job is set before the signal. IopRun
    // returns when the thread has issued it and blocked, and then the next job may be set.
    iop::reader_job = job;
    iop::SignalSema(iop::reader_go);
    IopRun();
}

TEST(IopKernel, TheTimerWakesItsThreadAtEachExpiryAfterTheIntervalItsHandlerAnswers)
{
    InFreshProcess([] {
        IopClockUse(IOP_CLOCK_TEST);
        iop::intervals = {1000, 250, 0};
        ASSERT_GT(LoadToy("TICKER.IRX", iop::TickerStart), 0);
        EXPECT_EQ(iop::timer_setup, 0);
        EXPECT_EQ(IopAdvanceTimerExpiries(2), 2);
        EXPECT_EQ(trace, (std::vector<std::string>{"tick @614375", "tick @615375"}));
        EXPECT_EQ(IopAdvanceTimerExpiries(5), 1) << "the handler's 0 stops the timer";
        // intervals is empty by now, so a timer still running would tick every 1/60 s, about six
        // times in these 100,000 us. The unchanged trace shows that it has stopped.
        IopAdvanceTime(100000);
        EXPECT_EQ(trace, (std::vector<std::string>{"tick @614375", "tick @615375", "tick @615625"}));
        EXPECT_EQ(iop::ticks, 3);
    });
}

TEST(IopKernel, EachTimerCallFailsWhileItsKnobIsSetAndThenNoTickComes)
{
    InFreshProcess([] {
        IopClockUse(IOP_CLOCK_TEST);
        const struct {
            int knob, failing_call;
        } cases[] = {{IOP_TIMER_ALLOC, 1}, {IOP_TIMER_HANDLER, 2}, {IOP_TIMER_SETUP, 3}, {IOP_TIMER_START, 4}};
        for (const auto &c : cases) {
            // The knob stays on until it is set back to 0, so each round fails one call and leaves
            // the ones before it working.
            IopFailTimerCall(c.knob, 1);
            EXPECT_EQ(iop::StartTimer(1000), c.failing_call);
            IopFailTimerCall(c.knob, 0);
        }
        // None of the four attempts got as far as a started timer, so there is no expiry to find.
        EXPECT_EQ(IopAdvanceTimerExpiries(1), 0);
        EXPECT_EQ(iop::StartTimer(1000), 0) << "with every knob off";
        EXPECT_EQ(IopAdvanceTimerExpiries(1), 1);
    });
}

namespace iop {
static int low_sema, high_sema, baton_sema;
static int inside; // threads between two blocks at once
static void Worker(void *name)
{
    // Chosen once, when the thread first runs. Workers left over from an earlier case go on
    // waiting on their old semaphores and do not wake for the new ones.
    int sema = strcmp((const char *)name, "high") == 0 ? high_sema : low_sema;
    for (;;) {
        WaitSema(sema);
        // The counter goes up and down round a yield. If another IOP thread ran without this one
        // having blocked, one of them would see 2.
        for (int i = 0; i < 50; i++) {
            EXPECT_EQ(++inside, 1) << "two IOP threads ran at once";
            std::this_thread::yield();
            inside--;
        }
        Note((const char *)name);
    }
}
static void SignalLow(void *) { SignalSema(low_sema); }
static unsigned int SignalHigh(void *)
{
    iSignalSema(high_sema);
    // Answering 0 stops the timer, so it signals once.
    return 0;
}
} // namespace iop

TEST(IopKernel, AtAnInstantTheBestReadyThreadRunsFirstAndEqualsInTurn)
{
    InFreshProcess([] {
        IopClockUse(IOP_CLOCK_TEST);
        // A completion readies "low" first, then the timer readies "high".
        const struct {
            // A lower number is a better priority. With 20 and 20 neither is better, and the
            // thread that was made ready first goes first.
            int low, high;
            std::vector<std::string> order;
        } cases[] = {
            {40, 10, {"high", "low"}},
            {20, 20, {"low", "high"}},
            {10, 40, {"low", "high"}},
        };
        for (const auto &c : cases) {
            trace.clear();
            iop::low_sema = iop::CreateSema(0, 1);
            iop::high_sema = iop::CreateSema(0, 1);
            iop::StartThread(iop::CreateThread(iop::IOP_THREAD_ATTR_C, iop::Worker, c.low, 2048), (void *)"low");
            iop::StartThread(iop::CreateThread(iop::IOP_THREAD_ATTR_C, iop::Worker, c.high, 2048), (void *)"high");
            // Takes both workers to their WaitSema, so the order seen below comes from the signals
            // and not from how the threads were started.
            IopRun();
            int timer = iop::AllocHardTimer(iop::IOP_TIMER_SYSCLOCK, 32, 1);
            iop::SetTimerHandler(timer, 1, iop::SignalHigh, nullptr);
            iop::StartHardTimer(timer);
            IopScheduleCompletion(iop::SignalLow, nullptr);
            // One microsecond is 36 whole cycles, enough for both the completion and the timer set
            // to 1 cycle.
            IopAdvanceTime(1);
            std::vector<std::string> order;
            // Cuts the time off each line, as only the order matters here.
            for (const std::string &line : trace)
                order.push_back(line.substr(0, line.find(' ')));
            EXPECT_EQ(order, c.order) << "priorities " << c.low << " and " << c.high;
        }
    });
}

namespace iop {
// Wakes a better thread and carries on. Only its WaitSema gives the baton up, so "goes on" must
// come before anything the other thread notes.
static void Signaller(void *)
{
    Note("signals");
    SignalSema(high_sema);
    Note("goes on");
    WaitSema(baton_sema);
    Note("blocked");
}
} // namespace iop

TEST(IopKernel, AThreadKeepsTheBatonUntilItBlocksThoughItWokeABetterOne)
{
    InFreshProcess([] {
        IopClockUse(IOP_CLOCK_TEST);
        iop::high_sema = iop::CreateSema(0, 1);
        iop::baton_sema = iop::CreateSema(0, 1);
        iop::StartThread(iop::CreateThread(iop::IOP_THREAD_ATTR_C, iop::Worker, 10, 2048), (void *)"high");
        // The better thread has to be waiting already when the signaller starts, or the signal
        // would wake nobody.
        IopRun();
        iop::StartThread(iop::CreateThread(iop::IOP_THREAD_ATTR_C, iop::Signaller, 50, 2048), nullptr);
        IopRun();
        EXPECT_EQ(trace, (std::vector<std::string>{"signals @0", "goes on @0", "high @0"}));
        // A signal from the test's side only makes the thread ready; it takes IopRun for it to go
        // on to "blocked".
        iop::SignalSema(iop::baton_sema);
        IopRun();
        EXPECT_EQ(trace.back(), "blocked @0");
    });
}

TEST(IopKernel, UnknownIdsAndBadArgumentsAnswerErrors)
{
    InFreshProcess([] {
        // Begins at its maximum of 1, so the next signal is one too many.
        int sema = iop::CreateSema(1, 1);
        ASSERT_GT(sema, 0);
        // The calls are made while this table is filled, in the order written. The loop after it
        // only looks at their answers.
        const struct {
            const char *call;
            int result;
        } cases[] = {
            {"WaitSema unknown", iop::WaitSema(999)},
            {"SignalSema unknown", iop::SignalSema(0)},
            {"SignalSema beyond its maximum", iop::SignalSema(sema)},
            {"CreateSema initial above maximum", iop::CreateSema(2, 1)},
            {"StartThread unknown", iop::StartThread(999, nullptr)},
            {"CreateThread without entry", iop::CreateThread(iop::IOP_THREAD_ATTR_C, nullptr, 30, 2048)},
            {"CreateThread priority 0", iop::CreateThread(iop::IOP_THREAD_ATTR_C, iop::TickThread, 0, 2048)},
            {"StartHardTimer unknown", iop::StartHardTimer(9)},
            {"SetTimerHandler unknown", iop::SetTimerHandler(0, 1, iop::TickHandler, nullptr)},
            {"GetThreadId off the IOP", iop::GetThreadId()},
            {"FreeSysMemory outside IOP memory", iop::FreeSysMemory(&sema)},
        };
        for (const auto &c : cases)
            EXPECT_LT(c.result, 0) << c.call;
    });
}

// Sizes are rounded up to a multiple of 16, so 100 bytes take 112 and 1000 take 1008. The rest of
// the test follows from those two numbers.
TEST(IopKernel, MemoryIsFirstFitInAlignedBlocksUntilFull)
{
    InFreshProcess([] {
        char *a = (char *)iop::AllocSysMemory(iop::IOP_ALLOC_FIRST, 100, nullptr);
        char *b = (char *)iop::AllocSysMemory(iop::IOP_ALLOC_FIRST, 16, nullptr);
        char *c = (char *)iop::AllocSysMemory(iop::IOP_ALLOC_FIRST, 1000, nullptr);
        ASSERT_TRUE(a && b && c);
        EXPECT_EQ((unsigned long)a % 16, 0u);
        EXPECT_EQ(b, a + 112) << "100 bytes take 112";
        EXPECT_EQ(c, b + 16);
        EXPECT_EQ(iop::FreeSysMemory(a + 16), iop::IOP_KERNEL_ERROR) << "not a block's start";
        EXPECT_EQ(iop::FreeSysMemory(a), 0);
        EXPECT_EQ(iop::FreeSysMemory(a), iop::IOP_KERNEL_ERROR) << "freed twice";
        // The gap a left is exactly 112 bytes, so this request fits and gets the old address back.
        EXPECT_EQ(iop::AllocSysMemory(iop::IOP_ALLOC_FIRST, 112, nullptr), a) << "the first gap that fits";
        // With that gap taken again, the first free byte is the one after c's 1008.
        EXPECT_EQ(iop::AllocSysMemory(iop::IOP_ALLOC_FIRST, 16, nullptr), c + 1008) << "the gap is full";
        EXPECT_EQ(iop::AllocSysMemory(iop::IOP_ALLOC_FIRST, iop::IOP_RAM_SIZE, nullptr), nullptr);
        EXPECT_EQ(iop::AllocSysMemory(iop::IOP_ALLOC_FIRST, 0, nullptr), nullptr);
        // The 16-byte block above ends at c + 1024. As a lies at the start of IOP memory, what
        // remains is the whole size less the distance from a to there.
        unsigned int left = iop::IOP_RAM_SIZE - (unsigned int)(c + 1024 - a);
        EXPECT_NE(iop::AllocSysMemory(iop::IOP_ALLOC_FIRST, left, nullptr), nullptr) << "the rest to the end";
        // The block before took the last byte, so not even one more can be had.
        EXPECT_EQ(iop::AllocSysMemory(iop::IOP_ALLOC_FIRST, 1, nullptr), nullptr);
    });
}

TEST(IopKernel, TheModulesPrintfReachesTheConsoleAndItsInterruptLinesAreRecorded)
{
    InFreshProcess([] {
        ConsoleCapture console;
        ASSERT_GT(LoadToy("ECHO.IRX", iop::EchoStart), 0);
        EXPECT_EQ(console.Text(), " echo loaded 1\n");
        EXPECT_TRUE(IopCpuIntrEnabled());
        EXPECT_TRUE(IopIntrEnabled(36));
        EXPECT_FALSE(IopIntrEnabled(40));
    });
}

// Ticker, echo server and reader together; a child process's trace.
static std::string RunScenario(void)
{
    IopClockUse(IOP_CLOCK_TEST);
    // 5000 bytes take three sectors of 2048, the number each round reads.
    PutFile(HostPath("scenario/DATA.BIN"), std::string(5000, 'd'));
    HostFileSetDiscRoot(HostPath("scenario").c_str());
    LoadToy("TICKER.IRX", iop::TickerStart);
    LoadToy("ECHO.IRX", iop::EchoStart);
    LoadToy("READER.IRX", iop::ReaderStart);
    HOSTSIFCLIENT client;
    HostSifBindRpc(&client, ECHO_SERVER);
    static unsigned char sectors[3 * 2048];
    // Each round has a call, a read and a timer expiry under way together, so the trace depends on
    // the order in which the layer settles them.
    for (int round = 0; round < 3; round++) {
        unsigned char request[8] = {(unsigned char)round}, reply[64];
        HostSifCallRpc(&client, round, HOST_SIF_NOWAIT, request, sizeof request, reply, sizeof reply);
        Read({0, 3, sectors, false, false});
        IopAdvanceTimerExpiries(1);
    }
    std::string text;
    for (const std::string &line : trace)
        text += line + "\n";
    return text;
}

TEST(IopKernel, TwoRunsOfTheSameModulesLeaveTheSameTrace)
{
    InFreshProcess([] {
        std::string traces[2];
        for (std::string &text : traces) {
            int pipe_ends[2];
            ASSERT_EQ(pipe(pipe_ends), 0);
            // Each run gets a process of its own, because the trace and the layer's threads and
            // semaphores would carry over from the first to the second.
            pid_t child = fork();
            if (child == 0) {
                std::string run = RunScenario();
                ssize_t written = write(pipe_ends[1], run.data(), run.size());
                // Leaves without the exit handlers, so the child does not go on as a second copy
                // of the test. The status tells whether the whole trace was written.
                _exit(written == (ssize_t)run.size() ? 0 : 1);
            }
            // The parent must give up its writing end, or the read below would never see the end
            // of the data.
            close(pipe_ends[1]);
            char chunk[4096];
            // The pipe is emptied before the wait for the child. A trace larger than the pipe
            // holds would otherwise leave the child stuck in write and the parent in waitpid.
            for (ssize_t got; (got = read(pipe_ends[0], chunk, sizeof chunk)) > 0;)
                text.append(chunk, got);
            close(pipe_ends[0]);
            int status;
            waitpid(child, &status, 0);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        }
        // Two empty traces would be equal as well. These lines show that a read ended and that the
        // last round, function 2, reached the server.
        EXPECT_NE(traces[0].find("read end"), std::string::npos) << traces[0];
        EXPECT_NE(traces[0].find("echo 2"), std::string::npos) << traces[0];
        EXPECT_EQ(traces[0], traces[1]);
    });
}

TEST(IopModules, ARegisteredStreamModuleRunsOnALoaderThreadWhenLoaded)
{
    InFreshProcess([] {
        PutFile(HostPath("disc/SYS/STREAM.IRX"), "placeholder");
        PutFile(HostPath("disc/SYS/PADMAN.IRX"), "placeholder");
        ASSERT_EQ(HostFileSetDiscRoot(HostPath("disc").c_str()), 1);
        // Registered in small letters and loaded as STREAM.IRX;1 from a folder: the entry is found
        // by file name, without regard to case or the version at the end.
        static const IOPMODULE stream = {"stream.irx", "multi_streamer", 0x0102, iop::StreamStart};
        IopRegisterModule(&stream);
        HostIopTraceClear();
        EXPECT_GT(sceSifLoadModule("cdrom0:\\SYS\\PADMAN.IRX;1", 0, nullptr), 0) << "no entry: a placeholder";
        EXPECT_EQ(iop::start_thread_id, 0);
        EXPECT_GT(sceSifLoadModule("cdrom0:\\SYS\\STREAM.IRX;1", 0, nullptr), 0);
        EXPECT_GT(iop::start_thread_id, 0) << "the start ran on an IOP thread";
        // The same file name registered again: the later entry is the one that runs, and its start
        // asks to be unloaded, which makes the load fail.
        static const IOPMODULE unloading = {"STREAM.IRX", "multi_streamer", 0x0102, iop::UnloadMe};
        IopRegisterModule(&unloading);
        EXPECT_LT(sceSifLoadModule("cdrom0:\\SYS\\STREAM.IRX;1", 0, nullptr), 0);
        EXPECT_STREQ(HostIopTrace(), "module cdrom0:\\SYS\\PADMAN.IRX;1\n"
                                     "module cdrom0:\\SYS\\STREAM.IRX;1\n"
                                     "module cdrom0:\\SYS\\STREAM.IRX;1 not resident\n");
        // This file is not on the disc. The placeholders above loaded because theirs are.
        EXPECT_LT(sceSifLoadModule("cdrom0:\\SYS\\MISSING.IRX;1", 0, nullptr), 0);
    });
}

TEST(IopModules, TheRebootStartsAfreshButHaltsOnceThreadsHaveStarted)
{
    InFreshProcess([] {
        int sema = iop::CreateSema(0, 1);
        ASSERT_GT(sema, 0);
        // Allowed, since so far there is a semaphore but no thread.
        EXPECT_EQ(HostSifRebootIop("cdrom0:\\SYS\\IOPRP211.IMG;1"), 1);
        EXPECT_LT(iop::SignalSema(sema), 0) << "the semaphore went with the reboot";
        // The echo module starts a thread, and from then on a reboot is refused.
        LoadToy("ECHO.IRX", iop::EchoStart);
        ConsoleCapture console;
        EXPECT_THROW(HostSifRebootIop("cdrom0:\\SYS\\IOPRP211.IMG;1"), HostHalted);
        EXPECT_EQ(console.Text(), "IOP reboot refused: IOP threads are running\n");
    });
}

// The echo server on the test clock, bound.
static void BindEcho(HOSTSIFCLIENT *client, int (*start)(void) = iop::EchoStart)
{
    IopClockUse(IOP_CLOCK_TEST);
    ASSERT_GT(LoadToy("ECHO.IRX", start), 0);
    // A bind answers 0 even if nobody has registered the number, so the server in the client is
    // checked as well.
    ASSERT_EQ(HostSifBindRpc(client, ECHO_SERVER), 0);
    ASSERT_NE(client->server, 0u);
}

TEST(IopLink, AWaitingCallReturnsWithTheReplyAndTheRequestIsFreeAtOnce)
{
    InFreshProcess([] {
        HOSTSIFCLIENT client;
        BindEcho(&client);
        unsigned char request[2048], reply[512];
        for (int i = 0; i < 2048; i++)
            request[i] = (unsigned char)i;
        // Fills the buffer with a value that stands out, so bytes the reply did not reach would
        // show in the loop below.
        memset(reply, 0xEE, sizeof reply);
        ASSERT_EQ(HostSifCallRpc(&client, 0, HOST_SIF_WAIT, request, sizeof request, reply, sizeof reply), 0);
        memset(request, 0, sizeof request);
        int head[3];
        memcpy(head, reply, sizeof head);
        EXPECT_EQ(head[1], 0);
        EXPECT_EQ(head[2], 2048);
        // The caller asked for 512 bytes: the 12 of the head and the first 500 of the request,
        // each plus one. The cast wraps as the server does, so byte 12 is 1 and byte 267 is 0.
        for (int i = 12; i < 512; i++)
            ASSERT_EQ(reply[i], (unsigned char)(i - 12 + 1)) << "byte " << i;
        EXPECT_EQ(HostSifCheckStatRpc(&client), 0);
    });
}

TEST(IopLink, ACallToAServerNotYetServingKeepsTheRequestAsItWasAtTheCall)
{
    InFreshProcess([] {
        HOSTSIFCLIENT client;
        BindEcho(&client, iop::GatedEchoStart);
        unsigned char request[4] = {1, 2, 3, 4}, reply[16] = {};
        ASSERT_EQ(HostSifCallRpc(&client, 7, HOST_SIF_NOWAIT, request, sizeof request, reply, sizeof reply), 0);
        EXPECT_EQ(HostSifCheckStatRpc(&client), 1) << "the server thread waits at its gate";
        // Wipes the caller's buffer while the call is in flight. The replies 2 and 5 below can
        // then only come from a copy made at the call, 1 + 1 and 4 + 1.
        memset(request, 0, sizeof request);
        iop::SignalSema(iop::echo_gate);
        IopRun();
        EXPECT_EQ(HostSifCheckStatRpc(&client), 0);
        EXPECT_EQ(reply[12], 2);
        EXPECT_EQ(reply[15], 5);
    });
}

TEST(IopLink, ANoWaitCallStaysInFlightForTheTicksAskedFor)
{
    InFreshProcess([] {
        HOSTSIFCLIENT client;
        BindEcho(&client);
        for (int ticks : {0, 1, 3}) {
            HostSifSetCallHold(ticks);
            // New for each round, so the 10 of the round before cannot pass for this one's answer.
            unsigned char request[4] = {9}, reply[16] = {};
            ASSERT_EQ(HostSifCallRpc(&client, 1, HOST_SIF_NOWAIT, request, sizeof request, reply, sizeof reply), 0);
            // For 0 ticks this loop does not run at all, and the call must be finished straight
            // after it was made.
            for (int tick = 0; tick < ticks; tick++) {
                EXPECT_EQ(HostSifCheckStatRpc(&client), 1) << "tick " << tick << " of " << ticks;
                EXPECT_EQ(reply[12], 0) << "no reply while in flight";
                // A client can have one call under way. The second is refused, and the first still
                // ends on time with its own reply.
                EXPECT_LT(HostSifCallRpc(&client, 1, HOST_SIF_NOWAIT, request, sizeof request, reply, sizeof reply), 0)
                    << "previous call still running";
                // One tick of 1/60 s, rounded up to whole microseconds.
                IopAdvanceTime(16667);
            }
            EXPECT_EQ(HostSifCheckStatRpc(&client), 0) << ticks << " ticks";
            EXPECT_EQ(reply[12], 10);
        }
        // A waiting call would need two ticks to pass, and nothing moves the test clock during the
        // call, so it must fail instead of hanging.
        HostSifSetCallHold(2);
        unsigned char request[4] = {}, reply[16];
        EXPECT_LT(HostSifCallRpc(&client, 1, HOST_SIF_WAIT, request, sizeof request, reply, sizeof reply), 0)
            << "on the test clock nothing moves while the game waits";
    });
}

TEST(IopLink, BindsFailWhenAskedAndCallsNeedABoundRegisteredServer)
{
    InFreshProcess([] {
        HOSTSIFCLIENT client;
        BindEcho(&client);
        HostSifFailBinds(1);
        HOSTSIFCLIENT other = {};
        EXPECT_LT(HostSifBindRpc(&other, ECHO_SERVER), 0);
        EXPECT_EQ(other.server, 0u);
        EXPECT_EQ(HostSifBindRpc(&other, ECHO_SERVER), 0) << "only the count asked for fails";
        EXPECT_NE(other.server, 0u);
        HOSTSIFCLIENT nobody = {};
        // Asking worked, hence the 0, but the client is left without a server. That is how a game
        // tells that it has to ask again.
        EXPECT_EQ(HostSifBindRpc(&nobody, 0x999), 0);
        EXPECT_EQ(nobody.server, 0u) << "no such server registered";
        unsigned char request[4] = {}, reply[4];
        EXPECT_LT(HostSifCallRpc(&nobody, 0, HOST_SIF_WAIT, request, 4, reply, 4), 0);
        HOSTSIFCLIENT unbound = {};
        EXPECT_LT(HostSifCallRpc(&unbound, 0, HOST_SIF_WAIT, request, 4, reply, 4), 0);
    });
}

TEST(IopLink, TheCallLogHoldsEachCallsFunctionModeAndBytes)
{
    InFreshProcess([] {
        HOSTSIFCLIENT client;
        BindEcho(&client);
        HostSifLogCalls(1);
        // The reply has room for the 12 bytes of the head and the two data bytes.
        unsigned char request[2] = {5, 6}, reply[14];
        HostSifCallRpc(&client, 3, HOST_SIF_WAIT, request, 2, reply, sizeof reply);
        HostSifCallRpc(&client, 4, HOST_SIF_NOWAIT, request, 1, nullptr, 0);
        std::vector<HOSTSIFCALL> log = HostSifCallLog();
        ASSERT_EQ(log.size(), 2u);
        EXPECT_EQ(log[0].function, 3u);
        EXPECT_EQ(log[0].mode, HOST_SIF_WAIT);
        EXPECT_EQ(log[0].request, std::string("\5\6", 2));
        EXPECT_EQ(log[0].reply, std::string((const char *)reply, sizeof reply));
        // From byte 12 come the data, 5 + 1 and 6 + 1.
        EXPECT_EQ(log[0].reply.substr(12), "\6\7");
        EXPECT_EQ(log[1].function, 4u);
        EXPECT_EQ(log[1].mode, HOST_SIF_NOWAIT);
        EXPECT_EQ(log[1].request, "\5");
        EXPECT_EQ(log[1].reply, "") << "no reply asked for";
    });
}

TEST(IopLink, OnTheSteppedClockAWaitingPollLoopReachesTheNextTickInAFewCalls)
{
    InFreshProcess([] {
        // Static, so the handler can reach it without a capture.
        static std::vector<unsigned long long> blank_starts;
        HostAddIntcHandler(INTC_VBLANK_START, [](int) { blank_starts.push_back(HostClockLine()); return 1; }, -1);
        HostEnableIntc(INTC_VBLANK_START);
        HostClockUse(HOST_CLOCK_STEPPED);
        HostClockSetVideoStandard(HOST_VIDEO_NTSC);
        IopClockUse(IOP_CLOCK_GAME);
        ASSERT_GT(LoadToy("TICKER.IRX", iop::TickerStart), 0);
        ASSERT_GT(LoadToy("ECHO.IRX", iop::EchoStart), 0);
        HOSTSIFCLIENT client;
        ASSERT_EQ(HostSifBindRpc(&client, ECHO_SERVER), 0);
        unsigned char request[2048] = {}, reply[512];
        int calls = 0, seen = 0;
        for (int tick = 1; tick <= 20; tick++) {
            int calls_this_tick = 0;
            // Polls as a game does: the first int of each reply is the number of ticks so far. The
            // limit of 1000 keeps a clock that stands still from looping for ever.
            while (seen < tick && calls_this_tick < 1000) {
                ASSERT_EQ(HostSifCallRpc(&client, 0, HOST_SIF_WAIT, request, sizeof request, reply, sizeof reply), 0);
                memcpy(&seen, reply, sizeof seen);
                calls_this_tick++;
            }
            // Waiting calls have to carry the clock forward, or a tick would take far more than
            // two of them.
            EXPECT_LE(calls_this_tick, 2) << "tick " << tick;
            calls += calls_this_tick;
        }
        EXPECT_EQ(seen, 20);
        size_t fields = 0; // field n begins at line 1 + n x 525 / 2
        while (1 + fields * 525 / 2 <= HostClockLine())
            fields++;
        EXPECT_EQ(blank_starts.size(), fields) << "no V-blank lost to the jumps";
    });
}

TEST(IopLink, OnTheSteppedClockAWaitingCallThatNothingAnswersGivesUpAfterAMinute)
{
    InFreshProcess([] {
        HostClockUse(HOST_CLOCK_STEPPED);
        IopClockUse(IOP_CLOCK_GAME);
        ASSERT_GT(LoadToy("TICKER.IRX", iop::TickerStart), 0);
        ASSERT_GT(LoadToy("ECHO.IRX", iop::GatedEchoStart), 0); // the server never passes its gate
        HOSTSIFCLIENT client;
        ASSERT_EQ(HostSifBindRpc(&client, ECHO_SERVER), 0);
        unsigned char request[4] = {}, reply[16];
        EXPECT_LT(HostSifCallRpc(&client, 0, HOST_SIF_WAIT, request, sizeof request, reply, sizeof reply), 0);
        // A minute is 60 x 60 = 3600 ticks. One either way is allowed for where the call began
        // between two ticks.
        EXPECT_GE(iop::ticks, 60 * 60 - 1);
        EXPECT_LE(iop::ticks, 60 * 60 + 1);
    });
}

TEST(IopRealTime, TheTimerTicksAndTheServerAnswersAsWallTimePasses)
{
    InFreshProcess([] {
        HostClockUse(HOST_CLOCK_REAL);
        IopClockUse(IOP_CLOCK_GAME);
        ASSERT_GT(LoadToy("TICKER.IRX", iop::TickerStart), 0);
        ASSERT_GT(LoadToy("ECHO.IRX", iop::EchoStart), 0);
        HOSTSIFCLIENT client;
        ASSERT_EQ(HostSifBindRpc(&client, ECHO_SERVER), 0);
        unsigned char request[2048] = {}, reply[512];
        int seen = 0;
        // If the timer never ticks, the test fails after 20 seconds instead of running on.
        auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (seen < 4 && std::chrono::steady_clock::now() < limit) {
            ASSERT_EQ(HostSifCallRpc(&client, 0, HOST_SIF_WAIT, request, sizeof request, reply, sizeof reply), 0);
            memcpy(&seen, reply, sizeof seen);
            // Lets wall time pass between polls; four ticks need about 67 ms.
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        EXPECT_GE(seen, 4);
        memset(reply, 0, sizeof reply);
        ASSERT_EQ(HostSifCallRpc(&client, 2, HOST_SIF_NOWAIT, request, sizeof request, reply, sizeof reply), 0);
        // Gives up after 20,000 waits of at least 100 us, two seconds or somewhat more.
        for (int polls = 0; HostSifCheckStatRpc(&client) && polls < 20000; polls++)
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        EXPECT_EQ(HostSifCheckStatRpc(&client), 0);
        // Byte 4 is the low byte of the function in the reply's head, here 2.
        EXPECT_EQ(reply[4], 2) << "the no-wait call's reply reached the buffer at a safe point";
    });
}

// The same disc from a folder and from an image, with the reader loaded.
class IopDisc : public testing::TestWithParam<bool> {
protected:
    // Contents by path. The disc is made from this map, and the tests compare what they read with
    // it.
    std::map<std::string, std::string> files;
    void Put()
    {
        std::string one, two;
        // 3000 and 5000 bytes both end inside a sector, so reads of whole sectors also show what
        // follows the end of a file.
        for (int i = 0; i < 3000; i++)
            one += (char)(i * 7);
        for (int i = 0; i < 5000; i++)
            two += (char)(i * 13 + 1);
        files = {{"SFX/A/ONE.VAG", one}, {"MUSIC/TWO.VAG", two}, {"README", "plain"}};
        // The parameter chooses the form: true writes an image, false a folder with the same
        // files.
        std::string root = HostPath(GetParam() ? "disc.iso" : "disc");
        if (GetParam()) {
            ASSERT_TRUE(WriteIsoImage(root, files));
        } else {
            for (const auto &file : files)
                PutFile(root + "/" + file.first, file.second);
        }
        ASSERT_EQ(HostFileSetDiscRoot(root.c_str()), 1);
        IopClockUse(IOP_CLOCK_TEST);
        // The reader comes after the disc and the clock are in place. Its start leaves the thread
        // waiting for the first job.
        ASSERT_GT(LoadToy("READER.IRX", iop::ReaderStart), 0);
    }
};

TEST_P(IopDisc, FilesAreFoundByTheirPathsAndTheirSectorsHoldTheirBytes)
{
    InFreshProcess([this] {
        Put();
        const struct {
            const char *path, *file;
        } cases[] = {
            {"\\SFX\\A\\ONE.VAG;1", "SFX/A/ONE.VAG"},
            {"\\sfx\\a\\one.vag", "SFX/A/ONE.VAG"},
            {"/MUSIC/TWO.VAG;1", "MUSIC/TWO.VAG"},
            {"\\README;1", "README"},
        };
        for (const auto &c : cases) {
            iop::CDFILE found = {};
            ASSERT_EQ(iop::sceCdSearchFile(&found, c.path), 1) << c.path;
            const std::string &bytes = files[c.file];
            EXPECT_EQ(found.size, bytes.size()) << c.path;
            // Rounds up to whole sectors: (3000 + 2047) / 2048 = 2.
            unsigned int sectors = (found.size + 2047) / 2048;
            std::vector<char> data(sectors * 2048, 'x');
            trace.clear();
            Read({found.lsn, sectors, data.data(), false, false});
            IopAdvanceTime(1);
            // One line for the issue and one for its end; the bytes are compared only once the
            // read is known to have finished.
            ASSERT_EQ(trace.size(), 2u) << c.path;
            EXPECT_EQ(std::string(data.data(), found.size), bytes) << c.path;
            // Past the end of a file, a disc served from a folder must give zeros. What an image
            // holds there comes from the image, so it is not compared.
            if (!GetParam()) {
                EXPECT_EQ(std::string(data.data() + found.size, data.size() - found.size),
                          std::string(data.size() - found.size, '\0'))
                    << "zeros past the end of " << c.path;
            }
        }
        // A missing file, a path through a parent folder, an empty path, the root and a folder:
        // none of them names a file, so each must answer 0.
        const char *not_found[] = {"\\SFX\\A\\THREE.VAG;1", "\\SFX\\..\\README", "", "\\", "\\SFX"};
        for (const char *path : not_found) {
            iop::CDFILE found = {7, 7};
            EXPECT_EQ(iop::sceCdSearchFile(&found, path), 0) << path;
        }
    });
}

TEST_P(IopDisc, AReadCompletesAtTheNextInstantAndOnlyWithinTheDisc)
{
    InFreshProcess([this] {
        Put();
        iop::CDFILE two;
        ASSERT_EQ(iop::sceCdSearchFile(&two, "\\MUSIC\\TWO.VAG;1"), 1);
        std::vector<char> data(2048, 'x');
        trace.clear();
        Read({two.lsn, 1, data.data(), false, false});
        EXPECT_EQ(trace, (std::vector<std::string>{"issued @0"}));
        EXPECT_EQ(data[0], 'x') << "nothing lands inside the call";
        EXPECT_EQ(iop::sceCdSync(1), 1) << "busy while in flight";
        // A seek this time, refused because the read before it has not ended.
        Read({two.lsn, 1, data.data(), true, false});
        EXPECT_EQ(trace.back(), "refused @0") << "one at a time";
        IopAdvanceTimerExpiries(1); // no timer: nothing moves
        EXPECT_EQ(trace.size(), 2u);
        IopAdvanceTime(1000);
        // The clock moved 1000 us, but the read ended at cycle 1: it takes the next instant,
        // however far the step goes.
        EXPECT_EQ(trace.back(), "read end @1");
        EXPECT_EQ(data[0], files["MUSIC/TWO.VAG"][0]);
        EXPECT_EQ(iop::sceCdSync(1), 0);
        unsigned int sectors = HostFileDiscSectors();
        ASSERT_GT(sectors, 0u);
        // The last sector alone can be read. Starting past it, running over it or asking for no
        // sectors is refused.
        const struct {
            unsigned int sector, count;
            const char *outcome;
        } reads[] = {{sectors - 1, 1, "issued"}, {sectors, 1, "refused"}, {sectors - 1, 2, "refused"}, {0, 0, "refused"}};
        for (const auto &r : reads) {
            Read({r.sector, r.count, data.data(), false, false});
            EXPECT_EQ(trace.back().substr(0, trace.back().find(' ')), r.outcome) << r.sector << "+" << r.count;
            // Ends the read that was issued, or the drive would still be busy and refuse the next
            // case.
            IopAdvanceTime(1);
        }
    });
}

INSTANTIATE_TEST_SUITE_P(FromFolderAndImage, IopDisc, testing::Bool(),
                         [](const testing::TestParamInfo<bool> &info) { return info.param ? "Image" : "Folder"; });

namespace iop {
static void ReadyWaiter(void *)
{
    // The waiting form blocks this thread while the tray is open, so its line appears only after
    // the tray has closed.
    Note("ready " + std::to_string(sceCdDiskReady(CD_WAIT)));
}
} // namespace iop

TEST(IopDrive, TheTrayRefusalAndErrorKnobs)
{
    InFreshProcess([] {
        PutFile(HostPath("disc/DATA.BIN"), std::string(4096, 'd'));
        ASSERT_EQ(HostFileSetDiscRoot(HostPath("disc").c_str()), 1);
        IopClockUse(IOP_CLOCK_TEST);
        ASSERT_GT(LoadToy("READER.IRX", iop::ReaderStart), 0);
        static char data[4096];
        EXPECT_EQ(iop::sceCdDiskReady(iop::CD_ASK), iop::CD_READY);

        Read({0, 1, data, false, true});
        IopAdvanceTime(1); // 36 cycles
        EXPECT_EQ(trace, (std::vector<std::string>{"issued @0", "read end @1", "sync 0 @1"}))
            << "the drive's busy query gives the baton up until the read ends";
        trace.clear();
        Read({0, 2, data, false, false});
        // Opened after the read was issued: the read still ends, and only what comes later is
        // turned away.
        IopCdSetTrayOpen(1);
        EXPECT_EQ(iop::sceCdDiskReady(iop::CD_ASK), iop::CD_NOT_READY);
        iop::StartThread(iop::CreateThread(iop::IOP_THREAD_ATTR_C, iop::ReadyWaiter, 20, 2048), nullptr);
        IopAdvanceTime(10);
        EXPECT_EQ(trace, (std::vector<std::string>{"issued @36", "read end @37"})) << "a read in flight completes";
        Read({0, 1, data, true, false});
        // Each step is cut to whole cycles: 1 us gives 36 and 10 us give 368, so the clock stands
        // at 404.
        EXPECT_EQ(trace.back(), "refused @404") << "no seek with the tray open";
        IopCdSetTrayOpen(0);
        IopRun();
        EXPECT_EQ(trace.back(), "ready 2 @404") << "the waiting form waited for the tray";

        trace.clear();
        // Covers a single request, so of the two seeks below the first is refused and the second
        // goes through.
        IopCdRefuseNext();
        Read({0, 1, nullptr, true, false});
        Read({0, 1, nullptr, true, false});
        IopAdvanceTime(1);
        EXPECT_EQ(trace, (std::vector<std::string>{"refused @404", "issued @404", "seek end @405"}));

        EXPECT_EQ(iop::sceCdGetError(), 0);
        IopCdSetError(49);
        EXPECT_EQ(iop::sceCdGetError(), 49);
        IopCdFailErrorQuery(1);
        EXPECT_EQ(iop::sceCdGetError(), -1);
        // This call answers 0 for failure and something else for success, the other way round from
        // most calls here.
        EXPECT_NE(iop::sceCdInit(0), 0);
        IopCdFailInit(1);
        EXPECT_EQ(iop::sceCdInit(0), 0);
    });
}

namespace iop {
// How a module reads a host file: size from a seek to the end, then the bytes.
static std::string ReadHostFile(const char *path)
{
    int fd = open(path, IOP_O_RDONLY);
    if (fd < 0)
        return "open " + std::to_string(fd);
    // Seeking to the end answers the file's size.
    int size = lseek(fd, 0, IOP_SEEK_END);
    // Starts at byte 2 so that the result shows whether the seek took effect: "0123456789" must
    // come back as "23456789".
    lseek(fd, 2, IOP_SEEK_SET);
    std::string bytes(size, '?');
    // Asks for the whole size although two bytes fewer are left. The answer tells how many came,
    // and the string is cut to that, or to nothing after an error.
    int got = read(fd, bytes.data(), size);
    close(fd);
    return std::to_string(size) + ":" + bytes.substr(0, got > 0 ? got : 0);
}
} // namespace iop

TEST(IopFiles, HostFilesReadThroughTheIopsCallsAndNeverOpenForWriting)
{
    PutFile(HostPath("snd/MUSIC.VAG"), "0123456789");
    // The file was written as MUSIC.VAG, so this also shows that host names are matched without
    // regard to case.
    EXPECT_EQ(iop::ReadHostFile("host0:snd/music.vag"), "10:23456789");
    EXPECT_EQ(iop::ReadHostFile("host0:snd/none.vag"), "open " + std::to_string(-ENOENT));
    // While the knob is set, a file that does exist fails with EIO, unlike the ENOENT of a missing
    // one.
    IopIoFailOpen(1);
    EXPECT_EQ(iop::ReadHostFile("host0:snd/MUSIC.VAG"), "open " + std::to_string(-EIO));
    IopIoFailOpen(0);
    // Opening to write alone and opening to read and write both answer that the file system is
    // read-only.
    EXPECT_EQ(iop::open("host0:snd/MUSIC.VAG", HOST_FILE_WRITE), -EROFS);
    EXPECT_EQ(iop::open("host0:snd/MUSIC.VAG", HOST_FILE_RDWR), -EROFS);
}
