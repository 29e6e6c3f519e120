// The pictures of a glTF file: glTF viewers read PNG and JPEG only. A picture whose file already is
// one of those is embedded as the file is (smaller than a new encoding, and the same pixels);
// Targa, BMP and DDS pictures, and the normal maps Kestrane builds, are encoded as PNG from the
// decoded texels. TgaImage rows run bottom first, PNG rows top first: the rows are turned over.
#include "convert.h"

#include "base/files.h"
#include "model/tga.h"

#include <zlib.h>

#include <cstdlib>
#include <cstring>

// stb's own deflate is slow and loose: zlib's at level 3 writes files a fifth smaller in half the
// time (a model whose pictures are a large DDS diffuse map and a built normal map: 0.62 s and
// 2.5 MB with stb's, 0.32 s and 1.9 MB with zlib's).
static unsigned char* zlibCompress(unsigned char* data, int size, int* outSize, int)
{
    uLongf bound = compressBound(uLong(size));
    auto* out = static_cast<unsigned char*>(std::malloc(bound));
    if (!out) return nullptr;
    if (compress2(out, &bound, data, uLong(size), 3) != Z_OK) {
        std::free(out);
        return nullptr;
    }
    *outSize = int(bound);
    return out;
}

#define STBIW_ZLIB_COMPRESS zlibCompress
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

namespace {

bool startsWith(const std::vector<char>& bytes, const char* magic, size_t n)
{
    return bytes.size() >= n && std::memcmp(bytes.data(), magic, n) == 0;
}

void append(void* context, void* data, int size)
{
    auto* out = static_cast<std::vector<unsigned char>*>(context);
    const auto* bytes = static_cast<const unsigned char*>(data);
    out->insert(out->end(), bytes, bytes + size);
}

}  // namespace

bool encodePng(const uint8_t* texels, int width, int height, int sourceChannels, int channels, EncodedPicture& out)
{
    if (!texels || width <= 0 || height <= 0 || sourceChannels < 1 || sourceChannels > 4 || channels < 1 ||
        channels > sourceChannels)
        return false;
    std::vector<uint8_t> rows(size_t(width) * size_t(height) * size_t(channels));
    for (int y = 0; y < height; y++) {
        const uint8_t* from = texels + size_t(height - 1 - y) * size_t(width) * size_t(sourceChannels);
        uint8_t* to = rows.data() + size_t(y) * size_t(width) * size_t(channels);
        if (channels == sourceChannels) {
            std::memcpy(to, from, size_t(width) * size_t(channels));
            continue;
        }
        for (int x = 0; x < width; x++)
            std::memcpy(to + size_t(x) * size_t(channels), from + size_t(x) * size_t(sourceChannels), size_t(channels));
    }
    out.bytes.clear();
    out.mimeType = "image/png";
    return stbi_write_png_to_func(append, &out.bytes, width, height, channels, rows.data(), width * channels) != 0 &&
           !out.bytes.empty();
}

bool encodePicture(const std::string& path, const TgaImage& image, EncodedPicture& out)
{
    std::vector<char> file;
    if (!path.empty() && readWholeFile(path.c_str(), file)) {
        if (startsWith(file, "\x89PNG\r\n\x1a\n", 8) || startsWith(file, "\xff\xd8\xff", 3)) {
            out.mimeType = file[0] == '\x89' ? "image/png" : "image/jpeg";
            out.bytes.assign(file.begin(), file.end());
            return true;
        }
    }
    const int channels = image.bitsPerPixel / 8;
    if (channels != 1 && channels != 3 && channels != 4) return false;
    if (image.pixels.size() < size_t(image.width) * size_t(image.height) * size_t(channels)) return false;
    return encodePng(image.pixels.data(), image.width, image.height, channels, channels, out);
}
