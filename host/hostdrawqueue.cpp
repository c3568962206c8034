// The drawing queue: triangles and sprites go to worker threads in
// batches, each batch cut into bands of rows. A free thread takes a band
// that no other thread holds and draws every batch's task queued in it, in
// the order the batches came, so a band's rows are drawn in the order the
// primitives came and the result is the same for any number of threads; a
// thread never waits on another's band, and one held up elsewhere holds up
// only its one band. A primitive waits for the queue to empty when it reads
// pages queued primitives write or writes pages they read (the GS's texture
// rule), when it writes pages queued primitives write through another
// layout, when its own rows share pages, or when it reads pages it writes
// itself (then drawn in bands too where copying those pages first gives the
// same); anything outside reading or writing video memory waits too.
#include "host/hostdraw.h"
#include "host/hostdrawsetup.h"

#include <atomic>
#include <cpuid.h>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <emmintrin.h>
#include <pthread.h>
#include <thread>

enum { MAX_THREADS = 8, RING = 1024, BATCHES = 64, BAND_ROWS = 4, BANDS = 2048 / BAND_ROWS };
// A batch closes at this many pixels or jobs, or when the queue must empty:
// the threads wake once for many small primitives.
enum { BATCH_PIXELS = 65536, BATCH_JOBS = 256 };

static SpanJob ring[RING];

// Jobs first_job to end_job (excluded), drawn as one task per band from
// first_band on.
typedef struct Batch {
    unsigned int first_job, end_job;
    bool notes_reads; // a held primitive's first pass: its rows' reads noted, nothing drawn
    int first_band;
    int bands;
    std::atomic<unsigned int> set_up_taken; // jobs whose set-up a thread took on
    std::atomic<unsigned int> done; // tasks drawn
} Batch;
static Batch batches[BATCHES];

// What each band of a held primitive reads through the held pages and
// writes.
static SpanReadNotes band_notes[BANDS];

// Batches handed out; per band, its tasks handed out and drawn, the
// batches they belong to in order (no more than BATCHES are ever out), and
// whether a thread holds it; the bands that have had tasks; the sleepers,
// so that only a sleeping side is woken.
static std::atomic<unsigned int> published;
static struct alignas(64) BandTasks {
    std::atomic<unsigned int> published, drawn;
    std::atomic<bool> held;
    unsigned int batch[BATCHES];
} band_tasks[BANDS];
static std::atomic<int> bands_used;
static std::atomic<int> sleeping_workers, waiting_caller, waiting_for_set_up;
static std::atomic<int> active; // workers that may take tasks
static int started;            // workers running
static int threads;            // 0 until decided

// The calling thread's: the oldest batch not yet seen drawn, the jobs set
// up, and the batch being filled (its first job, rows and pixels).
static unsigned int oldest, reserved, batch_first_job, batch_pixels;
static int batch_y0, batch_y1;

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
    if (threads == 0) {
        threads = ThreadsFromSetting();
        active.store(threads);
    }
    return threads;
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

static bool BandWaiting(const BandTasks *t) { return t->published.load() != t->drawn.load() && !t->held.load(); }

static bool TaskWaiting(void)
{
    for (int band = 0, used = bands_used.load(); band < used; band++)
        if (BandWaiting(&band_tasks[band]))
            return true;
    return false;
}

// Takes a band with tasks to draw that no other thread holds, looking from
// band `from` on, so that threads spread over the bands; false when there
// is none.
static bool TakeBand(int from, int *taken)
{
    int used = bands_used.load();
    for (int i = 0; i < used; i++) {
        int band = (from + i) % used;
        BandTasks *t = &band_tasks[band];
        if (!BandWaiting(t) || t->held.exchange(true))
            continue;
        if (t->published.load() != t->drawn.load()) {
            *taken = band;
            return true;
        }
        t->held.store(false);
    }
    return false;
}

// Finishes the set-up of the batch's jobs that no thread has taken on yet;
// the calling thread only placed them.
static void SetUpBatch(Batch *b)
{
    unsigned int jobs = b->end_job - b->first_job;
    for (;;) {
        unsigned int i = b->set_up_taken.fetch_add(1);
        if (i >= jobs)
            return;
        SpanJob *job = &ring[(b->first_job + i) % RING];
        DrawSpanFinishSetUp(job);
        job->ready.store(1);
        if (waiting_for_set_up.load())
            job->ready.notify_all();
    }
}

// Draws the rows of the batch's jobs in the band, setting up the batch's
// jobs first with any other thread drawing the batch.
static void DrawTask(unsigned int k, int band)
{
    Batch *b = &batches[k % BATCHES];
    SetUpBatch(b);
    int top = band * BAND_ROWS, bottom = top + BAND_ROWS - 1;
    for (unsigned int j = b->first_job; j != b->end_job; j++) {
        SpanJob *job = &ring[j % RING];
        int last = std::min(job->y1, bottom);
        if (std::max(job->y0, top) > last)
            continue;
        WaitFor(&job->ready, &waiting_for_set_up, [&] { return job->ready.load() != 0; });
        if (b->notes_reads) {
            DrawSpanNoteReads(job, std::max(job->y0, top), last, &band_notes[band]);
            continue;
        }
        for (int y = std::max(job->y0, top); y <= last; y++)
            DrawSpanRow(job, y);
    }
    if ((int)b->done.fetch_add(1) + 1 == b->bands && waiting_caller.load())
        b->done.notify_all();
}

// Draws the taken band's tasks in order until none is left, then lets it
// go; a task handed out as it was let go is taken again at once, as the
// threads that could take it may have looked while it was held.
static void DrawBand(int band)
{
    BandTasks *t = &band_tasks[band];
    do {
        for (unsigned int drawn = t->drawn.load(); drawn != t->published.load(); drawn++) {
            DrawTask(t->batch[drawn % BATCHES], band);
            t->drawn.store(drawn + 1);
        }
        t->held.store(false);
    } while (BandWaiting(t) && !t->held.exchange(true));
}

static void Work(int worker)
{
    int band = worker;
    for (;;) {
        if (worker < active.load() && TakeBand(band + 1, &band)) {
            DrawBand(band);
            continue;
        }
        WaitFor(&published, &sleeping_workers, [&] { return worker < active.load() && TaskWaiting(); });
    }
}

// Hands out jobs first_job to end_job (excluded), which cover rows y0 to
// y1.
static void Publish(unsigned int first_job, unsigned int end_job, int y0, int y1, bool notes_reads)
{
    unsigned int k = published.load();
    Batch *b = &batches[k % BATCHES];
    b->first_job = first_job;
    b->end_job = end_job;
    b->notes_reads = notes_reads;
    b->first_band = y0 / BAND_ROWS;
    b->bands = y1 / BAND_ROWS - b->first_band + 1;
    b->set_up_taken.store(0);
    b->done.store(0);
    int end_band = b->first_band + b->bands;
    if (end_band > bands_used.load())
        bands_used.store(end_band);
    for (int band = b->first_band; band < end_band; band++) {
        BandTasks *t = &band_tasks[band];
        unsigned int tasks = t->published.load();
        t->batch[tasks % BATCHES] = k;
        t->published.store(tasks + 1);
    }
    published.store(k + 1);
    if (sleeping_workers.load())
        published.notify_all();
    busy = true;
}

// Hands out the batch being filled.
static void CloseBatch(void)
{
    if (reserved == batch_first_job)
        return;
    Publish(batch_first_job, reserved, batch_y0, batch_y1, false);
    batch_first_job = reserved;
    batch_pixels = 0;
}

// Waits until the oldest batch is drawn, drawing its tasks and later ones
// meanwhile.
static void WaitForOldest(void)
{
    Batch *b = &batches[oldest % BATCHES];
    auto drawn = [&] { return (int)b->done.load() == b->bands; };
    while (!drawn()) {
        int band;
        if (TakeBand(b->first_band, &band))
            DrawBand(band);
        else
            WaitFor(&b->done, &waiting_caller, drawn);
    }
    oldest++;
}

void HostDrawWait(void)
{
    if (!busy)
        return;
    CloseBatch();
    while (oldest != published.load())
        WaitForOldest();
    busy = false;
    mixed_layouts = false;
    queued_writes = {};
    queued_touches = {};
    queued_reads = {};
}

void HostDrawWaitForPages(const HOSTVRAMPAGES *pages, bool writing)
{
    if (busy && (HostVramPagesMeet(pages, &queued_writes) ||
                 (writing && (HostVramPagesMeet(pages, &queued_touches) || HostVramPagesMeet(pages, &queued_reads)))))
        HostDrawWait();
}

// Fetches a cache line to be written: PREFETCHW where the processor has
// it, else an ordinary fetch.
static void FetchForWriting(const char *line)
{
    static const bool writing = [] {
        unsigned int eax, ebx, ecx, edx;
        return __get_cpuid(0x80000001, &eax, &ebx, &ecx, &edx) && (ecx & bit_PRFCHW);
    }();
    if (writing)
        asm volatile("prefetchw %0" : : "m"(*line));
    else
        __builtin_prefetch(line);
}

SpanJob *DrawQueueReserve(void)
{
    // The job's slot, and the batch's once it closes, free.
    while (oldest != published.load() && (reserved - batches[oldest % BATCHES].first_job >= RING ||
                                          published.load() - oldest >= BATCHES))
        WaitForOldest();
    // The next slot's placed part, fetched for writing ahead: a worker
    // read it last, and the calling thread would stall on it.
    const char *next = (const char *)&ring[(reserved + 1) % RING];
    for (size_t line = 0; line < offsetof(SpanJob, triangle); line += 64)
        FetchForWriting(next + line);
    return &ring[reserved % RING];
}

static bool SameLayout(const HOSTVRAMLAYOUT *a, const HOSTVRAMLAYOUT *b)
{
    return memcmp(a, b, sizeof *a) == 0;
}

static void DrawAlone(SpanJob *job)
{
    DrawSpanFinishSetUp(job);
    for (int y = job->y0; y <= job->y1; y++)
        DrawSpanRow(job, y);
}

static void StartWorkers(void)
{
    if (started < threads) {
        // A child forked from here has none of the workers: the queue
        // empties before the fork, and the child starts its own, with no
        // band held by a worker that was letting it go.
        if (started == 0)
            pthread_atfork(HostDrawWait, nullptr, [] {
                started = 0;
                for (BandTasks &t : band_tasks) {
                    t.drawn.store(t.published.load());
                    t.held.store(false);
                }
            });
        for (; started < threads; started++)
            std::thread(Work, started).detach();
    }
}

// Begins a held primitive's hold. Its rows may then go to the threads like
// any other's when each page it reads through the held pages can be copied
// before any row is drawn: a first pass over its rows notes what each
// reads, on the threads unless there is one band. Copied so, each row
// reads its texels at once even on one thread. False when it must be drawn
// pixel by pixel in order on the calling thread, its hold begun afresh:
// its rows share pages, or a page is written before it is read. Every page
// it may write is one of the held pages.
static bool HoldAtOnce(SpanJob *job, const HOSTVRAMPAGES *reads)
{
    DrawHoldTexture(job->p);
    if (!job->rows_apart)
        return false;
    // Whether its reads come first depends only on where it reads and
    // draws, never on what video memory holds: the answers are kept by the
    // primitive's bytes, as a frame's effects come back alike frame after
    // frame. The pipeline counts in where to keep them: an effect draws the
    // same shape in passes of different pipelines.
    enum { ANSWERS = 4096 };
    static struct {
        Pipeline p;
        unsigned int type;
        Vertex v[3];
        bool known, reads_first;
    } answers[ANSWERS];
    unsigned int vertices = job->type == PRIM_SPRITE ? 2 : 3;
    uint32_t hash = 2166136261u ^ job->type;
    auto add = [&](const void *bytes, size_t size) {
        for (size_t i = 0; i < size; i++)
            hash = (hash ^ ((const unsigned char *)bytes)[i]) * 16777619u;
    };
    add(job->v, vertices * sizeof *job->v);
    add(job->p, sizeof *job->p);
    auto *a = &answers[hash % ANSWERS];
    if (a->known && a->type == job->type && memcmp(&a->p, job->p, sizeof a->p) == 0 &&
        memcmp(a->v, job->v, vertices * sizeof *a->v) == 0) {
        if (a->reads_first)
            HostVramHoldPages(reads);
        return a->reads_first;
    }
    HostVramHoldPages(reads);
    int first_band = job->y0 / BAND_ROWS, bands = job->y1 / BAND_ROWS - first_band + 1;
    if (Threads() == 1 || bands == 1) {
        DrawSpanFinishSetUp(job);
        for (int band = first_band; band < first_band + bands; band++)
            DrawSpanNoteReads(job, std::max(job->y0, band * BAND_ROWS),
                              std::min(job->y1, band * BAND_ROWS + BAND_ROWS - 1), &band_notes[band]);
    } else {
        StartWorkers();
        Publish(reserved, reserved + 1, job->y0, job->y1, true);
        HostDrawWait();
    }
    job->ready.store(0); // set up again where it is drawn
    bool reads_first = DrawSpanReadsBeforeWrites(&band_notes[first_band], bands);
    a->known = true;
    a->p = *job->p;
    a->type = job->type;
    memcpy(a->v, job->v, vertices * sizeof *a->v);
    a->reads_first = reads_first;
    if (!reads_first)
        DrawHoldTexture(job->p); // afresh, without the copies
    return reads_first;
}

void DrawQueuePublish(SpanJob *job, const SpanPages *pages)
{
    if (job->y0 > job->y1) // nothing to draw
        return;
    if (job->held) {
        HostDrawWait();
        // One band is drawn sooner on the calling thread than handed over.
        if (!HoldAtOnce(job, &pages->reads) || Threads() == 1 || job->y0 / BAND_ROWS == job->y1 / BAND_ROWS) {
            DrawAlone(job);
            return;
        }
    } else if (Threads() == 1) {
        DrawAlone(job);
        return;
    }
    // Through another layout the same pixel may lie in another band; once
    // the queue holds two layouts, any page in common counts.
    bool other_layout = mixed_layouts || !SameLayout(&job->p->frame, &queued_frame) ||
                        !SameLayout(&job->p->depth, &queued_depth);
    if (HostVramPagesMeet(&pages->reads, &queued_writes) || HostVramPagesMeet(&pages->writes, &queued_reads) ||
        (other_layout && (HostVramPagesMeet(&pages->touches, &queued_writes) ||
                          HostVramPagesMeet(&pages->writes, &queued_touches))) ||
        !job->rows_apart)
        HostDrawWait();
    if (!job->rows_apart) {
        DrawAlone(job);
        return;
    }
    StartWorkers();
    mixed_layouts = busy && other_layout;
    HostVramPagesJoin(&queued_writes, &pages->writes);
    HostVramPagesJoin(&queued_touches, &pages->touches);
    HostVramPagesJoin(&queued_reads, &pages->reads);
    queued_frame = job->p->frame;
    queued_depth = job->p->depth;
    busy = true;
    if (reserved == batch_first_job) {
        batch_y0 = job->y0;
        batch_y1 = job->y1;
    }
    batch_y0 = std::min(batch_y0, job->y0);
    batch_y1 = std::max(batch_y1, job->y1);
    reserved++;
    batch_pixels += (unsigned int)(job->y1 - job->y0 + 1) * (unsigned int)(job->x1 - job->x0 + 1);
    if (batch_pixels >= BATCH_PIXELS || reserved - batch_first_job >= BATCH_JOBS)
        CloseBatch();
}

void HostDrawSetThreads(int n)
{
    HostDrawWait();
    threads = n < 1 ? 1 : n < MAX_THREADS ? n : MAX_THREADS;
    active.store(threads);
}
