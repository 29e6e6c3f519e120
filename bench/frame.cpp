// One frame's processor work for a skinned, bump-mapped model: animate (sampling and the
// bone pass) plus updateGeometry (skinning, face frames, smoothed normals and, because the
// mesh has a height map and the tangent frames are asked for, the tangent stage).
//
// Models are generated here: a grid of N vertices with 4 weights each over a tree of 60 bones, each
// bone driven by six keyed channels. For each N the benchmark also measures a streaming bound, one
// pass over the same arrays that reads every input byte of the frame and writes every output byte
// once with no arithmetic worth the name (inputs are folded pairwise with xor into the outputs).
// The frame reports nanoseconds per vertex and its ratios to that bound on one thread and to the
// same pass split over the worker pool (BM_StreamingBoundAllCores, KESTRANE_THREADS threads): the
// lean all-core bound of a frame that runs on every core.
//
// The frame must allocate nothing once its first call has grown whatever scratch it keeps: a
// counting global operator new checks it, and the run fails if the count moves in the timed loop.
//
//   build/bin/bench_frame                       all sizes
//   build/bin/bench_frame --benchmark_filter=1000000   one size
//   build/bin/bench_frame --benchmark_filter=Animate   the sampling alone

#include "anim/animate.h"
#include "base/invsqrt.h"
#include "base/pool.h"
#include "base/state.h"
#include "model/model.h"
#include "counting_allocator.h"
#include "streaming_bound.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <new>

// [SECTION] Generated model

static const int boneCount = 60;
static const int weightsPerVertex = 4;
static const int keyCount = 30;

// A grid of columns x rows vertices in the z = 0 plane, two triangles per cell, every vertex
// weighted to four bones of the region it lies in. No seams and no mirrored islands, so each
// triangle's tangent frame goes to its own three corners.
static std::unique_ptr<Model> makeModel(int vertexCount)
{
    int columns = vertexCount >= 100000 ? 1000 : 100;
    int rows = vertexCount / columns;
    auto model = std::make_unique<Model>();
    Model& m = *model;

    m.bones.resize(boneCount);
    for (int b = 0; b < boneCount; b++) {
        Bone& bone = m.bones[b];
        bone.name = "bone" + std::to_string(b);
        if (b > 0) {
            bone.parent = (b - 1) / 3;
            bone.parentName = m.bones[bone.parent].name;
        }
        bone.bindPosition[0] = float(b % 8) * columns / 8.0f;
        bone.bindPosition[1] = float(b / 8) * rows / 8.0f;
        bone.bindRotation[0] = bone.bindRotation[4] = bone.bindRotation[8] = 1;
    }
    m.boneCount = boneCount;

    allocateMeshArrays(m, 1);
    m.meshes[0].vertexCount = columns * rows;
    m.meshes[0].totalVertexCount = m.meshes[0].vertexCount;
    m.meshes[0].cloneCount = 0;
    m.meshes[0].weightCount = columns * rows * weightsPerVertex;
    m.meshes[0].meshPresent = 1;
    m.meshes[0].normalsDone = 0;
    m.meshes[0].hasHeightMap = 1;
    m.meshes[0].hasLocalMap = 0;
    m.meshes[0].hasDiffuse = 1;
    m.meshes[0].hasSpecular = 0;

    std::vector<Vertex>& vertices = m.meshes[0].vertices;
    std::vector<Weight>& weights = m.meshes[0].weights;
    resizeVertices(m.meshes[0], size_t(columns) * rows);
    weights.resize(vertices.size() * weightsPerVertex);
    static const float biases[weightsPerVertex] = {0.4f, 0.3f, 0.2f, 0.1f};
    for (int y = 0; y < rows; y++)
        for (int x = 0; x < columns; x++) {
            int i = y * columns + x;
            Vertex& vertex = vertices[i];
            vertex.u = float(x) / columns;
            vertex.v = 1.0f - float(y) / rows;
            vertex.firstWeight = i * weightsPerVertex;
            vertex.weightCount = weightsPerVertex;
            float p[3] = {float(x), float(y), std::sin(x * 0.1f) * std::cos(y * 0.1f) * 4};
            int region = (y * 8 / rows) * 8 + (x * 8 / columns) % 8;
            for (int k = 0; k < weightsPerVertex; k++) {
                Weight& w = weights[vertex.firstWeight + k];
                w.bone = (region + k * 7) % boneCount;
                w.bias = biases[k];
                const float* at = m.bones[w.bone].bindPosition;
                for (int c = 0; c < 3; c++)
                    w.offset[c] = p[c] - at[c];
            }
        }

    std::vector<Triangle>& triangles = m.meshes[0].triangles;
    std::vector<int32_t>& textureCorners = m.meshes[0].textureCorners;
    triangles.reserve(size_t(columns - 1) * (rows - 1) * 2);
    m.meshes[0].tangentTargetOffsets = {0};
    auto addTriangle = [&](int a, int b, int c) {
        Triangle t;
        t.corners[0] = a, t.corners[1] = b, t.corners[2] = c;
        t.handedness = 1;
        triangles.push_back(t);
        m.meshes[0].tangentTargets.insert(m.meshes[0].tangentTargets.end(), {a, b, c});
        m.meshes[0].tangentTargetOffsets.push_back(int32_t(m.meshes[0].tangentTargets.size()));
        textureCorners.insert(textureCorners.end(), {a, b, c});
    };
    for (int y = 0; y + 1 < rows; y++)
        for (int x = 0; x + 1 < columns; x++) {
            int i = y * columns + x;
            addTriangle(i, i + 1, i + columns);
            addTriangle(i + 1, i + columns + 1, i + columns);
        }
    m.meshes[0].triangleCount = int32_t(triangles.size());

    // Six channels per bone, a second of 30 keys each.
    Animation* animation = new Animation;
    animation->startTime = 0;
    animation->endTime = 1;
    static const char* attributes[6] = {"x", "y", "z", "pitch", "yaw", "roll"};
    for (int b = 0; b < boneCount; b++) {
        Bone& bone = m.bones[b];
        float* targets[6] = {&bone.localTranslation[0], &bone.localTranslation[1], &bone.localTranslation[2],
                             &bone.pitch, &bone.yaw, &bone.roll};
        for (int a = 0; a < 6; a++) {
            Channel channel;
            channel.joint = bone.name;
            channel.attribute = attributes[a];
            channel.bone = &bone;
            channel.target = targets[a];
            channel.startTime = 0;
            channel.endTime = 1;
            channel.frameRate = keyCount;
            channel.rangeFirst = 0;
            channel.rangeLast = keyCount - 1;
            channel.keyCount = keyCount;
            for (int k = 0; k < keyCount; k++)
                channel.keys.push_back(a < 3 ? float(b % 5) + std::sin(k * 0.2f + a)
                                             : 30 * std::sin(k * 0.21f + b + a));
            animation->channels.push_back(std::move(channel));
        }
    }
    animation->channelCount = int32_t(animation->channels.size());
    m.animation = animation;
    return model;
}

static Model& modelOfSize(int vertexCount)
{
    static std::map<int, std::unique_ptr<Model>> models;
    std::unique_ptr<Model>& model = models[vertexCount];
    if (!model)
        model = makeModel(vertexCount);
    return *model;
}

static void enableTangentStage()
{
    buildInvSqrtTable();
    skinOptions.tangentFrames = true;
}

// [SECTION] Streaming bound

// Frame inputs: per vertex u, v, firstWeight, weightCount and its four weights (bone, bias, offset);
// per triangle its corners, texture corners and tangent targets. Outputs: per vertex position,
// normal, tangent, bitangent; per triangle normal, tangent, bitangent.
static void streamVertices(Mesh& mesh, size_t begin, size_t end)
{
    const Weight* weights = mesh.weights.data();
    for (size_t i = begin; i < end; i++) {
        const Vertex& vertex = mesh.vertices[i];
        uint32_t in[24];
        std::memcpy(in, weights + vertex.firstWeight, 4 * sizeof(Weight));
        in[20] = bitsOf(vertex.u), in[21] = bitsOf(vertex.v);
        in[22] = uint32_t(vertex.firstWeight), in[23] = uint32_t(vertex.weightCount);
        float* out[4] = {&mesh.positions[3 * i], &mesh.normals[3 * i], &mesh.tangents[3 * i], &mesh.bitangents[3 * i]};
        for (int j = 0; j < 12; j++)
            out[j / 3][j % 3] = floatOf(in[j] ^ in[j + 12]);
    }
}

static void streamTriangles(Mesh& mesh, size_t begin, size_t end)
{
    const int32_t* textureCorners = mesh.textureCorners.data();
    for (size_t t = begin; t < end; t++) {
        Triangle& triangle = mesh.triangles[t];
        const int32_t* targets = &mesh.tangentTargets[size_t(mesh.tangentTargetOffsets[t])];
        for (int c = 0; c < 3; c++) {
            triangle.normal[c] = floatOf(uint32_t(triangle.corners[c]));
            triangle.tangent[c] = floatOf(uint32_t(textureCorners[t * 3 + c]));
            triangle.bitangent[c] = floatOf(uint32_t(targets[c]));
        }
    }
}

static void streamOnce(Model& m)
{
    streamVertices(m.meshes[0], 0, m.meshes[0].vertices.size());
    streamTriangles(m.meshes[0], 0, m.meshes[0].triangles.size());
}

// The same pass split over the worker pool, as the frame is.
static void streamOnAllCores(Model& m)
{
    Mesh& mesh = m.meshes[0];
    parallelFor(int(mesh.vertices.size()), 4096, [&](int begin, int end) { streamVertices(mesh, size_t(begin), size_t(end)); });
    parallelFor(int(mesh.triangles.size()), 8192, [&](int begin, int end) { streamTriangles(mesh, size_t(begin), size_t(end)); });
}

static void BM_StreamingBound(benchmark::State& state)
{
    int vertexCount = int(state.range(0));
    Model& model = modelOfSize(vertexCount);
    measureStreamingBound(state, vertexCount, [&] { streamOnce(model); });
}

static void BM_StreamingBoundAllCores(benchmark::State& state)
{
    int vertexCount = int(state.range(0));
    Model& model = modelOfSize(vertexCount);
    measureStreamingBound(state, vertexCount, [&] { streamOnAllCores(model); }, allCoreBoundNsPerVertex);
    state.counters["threads"] = workerPoolSize();
}

// [SECTION] Frame

static void BM_Frame(benchmark::State& state)
{
    int vertexCount = int(state.range(0));
    enableTangentStage();
    Model& model = modelOfSize(vertexCount);
    double time = 0.01;
    // The first frame may grow scratch arrays; the ones after it must not allocate.
    animate(model, time);
    updateGeometry(model);
    uint64_t allocationsBefore = allocationCount;
    double seconds = 0;
    for (auto _ : state) {
        time += 1.0 / 60;
        auto start = std::chrono::steady_clock::now();
        animate(model, time);
        updateGeometry(model);
        benchmark::ClobberMemory();
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    uint64_t allocations = allocationCount - allocationsBefore;
    double nsPerVertex = seconds * 1e9 / double(state.iterations()) / vertexCount;
    state.counters["ns_per_vertex"] = nsPerVertex;
    state.counters["allocations"] = double(allocations);
    reportBoundRatio(state, vertexCount, nsPerVertex);
    if (allocations != 0)
        state.SkipWithError("the frame allocated after its first call");
}

// The sampling and bone pass alone (60 bones, 360 channels): the part of the frame that does not
// grow with the vertex count.
static void BM_Animate(benchmark::State& state)
{
    Model& model = modelOfSize(10000);
    double time = 0.01;
    animate(model, time);
    uint64_t allocationsBefore = allocationCount;
    for (auto _ : state) {
        time += 1.0 / 60;
        animate(model, time);
        benchmark::ClobberMemory();
    }
    uint64_t allocations = allocationCount - allocationsBefore;  // before the counters allocate
    state.counters["allocations"] = double(allocations);
    if (allocations != 0)
        state.SkipWithError("animate allocated after its first call");
}
BENCHMARK(BM_Animate)->Unit(benchmark::kMicrosecond);

// The bound of each size runs right before the frame of that size, so the ratio compares runs made
// under the same conditions.
BENCHMARK(BM_StreamingBound)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StreamingBoundAllCores)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Frame)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StreamingBound)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StreamingBoundAllCores)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Frame)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StreamingBound)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StreamingBoundAllCores)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Frame)->Arg(1000000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
