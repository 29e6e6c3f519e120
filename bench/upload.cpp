// Texture upload of one diffuse picture, its mipmaps built by GLU on the calling thread
// (mipmaps:0), by the driver through the GL_GENERATE_MIPMAP parameter (mipmaps:1) or through
// glGenerateMipmap (mipmaps:2), in one run, until the GL has finished. The pictures are made here
// (smooth shading and noise), as large as game and scanned textures come, square powers of two and
// one whose sides are not (which GLU takes to powers of two first). Time is wall time; CPU is the
// whole process's, the driver's threads included (llvmpipe renders the driver's levels on its own).
//
//   build/bin/bench_upload
//   LP_NUM_THREADS=0 build/bin/bench_upload      llvmpipe on the calling thread alone
#include "app/shell.h"
#include "base/state.h"
#include "model/model.h"
#include "platform/headless.h"
#include "render/upload.h"

#include <GL/gl.h>
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace {

bool contextReady()
{
    static const bool ready = [] {
        if (!createHeadlessContext(64, 64)) return false;
        checkGlExtensions(headlessGetProcAddress, true);  // no swap is asked for: no line about it
        installTextureUpload();
        return true;
    }();
    return ready;
}

TgaImage picture(int width, int height, int bits)
{
    TgaImage image;
    image.width = int16_t(width);
    image.height = int16_t(height);
    image.bitsPerPixel = uint8_t(bits);
    const int channels = bits / 8;
    image.pixels.resize(size_t(width) * height * channels);
    uint32_t noise = 12345;
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++)
            for (int c = 0; c < channels; c++) {
                noise = noise * 1664525u + 1013904223u;
                const double shade = 127 + 100 * std::sin(0.01 * x * (c + 1)) * std::cos(0.013 * y);
                image.pixels[(size_t(y) * width + x) * channels + c] = uint8_t(int(shade) + int(noise >> 29));
            }
    return image;
}

void BM_Upload(benchmark::State& state)
{
    if (!contextReady()) {
        state.SkipWithError("no headless GL context");
        return;
    }
    static const GlCaps offered = glCaps;
    const int way = int(state.range(0));
    if ((way == 1 && !offered.generateMipmapParameter) || (way == 2 && !offered.glGenerateMipmap)) {
        state.SkipWithError("the GL does not build mipmaps that way");
        return;
    }
    glCaps = offered;
    glCaps.generateMipmapParameter = way == 1;
    if (way != 2) glCaps.glGenerateMipmap = nullptr;

    Model model;
    allocateMeshArrays(model, 1);
    model.meshes[0].hasDiffuse = 1;
    const TgaImage source = picture(int(state.range(1)), int(state.range(2)), int(state.range(3)));
    for (auto _ : state) {
        state.PauseTiming();
        model.meshes[0].diffuseImage = source;
        state.ResumeTiming();
        uploadTextureSet(model, 0);
        glFinish();
    }
    if (glGetError() != GL_NO_ERROR) state.SkipWithError("the upload raised a GL error");
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(source.pixels.size()));
    model.destroy();
    glCaps = offered;
}

}  // namespace

BENCHMARK(BM_Upload)
    ->ArgNames({"mipmaps", "width", "height", "bits"})
    ->ArgsProduct({{0, 1, 2}, {1024}, {1024}, {24}})
    ->ArgsProduct({{0, 1, 2}, {2048}, {2048}, {32}})
    ->ArgsProduct({{0, 1, 2}, {1000}, {750}, {24}})
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

BENCHMARK_MAIN();
