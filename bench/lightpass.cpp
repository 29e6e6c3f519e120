// The per-light processor work of the light passes and shadow volumes for one bumped mesh and one
// light: tangent-space light and half-angle vectors (with the scratch preparation), the facing
// lists of the unshadowed specular pass, and the facing and silhouette tests of the volumes.
//
// The mesh is generated here: a rippled grid of N vertices, two triangles per cell, edges from the
// geometry analyzer. For each N a streaming bound is measured first: one pass over the same arrays
// that reads every input byte of the work and writes every output byte once, with no arithmetic
// worth the name, on the calling thread and split over the worker pool. Each benchmark reports
// nanoseconds per vertex and its ratios to both bounds.
//
// Nothing may allocate once the first call has grown the scratch arrays: a counting global
// operator new sees every container allocation, and the scratch arrays (which the passes take
// from calloc) must keep their capacity and address. The run fails if either moves in the timed
// loop.
//
// BM_Volumes draws the mesh's shadow volume into the stencil buffer on the headless context (640 x
// 480, the mesh in view, the light above it) after the facing and silhouette tests, until the GL
// has finished, in one two-sided pass (stencil_passes:1) or in the two passes of a driver without
// two-sided stencil (stencil_passes:2); nothing may allocate there either.
//
//   build/bin/bench_lightpass
//   build/bin/bench_lightpass --benchmark_filter=100000
//   build/bin/bench_lightpass --benchmark_filter=Volumes

#include "app/shell.h"
#include "base/maths.h"
#include "base/pool.h"
#include "base/state.h"
#include "model/analyze.h"
#include "model/model.h"
#include "platform/headless.h"
#include "render/glcaps.h"
#include "render/lightpass.h"
#include "render/passes.h"
#include "counting_allocator.h"
#include "streaming_bound.h"

#include <GL/gl.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <new>

// [SECTION] Generated mesh

static std::unique_ptr<Model> makeModel(int vertexCount)
{
    const int columns = int(std::sqrt(double(vertexCount)));
    const int rows = vertexCount / columns;
    auto model = std::make_unique<Model>();
    Model& m = *model;
    allocateMeshArrays(m, 1);
    m.meshes[0].vertexCount = columns * rows;
    m.meshes[0].totalVertexCount = m.meshes[0].vertexCount;
    m.meshes[0].cloneCount = 0;
    m.meshes[0].meshPresent = 1;
    m.meshes[0].hasHeightMap = 1;
    m.meshes[0].hasLocalMap = 0;
    m.meshes[0].hasDiffuse = 1;
    m.meshes[0].hasSpecular = 1;
    m.meshes[0].diffuseImage.bitsPerPixel = 24;
    lightPassOptions.specular = true;
    m.meshes[0].edgeCount = 0;

    std::vector<Vertex>& vertices = m.meshes[0].vertices;
    Mesh& mesh = m.meshes[0];
    resizeVertices(mesh, size_t(columns) * rows);
    auto height = [](float x, float y) { return std::sin(x * 0.3f) * std::cos(y * 0.3f) * 3; };
    for (int y = 0; y < rows; y++)
        for (int x = 0; x < columns; x++) {
            const size_t i = size_t(y) * columns + x;
            Vertex& v = vertices[i];
            v.u = float(x) / columns;
            v.v = float(y) / rows;
            float dx = (height(x + 0.5f, float(y)) - height(x - 0.5f, float(y)));
            float dy = (height(float(x), y + 0.5f) - height(float(x), y - 0.5f));
            float n[3] = {-dx, -dy, 1};
            float s = fastInvSqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
            const float p[3] = {float(x), float(y), height(float(x), float(y))};
            const float t[3] = {1, 0, dx};
            const float b[3] = {0, 1, dy};
            for (int c = 0; c < 3; c++) {
                mesh.positions[3 * i + c] = p[c];
                mesh.normals[3 * i + c] = n[c] * s;
                mesh.tangents[3 * i + c] = t[c];
                mesh.bitangents[3 * i + c] = b[c];
            }
        }

    std::vector<Triangle>& triangles = m.meshes[0].triangles;
    std::vector<int32_t>& corners = m.meshes[0].textureCorners;
    auto addTriangle = [&](int a, int b, int c) {
        Triangle t;
        t.corners[0] = a, t.corners[1] = b, t.corners[2] = c;
        const float* p0 = &mesh.positions[3 * size_t(a)];
        const float* p1 = &mesh.positions[3 * size_t(b)];
        const float* p2 = &mesh.positions[3 * size_t(c)];
        float e1[3] = {p1[0] - p0[0], p1[1] - p0[1], p1[2] - p0[2]};
        float e2[3] = {p2[0] - p0[0], p2[1] - p0[1], p2[2] - p0[2]};
        cross(e1, e2, t.normal);
        triangles.push_back(std::move(t));
        corners.insert(corners.end(), {a, b, c});
    };
    for (int y = 0; y + 1 < rows; y++)
        for (int x = 0; x + 1 < columns; x++) {
            int i = y * columns + x;
            addTriangle(i, i + 1, i + columns);
            addTriangle(i + 1, i + columns + 1, i + columns);
        }
    m.meshes[0].triangleCount = int32_t(triangles.size());
    buildEdgeLists(m);
    return model;
}

static Model& modelOfSize(int vertexCount)
{
    static std::map<int, std::unique_ptr<Model>> models;
    std::unique_ptr<Model>& model = models[vertexCount];
    if (!model) model = makeModel(vertexCount);
    return *model;
}

// A light above the middle of the ripples, low enough that facing changes across the mesh, and a
// viewer further out.
static const float lightPosition[3] = {40, 60, 6};
static const float* const lightPositions[1] = {lightPosition};
static const float viewerPosition[3] = {-50, -80, 120};

static void enablePerPixelPaths()
{
    buildInvSqrtTable();
    glCaps.textureEnvDot3 = glCaps.cubeMap = glCaps.multitexture = true;
    glCaps.combine4OrCrossbar = true;
    glCaps.maxTextureUnits = 4;
}

// [SECTION] Streaming bound

// Inputs: per vertex position, normal, tangent, bitangent; per triangle its corners, texture
// corners and normal; per edge its vertices and triangles. Outputs: tslight and halight per vertex,
// facing indices and the facing flag per triangle, the silhouette flag per edge.
static void streamVertices(const Mesh& mesh, float* tslight, float* halight, size_t begin, size_t end)
{
    for (size_t i = begin; i < end; i++) {
        for (int c = 0; c < 3; c++) {
            tslight[i * 3 + c] = floatOf(bitsOf(mesh.positions[i * 3 + c]) ^ bitsOf(mesh.normals[i * 3 + c]));
            halight[i * 3 + c] = floatOf(bitsOf(mesh.tangents[i * 3 + c]) ^ bitsOf(mesh.bitangents[i * 3 + c]));
        }
    }
}

static void streamTriangles(const Mesh& mesh, uint32_t* indices, uint8_t* facesLight, size_t begin, size_t end)
{
    const int32_t* corners = mesh.textureCorners.data();
    for (size_t t = begin; t < end; t++) {
        const Triangle& triangle = mesh.triangles[t];
        for (int c = 0; c < 3; c++)
            indices[t * 3 + c] = uint32_t(corners[t * 3 + c]) ^ uint32_t(triangle.corners[c]) ^ bitsOf(triangle.normal[c]);
        facesLight[t] = uint8_t(indices[t * 3]);
    }
}

static void streamEdges(const Mesh& mesh, uint8_t* silhouette, size_t begin, size_t end)
{
    for (size_t k = begin; k < end; k++) {
        const Edge& e = mesh.edges[k];
        silhouette[k] = uint8_t(e.v1 ^ e.v2 ^ e.tri1 ^ e.tri2);
    }
}

static void streamOnce(Model& m, float* tslight, float* halight, uint32_t* indices)
{
    Mesh& mesh = m.meshes[0];
    uint8_t* facesLight = facingFlagsFor(m, 0);
    uint8_t* silhouette = silhouetteFlagsFor(m, 0);
    streamVertices(mesh, tslight, halight, 0, mesh.vertices.size());
    streamTriangles(mesh, indices, facesLight, 0, mesh.triangles.size());
    streamEdges(mesh, silhouette, 0, mesh.edges.size());
}

// The same pass split over the worker pool, as the per-light work is.
static void streamOnAllCores(Model& m, float* tslight, float* halight, uint32_t* indices)
{
    Mesh& mesh = m.meshes[0];
    uint8_t* facesLight = facingFlagsFor(m, 0);
    uint8_t* silhouette = silhouetteFlagsFor(m, 0);
    parallelFor(int(mesh.vertices.size()), 4096, [&](int b, int e) { streamVertices(mesh, tslight, halight, size_t(b), size_t(e)); });
    parallelFor(int(mesh.triangles.size()), 8192, [&](int b, int e) { streamTriangles(mesh, indices, facesLight, size_t(b), size_t(e)); });
    parallelFor(int(mesh.edges.size()), 8192, [&](int b, int e) { streamEdges(mesh, silhouette, size_t(b), size_t(e)); });
}

static void BM_StreamingBound(benchmark::State& state)
{
    const int vertexCount = int(state.range(0));
    Model& model = modelOfSize(vertexCount);
    std::vector<float> tslight(size_t(model.meshes[0].totalVertexCount) * 3), halight(tslight.size());
    std::vector<uint32_t> indices(size_t(model.meshes[0].triangleCount) * 3);
    measureStreamingBound(state, vertexCount, [&] { streamOnce(model, tslight.data(), halight.data(), indices.data()); });
}

static void BM_StreamingBoundAllCores(benchmark::State& state)
{
    const int vertexCount = int(state.range(0));
    Model& model = modelOfSize(vertexCount);
    std::vector<float> tslight(size_t(model.meshes[0].totalVertexCount) * 3), halight(tslight.size());
    std::vector<uint32_t> indices(size_t(model.meshes[0].triangleCount) * 3);
    measureStreamingBound(state, vertexCount, [&] { streamOnAllCores(model, tslight.data(), halight.data(), indices.data()); },
                          allCoreBoundNsPerVertex);
    state.counters["threads"] = workerPoolSize();
}

// [SECTION] Per-light work

enum Work { Vectors = 1, FacingLists = 2, Silhouettes = 4, All = 7 };

static void perLightWork(Model& model, int work)
{
    if (work & Vectors) {
        prepareLightVectors(pointLightScratch, 3 * size_t(model.meshes[0].totalVertexCount), false);
        computeTangentSpaceVectors(model, 0, pointLightScratch, lightPositions, 1, viewerPosition);
    }
    if (work & FacingLists) computeFacingLists(model, 0, pointLightScratch, lightPositions, 1);
    if (work & Silhouettes) {
        std::memcpy(shadowLight.position, lightPosition, sizeof lightPosition);
        findSilhouettes(model);
    }
}

static void BM_PerLight(benchmark::State& state)
{
    const int vertexCount = int(state.range(0));
    const int work = int(state.range(1));
    enablePerPixelPaths();
    Model& model = modelOfSize(vertexCount);
    // The first call grows the scratch arrays; the ones after it must neither allocate nor regrow.
    perLightWork(model, work);
    const size_t capacity = pointLightScratch.capacity, facingCapacity = pointLightScratch.facingCapacity;
    const float* tslight = pointLightScratch.tslight;
    const uint64_t allocationsBefore = allocationCount;
    double seconds = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        perLightWork(model, work);
        benchmark::ClobberMemory();
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    const uint64_t allocations = allocationCount - allocationsBefore;
    const bool regrown = pointLightScratch.capacity != capacity || pointLightScratch.facingCapacity != facingCapacity ||
                         pointLightScratch.tslight != tslight;
    const double nsPerVertex = seconds * 1e9 / double(state.iterations()) / vertexCount;
    state.counters["ns_per_vertex"] = nsPerVertex;
    state.counters["allocations"] = double(allocations + (regrown ? 1 : 0));
    reportBoundRatio(state, vertexCount, nsPerVertex);
    int facing = 0, silhouettes = 0;
    if (const uint8_t* facesLight = facingFlagsOf(model, 0))
        for (size_t k = 0; k < model.meshes[0].triangles.size(); k++) facing += facesLight[k];
    if (const uint8_t* silhouette = silhouetteFlagsOf(model, 0))
        for (size_t e = 0; e < model.meshes[0].edges.size(); e++) silhouettes += silhouette[e];
    if (work & Silhouettes) {
        state.counters["facing_share"] = double(facing) / model.meshes[0].triangleCount;
        state.counters["silhouette_edges"] = silhouettes;
    }
    if (allocations != 0 || regrown) state.SkipWithError("the per-light work allocated after its first call");
    if ((work & Silhouettes) && silhouettes == 0) state.SkipWithError("the facing and silhouette tests did not run");
}

// [SECTION] Shadow volumes on the GL

static bool volumeFrameReady()
{
    static const bool ready = [] {
        if (!createHeadlessContext(640, 480)) return false;
        checkGlExtensions(headlessGetProcAddress);
        return true;
    }();
    return ready;
}

// The light high above the middle of the mesh, as a scene light over a model usually is: the
// volumes stay narrow, so the figure is mostly the geometry sent rather than the pixels filled.
static void drawVolumes(Model& model, float extent)
{
    const float light[3] = {extent / 2, extent / 2, extent / 4};
    std::memcpy(shadowLight.position, light, sizeof light);
    findSilhouettes(model);
    drawShadowVolumes(model, false);
    glFinish();
}

static void BM_Volumes(benchmark::State& state)
{
    const int vertexCount = int(state.range(0));
    if (!volumeFrameReady()) {
        state.SkipWithError("no headless GL context");
        return;
    }
    static const GlCaps offered = glCaps;
    const bool onePass = state.range(1) == 1;
    if (onePass && !offered.glStencilOpSeparate && !offered.glActiveStencilFaceEXT && !offered.glStencilOpSeparateATI) {
        state.SkipWithError("the GL has no two-sided stencil");
        return;
    }
    glCaps.glStencilOpSeparate = onePass ? offered.glStencilOpSeparate : nullptr;
    glCaps.glActiveStencilFaceEXT = onePass ? offered.glActiveStencilFaceEXT : nullptr;
    glCaps.glStencilOpSeparateATI = onePass ? offered.glStencilOpSeparateATI : nullptr;
    Model& model = modelOfSize(vertexCount);
    const float extent = std::sqrt(float(vertexCount));
    glViewport(0, 0, 640, 480);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glFrustum(-0.5, 0.5, -0.375, 0.375, 1, 10 * extent);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glTranslatef(-extent / 2, -extent / 2, -1.2f * extent);
    glEnable(GL_CULL_FACE);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    drawVolumes(model, extent);
    const uint64_t allocationsBefore = allocationCount;
    double seconds = 0;
    for (auto _ : state) {
        glClear(GL_STENCIL_BUFFER_BIT);
        auto start = std::chrono::steady_clock::now();
        drawVolumes(model, extent);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    const uint64_t allocations = allocationCount - allocationsBefore;
    state.counters["ns_per_triangle"] = seconds * 1e9 / double(state.iterations()) / model.meshes[0].triangleCount;
    state.counters["allocations"] = double(allocations);
    if (allocations != 0) state.SkipWithError("the volume drawing allocated after its first call");
    if (glGetError() != GL_NO_ERROR) state.SkipWithError("the volume drawing raised a GL error");
    int silhouettes = 0;
    if (const uint8_t* silhouette = silhouetteFlagsOf(model, 0))
        for (size_t e = 0; e < model.meshes[0].edges.size(); e++) silhouettes += silhouette[e];
    if (silhouettes == 0) state.SkipWithError("the volumes had no sides: nothing was measured");
}

static void lightArgs(benchmark::internal::Benchmark* b, int vertexCount)
{
    b->ArgNames({"vertices", "work"});
    for (int work : {int(Vectors), int(FacingLists), int(Silhouettes), int(All)}) b->Args({vertexCount, work});
}

// The bound of each size runs right before the work of that size, so the ratio compares runs made
// under the same conditions. work: 1 vectors, 2 facing lists, 4 facing and silhouettes, 7 all.
BENCHMARK(BM_StreamingBound)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StreamingBoundAllCores)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PerLight)->Apply([](benchmark::internal::Benchmark* b) { lightArgs(b, 10000); })->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StreamingBound)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StreamingBoundAllCores)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PerLight)->Apply([](benchmark::internal::Benchmark* b) { lightArgs(b, 100000); })->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StreamingBound)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StreamingBoundAllCores)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PerLight)->Apply([](benchmark::internal::Benchmark* b) { lightArgs(b, 1000000); })->Unit(benchmark::kMillisecond);

BENCHMARK(BM_Volumes)
    ->ArgNames({"vertices", "stencil_passes"})
    ->ArgsProduct({{100000, 500000}, {2, 1}})
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
