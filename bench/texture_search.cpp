// The texture search of one load over a generated folder: 20 materials, each with three pictures
// present (a diffuse map the suffix rules find as NAME_d.tga, a specular and a height map), two
// meshes to a material, the folder holding as many other files besides. Per search: the time and
// the file-system calls the program makes (stat and fstat, open, opendir: counted where the program
// calls them by name, which this executable defines in front of the C library's), one run of
// loadModelTextures from a fresh model, decoding and normal maps included.
//
//   build/bin/bench_texture_search
#include "model/model.h"
#include "model/textures.h"

#include <benchmark/benchmark.h>

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::atomic<long> statCalls{0}, openCalls{0}, listingCalls{0};

template <typename F>
F next(const char* name)
{
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" {
int stat(const char* path, struct stat* buffer) noexcept
{
    static const auto real = next<int (*)(const char*, struct stat*)>("stat");
    statCalls++;
    return real(path, buffer);
}

int fstat(int fd, struct stat* buffer) noexcept
{
    static const auto real = next<int (*)(int, struct stat*)>("fstat");
    statCalls++;
    return real(fd, buffer);
}

int open(const char* path, int flags, ...)
{
    static const auto real = next<int (*)(const char*, int, ...)>("open");
    mode_t mode = 0;
    if (flags & (O_CREAT | O_TMPFILE)) {
        va_list arguments;
        va_start(arguments, flags);
        mode = mode_t(va_arg(arguments, int));
        va_end(arguments);
    }
    openCalls++;
    return real(path, flags, mode);
}

DIR* opendir(const char* path)
{
    static const auto real = next<DIR* (*)(const char*)>("opendir");
    listingCalls++;
    return real(path);
}
}

namespace {

constexpr int materialCount = 20, meshesPerMaterial = 2, side = 64;

// A 24-bit Targa picture of side x side texels.
void writeTga(const fs::path& path, uint8_t seed)
{
    std::vector<uint8_t> bytes = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, uint8_t(side), 0, uint8_t(side), 0, 24, 0};
    for (int i = 0; i < side * side; i++) bytes.insert(bytes.end(), {uint8_t(seed + i), uint8_t(i / side), seed});
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

std::string folder()
{
    static const std::string made = [] {
        const fs::path dir = fs::temp_directory_path() / "kestrane-bench-texture-search";
        fs::remove_all(dir);
        fs::create_directories(dir / "textures");
        for (int m = 0; m < materialCount; m++) {
            const std::string stem = (dir / "textures" / ("Material" + std::to_string(m))).string();
            writeTga(stem + "_d.tga", uint8_t(m));
            writeTga(stem + "_s.tga", uint8_t(m + 40));
            writeTga(stem + "_h.tga", uint8_t(m + 80));
            std::ofstream(dir / "textures" / ("notes" + std::to_string(m) + ".txt")) << "not a picture";
            std::ofstream(dir / "textures" / ("Other" + std::to_string(m) + ".jpg")) << "another model's";
            std::ofstream(dir / "textures" / ("other" + std::to_string(m) + "_n.png")) << "another model's";
        }
        return dir.string();
    }();
    return made;
}

void BM_TextureSearch(benchmark::State& state)
{
    const std::string dir = folder();
    long stats = 0, opens = 0, listings = 0, searches = 0;
    for (auto _ : state) {
        state.PauseTiming();
        Model model;
        allocateMeshArrays(model, materialCount * meshesPerMaterial);
        for (int m = 0; m < model.meshCount; m++) {
            Mesh& mesh = model.meshes[size_t(m)];
            mesh.meshPresent = 1;
            mesh.name = "mesh" + std::to_string(m);
            mesh.shader = "Material" + std::to_string(m / meshesPerMaterial);
            mesh.material.diffuse = dir + "/textures/" + mesh.shader + ".tga";
        }
        const long statsBefore = statCalls, opensBefore = openCalls, listingsBefore = listingCalls;
        state.ResumeTiming();
        loadModelTextures(model, dir + "/model.obj", "");
        state.PauseTiming();
        stats += statCalls - statsBefore;
        opens += openCalls - opensBefore;
        listings += listingCalls - listingsBefore;
        searches++;
        if (!model.meshes[0].hasDiffuse || !model.meshes[0].hasSpecular || !model.meshes[0].hasHeightMap)
            state.SkipWithError("the search did not find the pictures");
        model.destroy();
        state.ResumeTiming();
    }
    state.counters["stat_calls"] = double(stats) / double(searches);
    state.counters["open_calls"] = double(opens) / double(searches);
    state.counters["listing_calls"] = double(listings) / double(searches);
    state.counters["meshes"] = materialCount * meshesPerMaterial;
}

}  // namespace

BENCHMARK(BM_TextureSearch)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
