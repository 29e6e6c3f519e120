// The worker pool's cost per call and its scaling, at 1, 2, 4, 8 and 15 threads (KESTRANE_THREADS,
// set here before each run):
//   Empty      16 chunks with nothing in them: what one parallelFor costs on its own, with the
//              workers spinning (ranges one after the other) and asleep (EmptyAfterSleep).
//   Small      a 16k-float streaming body (c = a * k + b) in 16 chunks: a short stage of a frame.
//   Stream1M   the same body over 1M floats (12 MB moved) in 64 chunks, with its speed-up over the
//              one-thread run of the same binary, and PlainLoop1M, the loop without the pool.
// Every run fails if its timed loop allocates.
//
//   build/bin/bench_pool
//   build/bin/bench_pool --benchmark_filter=Stream1M

#include "base/pool.h"
#include "counting_allocator.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

// [SECTION] Helpers

static void usePoolOf(int threads)
{
    setenv("KESTRANE_THREADS", std::to_string(threads).c_str(), 1);
    resetWorkerPool();
    workerPoolSize();   // starts it outside the timed loop
}

struct Streams {
    std::vector<float> a, b, c;
    explicit Streams(int n) : a(n, 1.5f), b(n, 0.25f), c(n) {}
};

static inline void streamRange(Streams& s, int begin, int end)
{
    const float* a = s.a.data();
    const float* b = s.b.data();
    float* c = s.c.data();
    for (int i = begin; i < end; i++) c[i] = a[i] * 1.0001f + b[i];
}

// Time per call of the one-thread run, for the others' speed-up.
static double oneThreadSeconds = 0;

// Runs call in the benchmark's loop after one call that brings the arrays in; returns the seconds
// per call, for the speed-up (the library's own times are known only after the run).
template <typename Call>
static double timeCalls(benchmark::State& state, Call call)
{
    call();
    const uint64_t allocationsBefore = allocationCount;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        call();
        benchmark::ClobberMemory();
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (allocationCount != allocationsBefore) state.SkipWithError("a call allocated");
    return seconds / double(state.iterations());
}

// [SECTION] Benchmarks

static void BM_Empty(benchmark::State& state)
{
    usePoolOf(int(state.range(0)));
    timeCalls(state, [] { parallelFor(16, 1, [](int, int) {}); });
}

// The first range of a frame finds the workers asleep (the spin ends long before the next frame).
static void BM_EmptyAfterSleep(benchmark::State& state)
{
    usePoolOf(int(state.range(0)));
    const uint64_t allocationsBefore = allocationCount;
    for (auto _ : state) {
        state.PauseTiming();
        std::this_thread::sleep_for(std::chrono::microseconds(200));   // past the spin
        state.ResumeTiming();
        parallelFor(16, 1, [](int, int) {});
    }
    if (allocationCount != allocationsBefore) state.SkipWithError("a call allocated");
}

static void BM_Small(benchmark::State& state)
{
    usePoolOf(int(state.range(0)));
    Streams s(16384);
    timeCalls(state, [&] { parallelFor(16384, 1024, [&](int begin, int end) { streamRange(s, begin, end); }); });
}

static void BM_Stream1M(benchmark::State& state)
{
    const int threads = int(state.range(0));
    usePoolOf(threads);
    const int n = 1 << 20;
    Streams s(n);
    const double perCall =
        timeCalls(state, [&] { parallelFor(n, 16384, [&](int begin, int end) { streamRange(s, begin, end); }); });
    if (threads == 1) oneThreadSeconds = perCall;
    if (oneThreadSeconds > 0) state.counters["speedup"] = oneThreadSeconds / perCall;
    state.SetBytesProcessed(state.iterations() * int64_t(n) * 12);
}

static void BM_PlainLoop1M(benchmark::State& state)
{
    const int n = 1 << 20;
    Streams s(n);
    timeCalls(state, [&] { streamRange(s, 0, n); });
    state.SetBytesProcessed(state.iterations() * int64_t(n) * 12);
}

static const std::vector<int64_t> threadCounts = {1, 2, 4, 8, 15};

BENCHMARK(BM_Empty)->ArgsProduct({threadCounts})->UseRealTime()->Unit(benchmark::kNanosecond);
BENCHMARK(BM_EmptyAfterSleep)->ArgsProduct({threadCounts})->Iterations(500)->UseRealTime()->Unit(benchmark::kNanosecond);
BENCHMARK(BM_Small)->ArgsProduct({threadCounts})->UseRealTime()->Unit(benchmark::kNanosecond);
BENCHMARK(BM_PlainLoop1M)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Stream1M)->ArgsProduct({threadCounts})->UseRealTime()->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
