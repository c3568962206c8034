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
#include <pthread.h>
#include <thread>

enum { MAX_THREADS = 8, RING = 256, BAND_ROWS = 8 };
// Jobs are handed out in batches, so that the threads wake once for many
// small primitives: at this many pixels or jobs, or when the queue must empty.
enum { BATCH_PIXELS = 8192, BATCH_JOBS = 32 };

static SpanJob ring[RING];
// Counts of jobs from the start: handed out, and each worker's done; the
// sleepers, so that only a sleeping side is woken.
static std::atomic<unsigned int> published;
static struct alignas(64) {
    std::atomic<unsigned int> count;
} finished[MAX_THREADS];
static std::atomic<int> sleeping_workers, waiting_caller;
static int started;            // workers running
static int threads;            // 0 until decided
static unsigned int reserved;  // jobs set up (the calling thread's)
static unsigned int batch_pixels;

// What the queued jobs write and read, and the layouts they write through;
// the calling thread's alone.
static bool busy, mixed_layouts;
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

// Spins a little, then sleeps on counter until ready, counted in sleepers
// so that the other side knows to wake it.
template <typename READY>
static void WaitFor(std::atomic<unsigned int> *counter, std::atomic<int> *sleepers, READY ready)
{
    for (int spin = 0; spin < 500; spin++) {
        if (ready())
            return;
        _mm_pause();
    }
    for (;;) {
        unsigned int seen = counter->load();
        sleepers->fetch_add(1);
        if (ready()) {
            sleepers->fetch_sub(1);
            return;
        }
        counter->wait(seen);
        sleepers->fetch_sub(1);
    }
}

static void Work(int worker, unsigned int next)
{
    for (;;) {
        WaitFor(&published, &sleeping_workers, [&] { return published.load() != next; });
        unsigned int available = published.load(std::memory_order_acquire);
        for (; next != available; next++) {
            const SpanJob *job = &ring[next % RING];
            if (worker < job->threads)
                DrawBands(job, worker, job->threads);
        }
        finished[worker].count.store(next);
        if (waiting_caller.load())
            finished[worker].count.notify_all();
    }
}

static void Publish(void)
{
    batch_pixels = 0;
    if (published.load(std::memory_order_relaxed) == reserved)
        return;
    published.store(reserved);
    if (sleeping_workers.load())
        published.notify_all();
}

// Hands out what is set up and waits until every worker is through with
// the jobs up to count.
static void WaitForWorkers(unsigned int count)
{
    for (int w = 0; w < started; w++) {
        auto through = [&] { return (int)(count - finished[w].count.load()) <= 0; };
        if (through())
            continue;
        Publish();
        WaitFor(&finished[w].count, &waiting_caller, through);
    }
}

void HostDrawWait(void)
{
    if (!busy)
        return;
    WaitForWorkers(reserved);
    busy = false;
    mixed_layouts = false;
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
    // Through another layout the same pixel may lie in another band; once
    // the queue holds two layouts, any page in common counts.
    bool other_layout = mixed_layouts || !SameLayout(&job->frame, &queued_frame) ||
                        !SameLayout(&job->depth, &queued_depth);
    if (HostVramPagesMeet(&job->reads, &queued_writes) || HostVramPagesMeet(&job->writes, &queued_reads) ||
        (other_layout && (HostVramPagesMeet(&job->touches, &queued_writes) ||
                          HostVramPagesMeet(&job->writes, &queued_touches))) ||
        !job->rows_apart)
        HostDrawWait();
    if (!job->rows_apart) {
        DrawAlone(job);
        return;
    }
    if (started < threads) {
        // A child forked from here has none of the workers: the queue
        // empties before the fork, and the child starts its own.
        if (started == 0)
            pthread_atfork(HostDrawWait, nullptr, [] { started = 0; });
        Publish();
        for (; started < threads; started++) {
            finished[started].count.store(reserved);
            std::thread(Work, started, reserved).detach();
        }
    }
    job->threads = threads;
    mixed_layouts = busy && other_layout;
    HostVramPagesJoin(&queued_writes, &job->writes);
    HostVramPagesJoin(&queued_touches, &job->touches);
    HostVramPagesJoin(&queued_reads, &job->reads);
    queued_frame = job->frame;
    queued_depth = job->depth;
    busy = true;
    reserved++;
    batch_pixels += (unsigned int)(job->y1 - job->y0 + 1) * (unsigned int)(job->x1 - job->x0 + 1);
    if (batch_pixels >= BATCH_PIXELS || reserved - published.load(std::memory_order_relaxed) >= BATCH_JOBS)
        Publish();
}

void HostDrawSetThreads(int n)
{
    HostDrawWait();
    threads = n < 1 ? 1 : n < MAX_THREADS ? n : MAX_THREADS;
}
