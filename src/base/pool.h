// Worker pool: one process-wide set of threads that runs one range of work at a time, the calling
// thread taking part. The range [0, count) is cut into chunks of chunkSize indices (the last one
// shorter); a chunk's bounds depend on count and chunkSize only, never on the number of threads or
// on which thread takes it, so work that writes per index or per chunk gives the same bits with any
// number of workers. Which thread runs a chunk, and in which order chunks run, is not fixed.
//
// Size: KESTRANE_THREADS=N threads in all, the calling one included (N - 1 workers are started);
// without it the hardware's thread count. N = 1 runs everything on the calling thread and starts no
// thread. A value that is not a whole number from 1 to maxPoolThreads is logged and the default used.
//
// The pool starts on its first use, so the viewer, the tools, the tests and the benchmarks share it
// without a start-up call of their own, and a program that never runs parallel work starts no
// thread. The first call pays for the threads (the first frame, the one that also grows the frame's
// scratch); after it no call allocates or creates a thread.
//
// One range runs at a time. A parallelFor made from inside a chunk's body, or from a second thread
// while a range is running, runs its chunks in order on the thread that made it: the same chunks,
// so the same result, only without help.
#pragma once

#include <type_traits>

constexpr int maxPoolThreads = 256;

// Threads that take part in a parallelFor, the calling one included. Starts the pool.
int workerPoolSize();

// How many chunks parallelFor cuts [0, count) into: per-chunk results need this many slots, and the
// chunk of a body call is begin / chunkSize.
inline int chunkCountOf(int count, int chunkSize)
{
    if (count <= 0) return 0;
    if (chunkSize < 1) chunkSize = 1;
    return int((long long)count / chunkSize + ((long long)count % chunkSize != 0));
}

// Runs body(begin, end) once for each chunk [begin, end) of [0, count), on the pool's threads, and
// returns when every chunk is done. chunkSize below 1 counts as 1. The body must not throw.
template <typename Body>
void parallelFor(int count, int chunkSize, Body&& body);

// Joins the workers and returns the pool to its start: the next use starts it again, reading
// KESTRANE_THREADS anew. Not to be called while a parallelFor runs.
void resetWorkerPool();

// [SECTION] Implementation

using ChunkRunner = void (*)(void* body, int begin, int end);
void runChunks(int count, int chunkSize, ChunkRunner run, void* body);

// The body goes through a plain function pointer and its address, so no call wraps it in anything
// that could allocate.
template <typename Body>
void parallelFor(int count, int chunkSize, Body&& body)
{
    using BodyType = std::remove_reference_t<Body>;
    runChunks(count, chunkSize,
              [](void* b, int begin, int end) { (*static_cast<BodyType*>(b))(begin, end); },
              const_cast<void*>(static_cast<const void*>(&body)));
}
