// Worker pool: the process-wide record, its start and reset, and the chunk hand-out.
//
// A range is published as a job (its body, count and chunk size) and one claim word that holds the
// job's generation in its high half and the next unclaimed chunk in its low half. A thread takes a
// chunk by compare-and-swap on the claim word, so a thread still holding an older generation can
// never take a chunk of a newer job: its swap fails when the generation does not match. The job's
// fields are atomics for the same reason: a late thread may read them while the next job is being
// written, and throws what it read away when its swap fails.
//
// Workers spin for a short while after each job, because the frame's stages come one after the
// other and waking a sleeping thread costs more than a stage's chunk; then they sleep on the
// published generation (a futex wait, no mutex to fight over when all wake at once) until the next
// job, so a viewer waiting for its next frame holds no core.
#include "base/pool.h"

#include "base/log.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
static inline void spinPause() { _mm_pause(); }
#else
static inline void spinPause() {}
#endif

// [SECTION] State

// Fields are grouped by who writes them and how often, one cache line per group, so that the
// workers' waiting, the chunk claims and the job's writes do not contend for one line.
struct WorkerPool {
    // Written at start and reset only.
    std::atomic<bool> started{false};          // threads running and size known
    std::atomic<bool> stopping{false};         // reset asks the workers to return
    int size = 0;                              // threads taking part, the caller included
    std::vector<std::thread> workers;          // size - 1 of them
    pid_t owner = 0;                           // process that started them; a forked child has none
    std::mutex startMutex;                     // start and reset, one at a time

    // Written by the publisher, once per range.
    alignas(64) std::atomic<bool> busy{false}; // a range is running; another one runs inline
    uint32_t generation = 0;                   // of the last job published; written under busy
    std::atomic<ChunkRunner> run{nullptr};     // the job: the body, its runner and the range
    std::atomic<void*> body{nullptr};
    std::atomic<int> count{0};
    std::atomic<int> chunkSize{1};
    std::atomic<int> chunkCount{0};

    // Written by every thread, once per chunk.
    alignas(64) std::atomic<uint64_t> claim{0};   // generation << 32 | next unclaimed chunk
    alignas(64) std::atomic<int> chunksDone{0};   // of the current job

    // Written by the publisher after the claim word, read by the waiting workers: they spin and
    // sleep on a line of its own, not on the claim word that the others are taking chunks from.
    alignas(64) std::atomic<uint32_t> published{0};   // generation of the last job

    // A program that ends with the pool running joins its workers here, before the record they
    // read is destroyed under them.
    ~WorkerPool();
};

static WorkerPool pool;

// How long a worker keeps looking for the next job before it sleeps.
static constexpr auto workerSpin = std::chrono::microseconds(50);

// [SECTION] Chunks

static inline uint32_t generationOf(uint64_t claim) { return uint32_t(claim >> 32); }

static inline void runOneChunk(ChunkRunner run, void* body, int count, int chunkSize, int chunk)
{
    const long long begin = (long long)chunk * chunkSize;
    const long long end = std::min<long long>(begin + chunkSize, count);
    run(body, int(begin), int(end));
}

// Takes chunks of job generation until none is left, or until a newer job has replaced it.
static void takeChunks(uint32_t generation)
{
    const ChunkRunner run = pool.run.load(std::memory_order_relaxed);
    void* const body = pool.body.load(std::memory_order_relaxed);
    const int count = pool.count.load(std::memory_order_relaxed);
    const int chunkSize = pool.chunkSize.load(std::memory_order_relaxed);
    const int chunkCount = pool.chunkCount.load(std::memory_order_relaxed);
    uint64_t claim = pool.claim.load(std::memory_order_acquire);
    while (generationOf(claim) == generation && int(uint32_t(claim)) < chunkCount) {
        if (!pool.claim.compare_exchange_weak(claim, claim + 1, std::memory_order_acq_rel,
                                              std::memory_order_acquire))
            continue;
        runOneChunk(run, body, count, chunkSize, int(uint32_t(claim)));
        pool.chunksDone.fetch_add(1, std::memory_order_release);
        claim = pool.claim.load(std::memory_order_acquire);
    }
}

static void workerLoop()
{
    uint32_t seen = 0;
    for (;;) {
        const auto spinEnd = std::chrono::steady_clock::now() + workerSpin;
        uint32_t next = pool.published.load(std::memory_order_acquire);
        for (int spins = 0; next == seen && !pool.stopping.load(std::memory_order_relaxed); spins++) {
            if ((spins & 63) == 63 && std::chrono::steady_clock::now() > spinEnd) break;
            spinPause();
            next = pool.published.load(std::memory_order_acquire);
        }
        if (next == seen && !pool.stopping.load()) {
            pool.published.wait(seen, std::memory_order_acquire);
            next = pool.published.load(std::memory_order_acquire);
        }
        if (pool.stopping.load()) return;
        seen = next;
        takeChunks(seen);
    }
}

// [SECTION] Start and reset

// KESTRANE_THREADS, or the hardware's count when it is unset, empty or not a count we can run.
static int configuredSize()
{
    const int hardware = std::clamp(int(std::thread::hardware_concurrency()), 1, maxPoolThreads);
    const char* text = std::getenv("KESTRANE_THREADS");
    if (!text || !*text) return hardware;
    // Plain decimal only: "010" is ten threads here, not the eight that a C "%i" would read.
    int value = 0;
    const char* end = text + std::strlen(text);
    const auto read = std::from_chars(text, end, value);
    if (read.ec == std::errc() && read.ptr == end && value >= 1 && value <= maxPoolThreads) return value;
    char line[160];
    std::snprintf(line, sizeof line, "KESTRANE_THREADS: \"%.40s\" is not a thread count from 1 to %i; using %i\n",
                  text, maxPoolThreads, hardware);
    logText(line);
    return hardware;
}

static void startWorkerPool()
{
    std::lock_guard<std::mutex> lock(pool.startMutex);
    if (pool.started.load(std::memory_order_relaxed)) return;
    const int size = configuredSize();
    pool.workers.reserve(size - 1);
    for (int i = 1; i < size; i++) {
        try {
            pool.workers.emplace_back(workerLoop);
        } catch (const std::system_error&) {
            char line[120];
            std::snprintf(line, sizeof line, "worker pool: the system gave %i of %i threads; running with those\n",
                          i, size);
            logText(line);
            break;
        }
    }
    pool.size = int(pool.workers.size()) + 1;
    pool.owner = getpid();
    pool.started.store(true, std::memory_order_release);
}

int workerPoolSize()
{
    if (!pool.started.load(std::memory_order_acquire)) startWorkerPool();
    return pool.size;
}

void resetWorkerPool()
{
    std::lock_guard<std::mutex> lock(pool.startMutex);
    if (!pool.started.load(std::memory_order_relaxed)) return;
    if (getpid() == pool.owner) {
        pool.stopping.store(true);
        pool.published.fetch_add(1);   // a changed value ends the sleepers' wait
        pool.published.notify_all();
        for (std::thread& worker : pool.workers) worker.join();
    } else {
        // A forked child holds handles of its parent's workers, which do not run here: nothing to
        // wait for. Its ranges ran on the calling thread alone, which takes every chunk left.
        for (std::thread& worker : pool.workers) worker.detach();
    }
    pool.workers.clear();
    pool.workers.shrink_to_fit();
    pool.size = 0;
    pool.owner = 0;
    pool.generation = 0;
    pool.claim.store(0);
    pool.published.store(0);
    pool.run.store(nullptr);
    pool.body.store(nullptr);
    pool.count.store(0);
    pool.chunkSize.store(1);
    pool.chunkCount.store(0);
    pool.chunksDone.store(0);
    pool.stopping.store(false);
    pool.started.store(false, std::memory_order_release);
}

WorkerPool::~WorkerPool() { resetWorkerPool(); }

// [SECTION] Ranges

void runChunks(int count, int chunkSize, ChunkRunner run, void* body)
{
    if (chunkSize < 1) chunkSize = 1;
    const int chunkCount = chunkCountOf(count, chunkSize);
    if (chunkCount == 0) return;
    const int size = workerPoolSize();
    // One chunk, one thread, or the pool busy with a range around this one (a body's own range) or
    // beside it (another thread's): the same chunks, in order, here.
    if (chunkCount == 1 || size == 1 || pool.busy.exchange(true, std::memory_order_acquire)) {
        for (int chunk = 0; chunk < chunkCount; chunk++) runOneChunk(run, body, count, chunkSize, chunk);
        return;
    }

    pool.run.store(run, std::memory_order_relaxed);
    pool.body.store(body, std::memory_order_relaxed);
    pool.count.store(count, std::memory_order_relaxed);
    pool.chunkSize.store(chunkSize, std::memory_order_relaxed);
    pool.chunkCount.store(chunkCount, std::memory_order_relaxed);
    pool.chunksDone.store(0, std::memory_order_relaxed);
    // Generation 0 is the start's, which the workers have seen already.
    pool.generation = pool.generation + 1 == 0 ? 1 : pool.generation + 1;
    pool.claim.store(uint64_t(pool.generation) << 32, std::memory_order_release);
    // Publishes the job's fields and the claim word. A seq_cst store, so that the notify's look at
    // the waiter count cannot come before it: a worker either sees the new value before it sleeps
    // or is counted and woken.
    pool.published.store(pool.generation);
    pool.published.notify_all();

    takeChunks(pool.generation);
    // The chunks still running are the workers' last ones; wait for them here.
    for (int spins = 0; pool.chunksDone.load(std::memory_order_acquire) < chunkCount; spins++) {
        if ((spins & 1023) == 1023) std::this_thread::yield();
        else spinPause();
    }
    pool.busy.store(false, std::memory_order_release);
}
