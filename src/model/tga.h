// Targa images: uncompressed true-colour (type 2) and grey (type 3), 8, 24 or 32 bits.
// Pixel layout of a TgaImage: height rows of width pixels, bottom row first and left to right
// (a file stored with another origin is flipped while reading); 3 bytes R, G, B per pixel at 24
// bits, 4 bytes R, G, B, A at 32 bits, 1 byte at 8 bits. readTga reads no run-length (type 10)
// or colour-mapped file; model/images.h reads those and the other picture formats into the same
// record.
#pragma once

#include <cstdint>
#include <vector>

// One stored mipmap level of a block-compressed picture: the file's blocks, turned upside down
// (model/dds.cpp) so that they go to GL in the row order of every other picture.
struct CompressedLevel {
    int width = 0, height = 0;
    std::vector<uint8_t> blocks;  // 4 x 4 texel blocks turned to the viewer's order: bottom row first
};

enum ImageFormat : uint8_t { unknownImage, tgaImage, pngImage, jpgImage, bmpImage, ddsImage };
enum BlockFormat : uint8_t { noBlocks, dxt1Blocks, dxt1AlphaBlocks, dxt3Blocks, dxt5Blocks, bc5Blocks };

struct TgaImage {
    uint8_t imageType = 0;      // 2 true colour, 3 grey (pictures of other formats: the Targa type they match)
    int16_t width = 0;
    int16_t height = 0;
    uint8_t bitsPerPixel = 0;   // 8, 24 or 32
    std::vector<uint8_t> pixels;
    uint8_t format = unknownImage;  // the file's format (ImageFormat)
    int32_t mipLevels = 1;          // levels the file stores
    uint8_t blockFormat = noBlocks; // a DDS file's block compression (BlockFormat)
    std::vector<CompressedLevel> compressedLevels;  // that file's levels, for a compressed upload
};

int readTga(const char* path, TgaImage& image);  // 1 when read, 0 otherwise (image left empty)
void freeTga(TgaImage& image);
