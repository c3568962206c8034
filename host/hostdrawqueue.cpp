// The drawing queue: triangles and sprites go to worker threads, each
// drawing its own bands of rows in the order the primitives came, so the
// result is the same for any number of threads. A primitive waits for the
// queue to empty when it reads pages queued primitives write or writes
// pages they read (the GS's texture rule), when it writes pages queued
// primitives write through another layout, or when its own rows share
// pages; anything outside reading or writing video memory waits too.
#include "host/hostdraw.h"
#include "host/hostdrawsetup.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <emmintrin.h>
#include <thread>

enum { MAX_THREADS = 8, RING = 256, BAND_ROWS = 8 };

static SpanJob ring[RING];
static std::atomic<unsigned int> published;          // jobs handed out, counted from the start
static std::atomic<unsigned int> finished[MAX_THREADS]; // jobs each worker is through with
static int started;                                  // workers running
static int threads;                                  // 0 until decided
static unsigned int reserved;                        // the calling thread's count of jobs handed out

// What the queued jobs write and read, and the layouts they write through;
// the calling thread's alone.
static bool busy;
static HOSTVRAMPAGES queued_writes, queued_touches, queued_reads;
static HOSTVRAMLAYOUT queued_frame, queued_depth;

static int ThreadsFromSetting(void)
{
    const char *setting = getenv("HOST_GS_THREADS");
    if (setting && *setting) {
        char *end;
        long n = strtol(setting, &end, 10);
        if (*end == '\0' && n >= 1)
            return n < MAX_THREADS ? (int)n : MAX_THREADS;
    }
    unsigned int processors = std::thread::hardware_concurrency();
    return processors == 0 ? 1 : processors < MAX_THREADS ? (int)processors : MAX_THREADS;
}

static int Threads(void)
{
    if (threads == 0)
        threads = ThreadsFromSetting();
    return threads;
}

// The rows of the job in this worker's bands.
static void DrawBands(const SpanJob *job, int worker, int workers)
{
    int band = job->y0 / BAND_ROWS;
    band += ((worker - band) % workers + workers) % workers;
    for (; band * BAND_ROWS <= job->y1; band += workers) {
        int first = std::max(job->y0, band * BAND_ROWS), last = std::min(job->y1, band * BAND_ROWS + BAND_ROWS - 1);
        for (int y = first; y <= last; y++)
            DrawSpanRow(job, y);
    }
}

// Spins a little before sleeping: the next primitive usually comes soon.
template <typename READY> static void WaitFor(std::atomic<unsigned int> *counter, READY ready)
{
    for (int spin = 0; spin < 2000; spin++) {
        if (ready())
            return;
        _mm_pause();
    }
    for (;;) {
        unsigned int seen = counter->load(std::memory_order_acquire);
        if (ready())
            return;
        counter->wait(seen, std::memory_order_acquire);
    }
}

static void Work(int worker, unsigned int next)
{
    for (;; next++) {
        WaitFor(&published, [&] { return published.load(std::memory_order_acquire) != next; });
        const SpanJob *job = &ring[next % RING];
        if (worker < job->threads)
            DrawBands(job, worker, job->threads);
        finished[worker].store(next + 1, std::memory_order_release);
        finished[worker].notify_all();
    }
}

// Waits until every worker is through with the jobs up to count.
static void WaitForWorkers(unsigned int count)
{
    for (int w = 0; w < started; w++)
        WaitFor(&finished[w], [&] { return (int)(count - finished[w].load(std::memory_order_acquire)) <= 0; });
}

void HostDrawWait(void)
{
    if (!busy)
        return;
    WaitForWorkers(reserved);
    busy = false;
    queued_writes = {};
    queued_touches = {};
    queued_reads = {};
}

SpanJob *DrawQueueReserve(void)
{
    if (reserved >= RING)
        WaitForWorkers(reserved - RING + 1);
    return &ring[reserved % RING];
}

static bool SameLayout(const HOSTVRAMLAYOUT *a, const HOSTVRAMLAYOUT *b)
{
    return memcmp(a, b, sizeof *a) == 0;
}

static void DrawAlone(const SpanJob *job)
{
    for (int y = job->y0; y <= job->y1; y++)
        DrawSpanRow(job, y);
}

void DrawQueuePublish(SpanJob *job)
{
    if (job->held) {
        HostDrawWait();
        DrawHoldTexture(&job->p);
        DrawAlone(job);
        return;
    }
    if (Threads() == 1) {
        DrawAlone(job);
        return;
    }
    // Through another layout the same pixel may lie in another band.
    bool other_layout = !SameLayout(&job->frame, &queued_frame) || !SameLayout(&job->depth, &queued_depth);
    if (HostVramPagesMeet(&job->reads, &queued_writes) || HostVramPagesMeet(&job->writes, &queued_reads) ||
        (other_layout && (HostVramPagesMeet(&job->touches, &queued_writes) ||
                          HostVramPagesMeet(&job->writes, &queued_touches))) ||
        !job->rows_apart)
        HostDrawWait();
    if (!job->rows_apart) {
        DrawAlone(job);
        return;
    }
    for (; started < threads; started++) {
        finished[started].store(reserved, std::memory_order_relaxed);
        std::thread(Work, started, reserved).detach();
    }
    job->threads = threads;
    HostVramPagesJoin(&queued_writes, &job->writes);
    HostVramPagesJoin(&queued_touches, &job->touches);
    HostVramPagesJoin(&queued_reads, &job->reads);
    queued_frame = job->frame;
    queued_depth = job->depth;
    busy = true;
    published.store(++reserved, std::memory_order_release);
    published.notify_all();
}

void HostDrawSetThreads(int n)
{
    HostDrawWait();
    threads = n < 1 ? 1 : n < MAX_THREADS ? n : MAX_THREADS;
}
