// Picture decoding: 100 pictures of 1024 x 1024 decoded from memory per iteration, in PNG, JPEG and
// DDS (DXT1, DXT5), by the viewer's decoders (decodeImage: stb_image for PNG, libjpeg-turbo for
// JPEG, libsquish for DDS blocks) and, in the same run, by libpng's simplified reader, QImage, and
// stb_image's own JPEG decoder (the one libjpeg-turbo was chosen over). Qt's base image plugins
// read no DDS, so DDS has no QImage row. The pictures are made here (smooth shading, edges and
// noise, so that neither compression finds them trivial), 20 distinct ones taken in turn.
//
//   build/bin/bench_pictures [--benchmark_filter=Jpeg]
#include "model/images.h"

#include <QImage>
#include <benchmark/benchmark.h>
#include <png.h>
#include <squish.h>
#include <turbojpeg.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

// stb_image once more, with its JPEG reader, for the comparison only; static, so that it does not
// meet the viewer's copy.
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_JPEG
#define STBI_NO_STDIO
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#include <stb/stb_image.h>
#pragma GCC diagnostic pop

// [SECTION] generated pictures

namespace {

constexpr int side = 1024, distinct = 20, perIteration = 100;

std::vector<uint8_t> picture(int seed)
{
    std::vector<uint8_t> rgba(size_t(side) * side * 4);
    uint32_t noise = 2463534242u + uint32_t(seed) * 7919u;
    for (int y = 0; y < side; y++)
        for (int x = 0; x < side; x++) {
            noise ^= noise << 13, noise ^= noise >> 17, noise ^= noise << 5;
            uint8_t* p = &rgba[(size_t(y) * side + x) * 4];
            const float s = std::sin((x + seed * 37) * 0.013f) * std::cos((y - seed * 11) * 0.009f);
            const bool stripe = ((x / 64 + y / 96 + seed) % 5) == 0;
            p[0] = uint8_t(128 + 100 * s + (noise & 15));
            p[1] = uint8_t(stripe ? 230 : 60 + ((x * y) >> 12) % 120 + ((noise >> 8) & 7));
            p[2] = uint8_t((x + y + seed * 13) / 8 % 256);
            p[3] = uint8_t(255 - ((noise >> 16) & 31));
        }
    return rgba;
}

void pngWrite(png_structp png, png_bytep data, png_size_t length)
{
    auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

std::vector<uint8_t> encodePng(const std::vector<uint8_t>& rgba)
{
    std::vector<uint8_t> out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_write_fn(png, &out, pngWrite, nullptr);
    png_set_IHDR(png, info, side, side, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    std::vector<uint8_t> row(size_t(side) * 3);
    for (int y = 0; y < side; y++) {
        for (int x = 0; x < side; x++) std::memcpy(&row[size_t(x) * 3], &rgba[(size_t(y) * side + x) * 4], 3);
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

std::vector<uint8_t> encodeJpeg(const std::vector<uint8_t>& rgba)
{
    tjhandle tj = tjInitCompress();
    unsigned char* out = nullptr;
    unsigned long size = 0;
    tjCompress2(tj, rgba.data(), side, 0, side, TJPF_RGBX, &out, &size, TJSAMP_420, 90, 0);
    std::vector<uint8_t> bytes(out, out + size);
    tjFree(out);
    tjDestroy(tj);
    return bytes;
}

void put32(std::vector<uint8_t>& b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; i++) b[at + size_t(i)] = uint8_t(v >> (8 * i));
}

// A DDS file with the full chain of levels, each compressed from a box-filtered copy of the last.
std::vector<uint8_t> encodeDds(std::vector<uint8_t> rgba, bool dxt5)
{
    std::vector<uint8_t> out(128, 0);
    std::memcpy(out.data(), "DDS ", 4);
    int levels = 0;
    for (int s = side; s >= 1; s /= 2) levels++;
    put32(out, 4, 124), put32(out, 8, 0x1 | 0x2 | 0x4 | 0x1000 | 0x20000), put32(out, 12, side), put32(out, 16, side);
    put32(out, 28, uint32_t(levels)), put32(out, 76, 32), put32(out, 80, 0x4);
    std::memcpy(out.data() + 84, dxt5 ? "DXT5" : "DXT1", 4);
    put32(out, 108, 0x401008);
    const int flags = (dxt5 ? squish::kDxt5 : squish::kDxt1) | squish::kColourRangeFit;
    for (int s = side; s >= 1; s /= 2) {
        const size_t at = out.size();
        out.resize(at + size_t(squish::GetStorageRequirements(s, s, flags)));
        squish::CompressImage(rgba.data(), s, s, out.data() + at, flags);
        if (s == 1) break;
        std::vector<uint8_t> half(size_t(s / 2) * (s / 2) * 4);
        for (int y = 0; y < s / 2; y++)
            for (int x = 0; x < s / 2; x++)
                for (int c = 0; c < 4; c++) {
                    int sum = 0;
                    for (int d = 0; d < 4; d++) sum += rgba[(size_t(2 * y + d / 2) * s + 2 * x + d % 2) * 4 + c];
                    half[(size_t(y) * (s / 2) + x) * 4 + c] = uint8_t(sum / 4);
                }
        rgba.swap(half);
    }
    return out;
}

struct Files {
    std::vector<std::vector<uint8_t>> png, jpeg, dxt1, dxt5;
};

const Files& files()
{
    static Files f = [] {
        Files made;
        for (int i = 0; i < distinct; i++) {
            const std::vector<uint8_t> rgba = picture(i);
            made.png.push_back(encodePng(rgba));
            made.jpeg.push_back(encodeJpeg(rgba));
            made.dxt1.push_back(encodeDds(rgba, false));
            made.dxt5.push_back(encodeDds(rgba, true));
        }
        return made;
    }();
    return f;
}

// [SECTION] decoders

// Runs decode on 100 of the files per iteration; the counters give pictures per second and the
// mean size of one file.
template <typename Decode>
void decodeHundred(benchmark::State& state, const std::vector<std::vector<uint8_t>>& list, Decode decode)
{
    size_t bytes = 0;
    for (const auto& f : list) bytes += f.size();
    for (auto _ : state)
        for (int i = 0; i < perIteration; i++)
            if (!decode(list[size_t(i % distinct)])) state.SkipWithError("a picture did not decode");
    state.SetItemsProcessed(state.iterations() * perIteration);
    state.counters["fileKB"] = double(bytes) / list.size() / 1024;
}

bool ours(const std::vector<uint8_t>& file)
{
    TgaImage image;
    const bool ok = decodeImage(file.data(), file.size(), "bench", image) == 1;
    benchmark::DoNotOptimize(image.pixels.data());
    return ok && image.width == side;
}

bool withQImage(const std::vector<uint8_t>& file, const char* format)
{
    QImage image = QImage::fromData(file.data(), int(file.size()), format);
    benchmark::DoNotOptimize(image.constBits());
    return image.width() == side;
}

bool withLibpng(const std::vector<uint8_t>& file)
{
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, file.data(), file.size())) return false;
    image.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
    // A negative row stride gives the bottom row first, as the viewer keeps pictures.
    const bool ok = png_image_finish_read(&image, nullptr, pixels.data(), -int(PNG_IMAGE_ROW_STRIDE(image)), nullptr);
    benchmark::DoNotOptimize(pixels.data());
    return ok;
}

bool withStbJpeg(const std::vector<uint8_t>& file)
{
    int w = 0, h = 0, c = 0;
    stbi_uc* pixels = stbi_load_from_memory(file.data(), int(file.size()), &w, &h, &c, 3);
    benchmark::DoNotOptimize(pixels);
    stbi_image_free(pixels);
    return w == side;
}

}  // namespace

static void Png_Kestrane(benchmark::State& s) { decodeHundred(s, files().png, ours); }
static void Png_libpng(benchmark::State& s) { decodeHundred(s, files().png, withLibpng); }
static void Png_QImage(benchmark::State& s) { decodeHundred(s, files().png, [](auto& f) { return withQImage(f, "PNG"); }); }
static void Jpeg_Kestrane(benchmark::State& s) { decodeHundred(s, files().jpeg, ours); }
static void Jpeg_stbImage(benchmark::State& s) { decodeHundred(s, files().jpeg, withStbJpeg); }
static void Jpeg_QImage(benchmark::State& s) { decodeHundred(s, files().jpeg, [](auto& f) { return withQImage(f, "JPEG"); }); }
static void DdsDxt1_Kestrane(benchmark::State& s) { decodeHundred(s, files().dxt1, ours); }
static void DdsDxt5_Kestrane(benchmark::State& s) { decodeHundred(s, files().dxt5, ours); }

BENCHMARK(Png_Kestrane)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(Png_libpng)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(Png_QImage)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(Jpeg_Kestrane)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(Jpeg_stbImage)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(Jpeg_QImage)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(DdsDxt1_Kestrane)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(DdsDxt5_Kestrane)->Unit(benchmark::kMillisecond)->MinTime(2);

BENCHMARK_MAIN();
