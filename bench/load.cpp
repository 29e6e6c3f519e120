// Loading an MD5 mesh file: loadModel from the open to the edge lists (the header and
// mesh passes, triangle references, bind-pose skinning, face frames and handedness, the geometry
// analyzer and the edge lists), on generated files of about 10k, 100k and 1M triangles. A second
// benchmark times the analyzer alone (analyzeMeshGeometry and buildEdgeLists) on the same meshes
// built in memory.
//
// The files are written once per run into a folder under the system's temporary directory, which
// is also the working directory of the run (so debuglog.txt goes there). Each mesh is a wavy sheet
// cut into texture islands, every other island mapped mirrored, with the seam vertices repeated
// per island (the same texture coordinates along a mirror line, other ones between pairs of
// islands), a few vertices repeated outright, and 1 to 4 weights per vertex over a chain of 40
// bones: the merges, clones and edge pairing all have work to do.
//
// The file loads also report the bytes the loaded mesh holds per vertex and per triangle (heap
// capacity of its records and lists, with a 16-byte block header per allocation).
//
// After the runs it prints time(1M) / time(100k) for each benchmark, from the medians when the
// runs are repeated; near-linear loading keeps it near 10 (the goal is at most 12).
//
//   build/bin/bench_load
//   build/bin/bench_load --benchmark_filter=File
//   build/bin/bench_load --benchmark_repetitions=3 --benchmark_report_aggregates_only=true

#include "anim/animate.h"
#include "base/invsqrt.h"
#include "model/analyze.h"
#include "load/load.h"
#include "model/model.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace fs = std::filesystem;

// [SECTION] generated mesh

static const int kBones = 40;
static const int kIslandColumns = 64;

struct GeneratedMesh {
    struct Vert { float u, v; int firstWeight, weightCount; };
    std::vector<Vert> verts;
    std::vector<Weight> weights;
    std::vector<std::array<int, 3>> tris;
    float bonePosition[kBones][3];
};

static GeneratedMesh generateMesh(int triangleTarget)
{
    GeneratedMesh g;
    int columns = int(std::sqrt(triangleTarget / 2.0)) + 1;
    int rows = triangleTarget / (2 * (columns - 1)) + 1;
    for (int b = 0; b < kBones; ++b) {
        g.bonePosition[b][0] = float(b) * columns / kBones;
        g.bonePosition[b][1] = rows * 0.5f;
        g.bonePosition[b][2] = 0;
    }
    uint32_t noise = 12345;
    auto next = [&]() { return noise = noise * 1664525u + 1013904223u; };

    // Odd islands are mirrored copies of the even island on their left: the two share texture
    // coordinates along the mirror line, so its vertices are repeated outright (and merge, and then
    // need clones). Each pair of islands has a v range of its own, so the seam between pairs is a
    // texture seam.
    auto addVertex = [&](int x, int y, int island, int sameWeightsAs) {
        float local = float(x - island * kIslandColumns) / kIslandColumns;
        float u = island % 2 ? 1 - local : local;
        float v = float(y) / rows + 0.01f * float(island / 2);
        if (sameWeightsAs >= 0) {
            GeneratedMesh::Vert repeat = g.verts[size_t(sameWeightsAs)];
            repeat.u = u;
            repeat.v = v;
            g.verts.push_back(repeat);
            return int(g.verts.size()) - 1;
        }
        GeneratedMesh::Vert vert{u, v, int(g.weights.size()), 1 + int(next() >> 30)};
        float p[3] = {float(x), float(y), 3 * std::sin(x * 0.05f) * std::cos(y * 0.07f)};
        int bone = std::min(kBones - 1, x * kBones / columns);
        float bias = 1.0f / vert.weightCount;
        for (int k = 0; k < vert.weightCount; ++k) {
            Weight w;
            w.bone = std::min(kBones - 1, bone + k);
            w.bias = bias;
            for (int c = 0; c < 3; ++c) w.offset[c] = p[c] - g.bonePosition[w.bone][c];
            g.weights.push_back(w);
        }
        g.verts.push_back(vert);
        return int(g.verts.size()) - 1;
    };

    // Per grid point, its vertex in the island on its left and on its right (the same vertex
    // except on a seam column).
    std::vector<int> left(size_t(columns) * rows), right(size_t(columns) * rows);
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < columns; ++x) {
            size_t i = size_t(y) * columns + x;
            int island = x / kIslandColumns;
            // On a seam the left island's vertex comes first: the vertex that the repeat merges
            // into then has the triangles of the left island first, and the mirrored ones that
            // the merge brings need clones.
            if (x % kIslandColumns == 0 && x > 0) {
                left[i] = addVertex(x, y, island - 1, -1);
                right[i] = addVertex(x, y, island, left[i]);
            } else {
                left[i] = right[i] = addVertex(x, y, island, -1);
            }
        }
    for (int y = 0; y + 1 < rows; ++y)
        for (int x = 0; x + 1 < columns; ++x) {
            size_t i = size_t(y) * columns + x;
            int a = right[i], b = left[i + 1], c = right[i + columns], d = left[i + columns + 1];
            // One corner in a hundred gets a repeated vertex of its own, as exporters often write.
            if ((next() >> 16) % 100 == 0) {
                GeneratedMesh::Vert copy = g.verts[size_t(a)];
                g.verts.push_back(copy);
                a = int(g.verts.size()) - 1;
            }
            g.tris.push_back({a, b, c});
            g.tris.push_back({b, d, c});
        }
    return g;
}

static void writeMeshFile(const GeneratedMesh& g, const std::string& path)
{
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return;
    std::fprintf(f, "commandline \"\"\r\nnummeshes 1\r\nnumbones %d\r\n\r\n", kBones);
    for (int b = 0; b < kBones; ++b) {
        std::fprintf(f, "bone %d {\r\n\tname \"b%d\"\r\n\tbindpos %g %g %g\r\n\tbindmat 1 0 0 0 1 0 0 0 1\r\n", b, b,
                     g.bonePosition[b][0], g.bonePosition[b][1], g.bonePosition[b][2]);
        if (b > 0) std::fprintf(f, "\tparent \"b%d\"\r\n", b - 1);
        std::fprintf(f, "}\r\n\r\n");
    }
    std::fprintf(f, "mesh 0 {\r\n\tshader \"models/bench/sheet\"\r\n\tnumverts %zu\r\n", g.verts.size());
    for (size_t i = 0; i < g.verts.size(); ++i)
        std::fprintf(f, "\tvert %zu %.6f %.6f %d %d\r\n", i, g.verts[i].u, 1 - g.verts[i].v, g.verts[i].firstWeight,
                     g.verts[i].weightCount);
    std::fprintf(f, "\tnumtris %zu\r\n", g.tris.size());
    for (size_t t = 0; t < g.tris.size(); ++t)
        std::fprintf(f, "\ttri %zu %d %d %d\r\n", t, g.tris[t][0], g.tris[t][1], g.tris[t][2]);
    std::fprintf(f, "\tnumweights %zu\r\n", g.weights.size());
    for (size_t w = 0; w < g.weights.size(); ++w) {
        const Weight& weight = g.weights[w];
        std::fprintf(f, "\tweight %zu %d %.6f %.6f %.6f %.6f\r\n", w, weight.bone, weight.bias, weight.offset[0],
                     weight.offset[1], weight.offset[2]);
    }
    std::fprintf(f, "}\r\n");
    std::fclose(f);
}

static const fs::path& benchDir()
{
    static const fs::path dir = [] {
        fs::path d = fs::temp_directory_path() / "kestrane-bench-load";
        fs::create_directories(d);
        fs::current_path(d);
        return d;
    }();
    return dir;
}

// The file of about `triangles` triangles, written on first use in this run.
static std::string meshFile(int triangles)
{
    static std::map<int, std::string> written;
    auto it = written.find(triangles);
    if (it != written.end()) return it->second;
    std::string path = (benchDir() / ("sheet" + std::to_string(triangles) + ".md5mesh")).string();
    writeMeshFile(generateMesh(triangles), path);
    return written[triangles] = path;
}

// [SECTION] timings for the ratio

// Seconds per load of every call, with its iteration count, by benchmark and size. The library
// first calls with fewer iterations to find how many to run; the ratio takes the median of the
// calls with the most iterations, which are the measured runs (one per repetition).
static std::map<std::string, std::map<int, std::vector<std::pair<int64_t, double>>>> secondsPerLoad;

static void record(const char* name, int triangles, double seconds, int64_t iterations)
{
    if (iterations > 0) secondsPerLoad[name][triangles].push_back({iterations, seconds / double(iterations)});
}

static double median(const std::vector<std::pair<int64_t, double>>& calls)
{
    int64_t most = 0;
    for (const auto& call : calls) most = std::max(most, call.first);
    std::vector<double> v;
    for (const auto& call : calls)
        if (call.first == most) v.push_back(call.second);
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// [SECTION] memory held per vertex and per triangle

// What a vector holds on the heap: its capacity, and the allocator's block header when it has a block.
template <typename T>
static double heapBytes(const std::vector<T>& v)
{
    return v.capacity() == 0 ? 0.0 : double(v.capacity() * sizeof(T)) + 16.0;
}

// Bytes of the loaded mesh that belong to its vertices (records, their lists, the per-frame
// arrays) and to its triangles (records, their lists, the texture corners), each over its count.
static void footprint(const Mesh& mesh, double& perVertex, double& perTriangle)
{
    double vertexBytes = heapBytes(mesh.vertices) + heapBytes(mesh.positions) + heapBytes(mesh.normals) +
                         heapBytes(mesh.tangents) + heapBytes(mesh.bitangents) + heapBytes(mesh.refOffsets) +
                         heapBytes(mesh.triangleRefs) + heapBytes(mesh.cornerRefs) + heapBytes(mesh.copyOffsets) +
                         heapBytes(mesh.copyList) + heapBytes(mesh.copyTriangles);
    double triangleBytes = heapBytes(mesh.triangles) + heapBytes(mesh.textureCorners) +
                           heapBytes(mesh.tangentTargetOffsets) + heapBytes(mesh.tangentTargets);
    perVertex = vertexBytes / std::max<size_t>(1, mesh.vertices.size());
    perTriangle = triangleBytes / std::max<size_t>(1, mesh.triangles.size());
}

// [SECTION] benchmarks

static void BM_LoadMeshFile(benchmark::State& state)
{
    buildInvSqrtTable();
    const int triangles = int(state.range(0));
    const std::string path = meshFile(triangles);
    double seconds = 0, bytesPerVertex = 0, bytesPerTriangle = 0;
    int32_t loadedTriangles = 0;
    for (auto _ : state) {
        auto model = std::make_unique<Model>();
        auto start = std::chrono::steady_clock::now();
        loadModel(*model, LoadContext(), path);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        loadedTriangles = model->meshes.empty() ? 0 : model->meshes[0].triangleCount;
        state.PauseTiming();
        if (!model->meshes.empty()) footprint(model->meshes[0], bytesPerVertex, bytesPerTriangle);
        model.reset();
        state.ResumeTiming();
    }
    if (loadedTriangles == 0) state.SkipWithError("the mesh file did not load");
    record("LoadMeshFile", triangles, seconds, state.iterations());
    state.counters["triangles"] = loadedTriangles;
    state.counters["ns/triangle"] = seconds / double(state.iterations()) * 1e9 / std::max(1, loadedTriangles);
    state.counters["bytes/vertex"] = bytesPerVertex;
    state.counters["bytes/triangle"] = bytesPerTriangle;
}

// The generated mesh in memory, as the reader leaves it before the analyzer runs.
static void buildModel(Model& model, const GeneratedMesh& g)
{
    model.bones.resize(kBones);
    model.boneCount = kBones;
    for (int b = 0; b < kBones; ++b) {
        Bone& bone = model.bones[b];
        for (int c = 0; c < 3; ++c) bone.position[c] = bone.bindPosition[c] = g.bonePosition[b][c];
        bone.rotation[0] = bone.rotation[4] = bone.rotation[8] = 1;
        bone.bindRotation[0] = bone.bindRotation[4] = bone.bindRotation[8] = 1;
    }
    allocateMeshArrays(model, 1);
    model.meshes[0].meshPresent = 1;
    model.meshes[0].vertexCount = model.meshes[0].totalVertexCount = int32_t(g.verts.size());
    model.meshes[0].triangleCount = int32_t(g.tris.size());
    model.meshes[0].weightCount = int32_t(g.weights.size());
    model.meshes[0].weights = g.weights;
    resizeVertices(model.meshes[0], g.verts.size());
    model.meshes[0].triangles.resize(g.tris.size());
    for (size_t i = 0; i < g.verts.size(); ++i) {
        Vertex& v = model.meshes[0].vertices[i];
        v.u = g.verts[i].u;
        v.v = g.verts[i].v;
        v.firstWeight = g.verts[i].firstWeight;
        v.weightCount = g.verts[i].weightCount;
    }
    for (size_t t = 0; t < g.tris.size(); ++t)
        for (int c = 0; c < 3; ++c) model.meshes[0].triangles[t].corners[c] = g.tris[t][c];
    buildTriangleRefs(model, 0);
    skinVertices(model, 0);
    std::vector<Vertex>& verts = model.meshes[0].vertices;
    for (size_t t = 0; t < g.tris.size(); ++t) {
        Triangle& tri = model.meshes[0].triangles[t];
        const Vertex* p[3] = {&verts[tri.corners[0]], &verts[tri.corners[1]], &verts[tri.corners[2]]};
        const float s[3] = {p[0]->u, p[1]->u, p[2]->u}, tt[3] = {-p[0]->v, -p[1]->v, -p[2]->v};
        const float* at = model.meshes[0].positions.data();
        faceFrame(tri, at + 3 * tri.corners[0], at + 3 * tri.corners[1], at + 3 * tri.corners[2], s, tt, false);
        updateHandedness(tri);
        model.meshes[0].textureCorners.insert(model.meshes[0].textureCorners.end(), tri.corners, tri.corners + 3);
    }
}

static void BM_AnalyzeMesh(benchmark::State& state)
{
    buildInvSqrtTable();
    benchDir();
    const int triangles = int(state.range(0));
    const GeneratedMesh g = generateMesh(triangles);
    double seconds = 0;
    int clones = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto model = std::make_unique<Model>();
        buildModel(*model, g);
        state.ResumeTiming();
        auto start = std::chrono::steady_clock::now();
        analyzeMeshGeometry(*model, 0);
        buildEdgeLists(*model);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        clones = model->meshes[0].cloneCount;
        state.PauseTiming();
        model.reset();
        state.ResumeTiming();
    }
    record("AnalyzeMesh", triangles, seconds, state.iterations());
    state.counters["triangles"] = double(g.tris.size());
    state.counters["clones"] = clones;
    state.counters["ns/triangle"] = seconds / double(state.iterations()) * 1e9 / double(g.tris.size());
}

BENCHMARK(BM_LoadMeshFile)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_AnalyzeMesh)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    for (const auto& [name, times] : secondsPerLoad) {
        auto big = times.find(1000000), mid = times.find(100000);
        if (big != times.end() && mid != times.end() && median(mid->second) > 0)
            std::printf("%s: time(1M) / time(100k) = %.2f\n", name.c_str(), median(big->second) / median(mid->second));
    }
    return 0;
}
