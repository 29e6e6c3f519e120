// The streaming bound of the per-vertex benchmarks: one pass over the same arrays as the measured
// work that reads every input byte and writes every output byte once, the inputs' bits folded with
// xor, so the work's time reads as a ratio to what moving its data costs.
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <map>

inline uint32_t bitsOf(float f)
{
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}
inline float floatOf(uint32_t u)
{
    float f;
    std::memcpy(&f, &u, 4);
    return f;
}

// Nanoseconds per vertex of the bound, by vertex count, for the work's ratio: the pass on the calling
// thread, and the same pass split over the worker pool (every core).
inline std::map<int, double> boundNsPerVertex;
inline std::map<int, double> allCoreBoundNsPerVertex;

// Times pass in the benchmark's loop, after one call that brings the arrays in, and keeps the bound.
template <typename Pass>
void measureStreamingBound(benchmark::State& state, int vertexCount, Pass pass,
                           std::map<int, double>& bounds = boundNsPerVertex)
{
    pass();
    double seconds = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        pass();
        benchmark::ClobberMemory();
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    const double nsPerVertex = seconds * 1e9 / double(state.iterations()) / vertexCount;
    bounds[vertexCount] = nsPerVertex;
    state.counters["ns_per_vertex"] = nsPerVertex;
}

// The work's "bound_ratio" and "allcore_bound_ratio" counters, for the bounds of its size measured
// before it.
inline void reportBoundRatio(benchmark::State& state, int vertexCount, double nsPerVertex)
{
    auto bound = boundNsPerVertex.find(vertexCount);
    if (bound != boundNsPerVertex.end() && bound->second > 0) state.counters["bound_ratio"] = nsPerVertex / bound->second;
    auto allCore = allCoreBoundNsPerVertex.find(vertexCount);
    if (allCore != allCoreBoundNsPerVertex.end() && allCore->second > 0)
        state.counters["allcore_bound_ratio"] = nsPerVertex / allCore->second;
}
