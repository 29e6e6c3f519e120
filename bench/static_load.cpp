// Static-model loading: generated OBJ and ASE files of 10k, 100k and 1M triangles loaded the way
// the viewer loads them (parse, complete the model, geometry analyzer, edge lists), and, in the
// same run, the same files through two general loaders where they are installed: the bare
// OBJ parse of tinyobjloader, and Assimp's ReadFile with no post-processing (OBJ and ASE).
// Each benchmark also reports the peak memory one load adds (peakMB), measured in a forked child.
// A summary of the ratios at each size follows the table.
//
//   build/bin/bench_static_load [--benchmark_filter=1000000]
#include "base/invsqrt.h"
#include "load/load.h"
#include "model/model.h"

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>

#if KESTRANE_HAVE_TINYOBJ
#include <tiny_obj_loader.h>
#endif
#if KESTRANE_HAVE_ASSIMP
#include <assimp/Importer.hpp>
#include <assimp/scene.h>
#endif

// [SECTION] generated files

// A grid of w x h quads, two triangles each, with a texture coordinate per grid point; the rows
// wave a little so the numbers look like real data rather than integers.
static void gridSize(int triangles, int& w, int& h)
{
    w = 1;
    while (2 * (w + 1) * (w + 1) <= triangles) w++;
    h = triangles / (2 * w);
}

static std::string benchFile(int triangles, const char* extension)
{
    const std::string dir = (std::filesystem::temp_directory_path() / "kestrane-bench-static").string();
    std::filesystem::create_directories(dir);
    const std::string path = dir + "/grid" + std::to_string(triangles) + extension;
    if (std::filesystem::exists(path)) return path;

    int w, h;
    gridSize(triangles, w, h);
    auto x = [&](int i) { return -50.0 + 100.0 * i / w; };
    auto y = [&](int j) { return -50.0 + 100.0 * j / h; };
    auto z = [&](int i, int j) { return 2.0 * std::sin(i * 0.37) * std::cos(j * 0.23); };
    const std::string temporary = path + ".part";
    FILE* f = std::fopen(temporary.c_str(), "w");
    if (std::string(extension) == ".obj") {
        std::fprintf(f, "# generated grid of %d triangles\n", 2 * w * h);
        for (int j = 0; j <= h; j++)
            for (int i = 0; i <= w; i++) std::fprintf(f, "v %.6f %.6f %.6f\n", x(i), z(i, j), -y(j));
        for (int j = 0; j <= h; j++)
            for (int i = 0; i <= w; i++) std::fprintf(f, "vt %.6f %.6f\n", double(i) / w, double(j) / h);
        std::fprintf(f, "usemtl grid\n");
        for (int j = 0; j < h; j++)
            for (int i = 0; i < w; i++) {
                const int a = j * (w + 1) + i + 1, b = a + 1, c = a + w + 2, d = a + w + 1;
                std::fprintf(f, "f %d/%d %d/%d %d/%d\nf %d/%d %d/%d %d/%d\n", a, a, b, b, c, c, a, a, c, c, d, d);
            }
    } else {
        const int points = (w + 1) * (h + 1), faces = 2 * w * h;
        std::fprintf(f, "*3DSMAX_ASCIIEXPORT\t200\n*GEOMOBJECT {\n\t*NODE_NAME \"grid\"\n\t*MESH {\n"
                        "\t\t*MESH_NUMVERTEX %d\n\t\t*MESH_NUMFACES %d\n\t\t*MESH_VERTEX_LIST {\n", points, faces);
        for (int j = 0, n = 0; j <= h; j++)
            for (int i = 0; i <= w; i++, n++)
                std::fprintf(f, "\t\t\t*MESH_VERTEX %5d\t%.4f\t%.4f\t%.4f\n", n, x(i), y(j), z(i, j));
        std::fprintf(f, "\t\t}\n\t\t*MESH_FACE_LIST {\n");
        for (int j = 0, n = 0; j < h; j++)
            for (int i = 0; i < w; i++) {
                const int a = j * (w + 1) + i, b = a + 1, c = a + w + 2, d = a + w + 1;
                std::fprintf(f, "\t\t\t*MESH_FACE %5d:    A: %5d B: %5d C: %5d AB:    1 BC:    1 CA:    0\t *MESH_SMOOTHING 1 \t*MESH_MTLID 0\n", n++, a, b, c);
                std::fprintf(f, "\t\t\t*MESH_FACE %5d:    A: %5d B: %5d C: %5d AB:    1 BC:    1 CA:    0\t *MESH_SMOOTHING 1 \t*MESH_MTLID 0\n", n++, a, c, d);
            }
        std::fprintf(f, "\t\t}\n\t\t*MESH_NUMTVERTEX %d\n\t\t*MESH_TVERTLIST {\n", points);
        for (int j = 0, n = 0; j <= h; j++)
            for (int i = 0; i <= w; i++, n++)
                std::fprintf(f, "\t\t\t*MESH_TVERT %d\t%.4f\t%.4f\t0.0000\n", n, double(i) / w, double(j) / h);
        std::fprintf(f, "\t\t}\n\t\t*MESH_NUMTVFACES %d\n\t\t*MESH_TFACELIST {\n", faces);
        for (int j = 0, n = 0; j < h; j++)
            for (int i = 0; i < w; i++) {
                const int a = j * (w + 1) + i, b = a + 1, c = a + w + 2, d = a + w + 1;
                std::fprintf(f, "\t\t\t*MESH_TFACE %d\t%d\t%d\t%d\n", n++, a, b, c);
                std::fprintf(f, "\t\t\t*MESH_TFACE %d\t%d\t%d\t%d\n", n++, a, c, d);
            }
        std::fprintf(f, "\t\t}\n\t}\n}\n");
    }
    std::fclose(f);
    std::filesystem::rename(temporary, path);
    return path;
}

// [SECTION] measuring

// Peak resident memory one call adds, in MB: run in a forked child whose high-water mark is reset
// just before the call, so nothing earlier benchmarks left behind counts.
static double peakMegabytes(const std::function<void()>& load)
{
    int fds[2];
    if (pipe(fds) != 0) return -1;
    const pid_t child = fork();
    if (child == 0) {
        auto status = [](const char* key) {
            std::ifstream in("/proc/self/status");
            std::string line;
            while (std::getline(in, line))
                if (line.rfind(key, 0) == 0) return std::stod(line.substr(std::strlen(key)));
            return 0.0;
        };
        // Free heap pages the parent kept are shared and resident: hand them back first, so the
        // load's own pages are the ones that count.
        malloc_trim(0);
        { std::ofstream("/proc/self/clear_refs") << "5"; }
        const double before = status("VmRSS:");
        load();
        const double peak = (status("VmHWM:") - before) / 1024.0;
        if (write(fds[1], &peak, sizeof peak) != sizeof peak) _exit(1);
        _exit(0);
    }
    close(fds[1]);
    double peak = -1;
    if (read(fds[0], &peak, sizeof peak) != sizeof peak) peak = -1;
    close(fds[0]);
    waitpid(child, nullptr, 0);
    return peak;
}

static std::map<std::string, double> secondsPerLoad;  // "loader/size" -> mean seconds

template <typename Load>
static void measure(benchmark::State& state, const std::string& name, const std::string& path, Load load)
{
    double total = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        auto kept = load(path);  // destroyed after the clock stops: loading is measured, not freeing
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(seconds);
        total += seconds;
        benchmark::DoNotOptimize(kept);
    }
    secondsPerLoad[name + "/" + std::to_string(state.range(0))] = total / double(state.iterations());
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(std::filesystem::file_size(path)));
    state.counters["peakMB"] = peakMegabytes([&] { auto kept = load(path); benchmark::DoNotOptimize(kept); });
}

// [SECTION] loaders

static std::unique_ptr<Model> loadOurs(const std::string& path)
{
    auto model = std::make_unique<Model>();
    loadModel(*model, LoadContext(), path);
    if (model->meshCount == 0) std::fprintf(stderr, "our load of %s gave no mesh\n", path.c_str());
    return model;
}

static void ours_obj(benchmark::State& state)
{
    measure(state, "ours_obj", benchFile(int(state.range(0)), ".obj"), loadOurs);
}

static void ours_ase(benchmark::State& state)
{
    measure(state, "ours_ase", benchFile(int(state.range(0)), ".ase"), loadOurs);
}

#if KESTRANE_HAVE_TINYOBJ
struct TinyObjResult {
    tinyobj::attrib_t attrib;
    std::vector<tinyobj::shape_t> shapes;
    std::vector<tinyobj::material_t> materials;
};

static void tinyobj_obj(benchmark::State& state)
{
    measure(state, "tinyobj_obj", benchFile(int(state.range(0)), ".obj"), [](const std::string& path) {
        auto r = std::make_unique<TinyObjResult>();
        std::string warn, err;
        tinyobj::LoadObj(&r->attrib, &r->shapes, &r->materials, &warn, &err, path.c_str());
        return r;
    });
}
#endif

#if KESTRANE_HAVE_ASSIMP
static std::unique_ptr<Assimp::Importer> loadAssimp(const std::string& path)
{
    auto importer = std::make_unique<Assimp::Importer>();
    if (!importer->ReadFile(path, 0)) std::fprintf(stderr, "assimp: %s\n", importer->GetErrorString());
    return importer;
}

static void assimp_obj(benchmark::State& state)
{
    measure(state, "assimp_obj", benchFile(int(state.range(0)), ".obj"), loadAssimp);
}

static void assimp_ase(benchmark::State& state)
{
    measure(state, "assimp_ase", benchFile(int(state.range(0)), ".ase"), loadAssimp);
}
#endif

#define SIZES ->UseManualTime()->Unit(benchmark::kMillisecond)->Arg(10000)->Arg(100000)->Arg(1000000)
BENCHMARK(ours_obj) SIZES;
#if KESTRANE_HAVE_TINYOBJ
BENCHMARK(tinyobj_obj) SIZES;
#endif
#if KESTRANE_HAVE_ASSIMP
BENCHMARK(assimp_obj) SIZES;
#endif
BENCHMARK(ours_ase) SIZES;
#if KESTRANE_HAVE_ASSIMP
BENCHMARK(assimp_ase) SIZES;
#endif

int main(int argc, char** argv)
{
    buildInvSqrtTable();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    std::printf("\nour whole load against the bare parses (time ratio, lower is better):\n");
    for (int size : {10000, 100000, 1000000}) {
        const std::string s = "/" + std::to_string(size);
        auto ratio = [&](const char* a, const char* b) {
            auto x = secondsPerLoad.find(a + s), y = secondsPerLoad.find(b + s);
            if (x == secondsPerLoad.end() || y == secondsPerLoad.end()) return;
            std::printf("  %8d triangles  %s / %s = %.3f\n", size, a, b, x->second / y->second);
        };
        ratio("ours_obj", "tinyobj_obj");
        ratio("ours_obj", "assimp_obj");
        ratio("ours_ase", "assimp_ase");
    }
#if !KESTRANE_HAVE_TINYOBJ
    std::printf("  (tinyobjloader not installed, or its package does not link: its comparison is skipped)\n");
#endif
#if !KESTRANE_HAVE_ASSIMP
    std::printf("  (Assimp not installed, or its package does not link: its comparisons are skipped)\n");
#endif
    return 0;
}
