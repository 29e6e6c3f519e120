// Targa reader: uncompressed true-colour (type 2) and grey (type 3) images of 8, 24 or 32 bits.
// Probe the header, decide, then read: a file that is not one of these, or whose pixel data is
// shorter than its header promises, is not read, and nothing larger than the file is allocated.
// Run-length files (type 10) and other image types are not read.
#include "model/tga.h"

#include "base/files.h"
#include "base/log.h"

#include <cstdio>
#include <utility>

// [SECTION] helpers

static uint16_t little16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }

// Rows end up bottom row first and left to right whatever the file's origin: descriptor bit 4 set
// means the file's rows run right to left, bit 5 set means the top row comes first.
static void applyOrigin(TgaImage& image, uint8_t descriptor)
{
    const size_t bytesPerPixel = image.bitsPerPixel / 8;
    const size_t rowBytes = size_t(image.width) * bytesPerPixel;
    uint8_t* pixels = image.pixels.data();
    if (descriptor & 0x10) {
        for (int y = 0; y < image.height; y++) {
            uint8_t* row = pixels + size_t(y) * rowBytes;
            for (int l = 0, r = image.width - 1; l < r; l++, r--)
                for (size_t b = 0; b < bytesPerPixel; b++)
                    std::swap(row[size_t(l) * bytesPerPixel + b], row[size_t(r) * bytesPerPixel + b]);
        }
    }
    if (descriptor & 0x20) {
        for (int top = 0, bottom = image.height - 1; top < bottom; top++, bottom--)
            std::swap_ranges(pixels + size_t(top) * rowBytes, pixels + size_t(top + 1) * rowBytes,
                             pixels + size_t(bottom) * rowBytes);
    }
}

// A file that opened but is not read says why: it is a texture someone expected to see.
static int reject(FILE* f, const char* path, const char* why)
{
    std::fclose(f);
    logText("Targa file not read (");
    logText(why);
    logText("): ");
    logText(path);
    logText("\n");
    return 0;
}

// [SECTION] operations

int readTga(const char* path, TgaImage& image)
{
    freeTga(image);
    FILE* f = openFile(path, "rb");
    if (!f) return 0;

    long fileSize = -1;
    if (std::fseek(f, 0, SEEK_END) == 0) fileSize = std::ftell(f);
    uint8_t header[18];
    if (fileSize < 18 || std::fseek(f, 0, SEEK_SET) != 0 || std::fread(header, 1, 18, f) != 18)
        return reject(f, path, "header cut short");

    const uint8_t idLength = header[0];
    const uint8_t colourMapType = header[1];
    const uint8_t imageType = header[2];
    const uint16_t colourMapLength = little16(header + 5);
    const uint8_t colourMapEntryBits = header[7];
    const int16_t width = int16_t(little16(header + 12));
    const int16_t height = int16_t(little16(header + 14));
    const uint8_t bitsPerPixel = header[16];
    const uint8_t descriptor = header[17];

    if (imageType != 2 && imageType != 3) return reject(f, path, "not an uncompressed true-colour or grey image");
    if (bitsPerPixel != 8 && bitsPerPixel != 24 && bitsPerPixel != 32)
        return reject(f, path, "bits per pixel not 8, 24 or 32");
    if (width <= 0 || height <= 0) return reject(f, path, "width or height not positive");

    // The identification field and any colour map lie between the header and the pixels.
    const long colourMapBytes = colourMapType == 1 ? long(colourMapLength) * ((colourMapEntryBits + 7) / 8) : 0;
    const long dataStart = 18 + long(idLength) + colourMapBytes;
    const size_t pixelBytes = size_t(width) * size_t(height) * (bitsPerPixel / 8);
    if (dataStart > fileSize || size_t(fileSize - dataStart) < pixelBytes || std::fseek(f, dataStart, SEEK_SET) != 0)
        return reject(f, path, "pixel data shorter than width x height");

    image.pixels.resize(pixelBytes);
    if (std::fread(image.pixels.data(), 1, pixelBytes, f) != pixelBytes) {
        freeTga(image);
        return reject(f, path, "read failed");
    }
    std::fclose(f);

    image.imageType = imageType;
    image.format = tgaImage;
    image.width = width;
    image.height = height;
    image.bitsPerPixel = bitsPerPixel;
    if (bitsPerPixel != 8) {
        // The file holds blue, green, red (alpha last); the system works in red, green, blue.
        const size_t step = bitsPerPixel / 8;
        for (size_t i = 0; i < pixelBytes; i += step) std::swap(image.pixels[i], image.pixels[i + 2]);
    }
    applyOrigin(image, descriptor);
    return 1;
}

void freeTga(TgaImage& image) { image = TgaImage(); }
