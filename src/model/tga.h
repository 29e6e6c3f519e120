// Targa images: uncompressed true-colour (type 2) and grey (type 3), 8, 24 or 32 bits.
// Pixel layout of a TgaImage: height rows of width pixels, bottom row first and left to right
// (a file stored with another origin is flipped while reading); 3 bytes R, G, B per pixel at 24
// bits, 4 bytes R, G, B, A at 32 bits, 1 byte at 8 bits. Run-length files (type 10) are not read.
#pragma once

#include <cstdint>
#include <vector>

struct TgaImage {
    uint8_t imageType = 0;      // 2 true colour, 3 grey
    int16_t width = 0;
    int16_t height = 0;
    uint8_t bitsPerPixel = 0;   // 8, 24 or 32
    std::vector<uint8_t> pixels;
};

int readTga(const char* path, TgaImage& image);  // 1 when read, 0 otherwise (image left empty)
void freeTga(TgaImage& image);
