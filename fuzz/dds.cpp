// Fuzz target: the DDS reader from memory, and the block decoder on every level it keeps.
#include "input.h"

#include "model/images.h"

#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    setUpFuzzTarget();
    maxDecodedImageBytes = 16 << 20;
    return 0;
}

void checkImage(const TgaImage& image)
{
    if (image.width <= 0 || image.height <= 0) fuzzCheckFailed("a picture without width or height");
    if (image.pixels.size() != size_t(image.width) * size_t(image.height) * (image.bitsPerPixel / 8))
        fuzzCheckFailed("a picture whose pixels are not width x height of its depth");
    if (!image.compressedLevels.empty() && image.compressedLevels.size() != size_t(image.mipLevels))
        fuzzCheckFailed("kept block levels that are not the levels the file stores");
    for (const CompressedLevel& l : image.compressedLevels)
        if (l.blocks.size() != blockLevelBytes(l.width, l.height, image.blockFormat))
            fuzzCheckFailed("a block level whose bytes are not what its sides take");
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Every input is read as a DDS file: the magic is the only thing the fuzzer need not find.
    std::vector<uint8_t> bytes(data, data + size);
    if (bytes.size() >= 4) std::memcpy(bytes.data(), "DDS ", 4);
    TgaImage image;
    if (decodeDds(bytes.data(), bytes.size(), "fuzz.dds", image)) {
        checkImage(image);
        std::vector<uint8_t> rgba;
        for (const CompressedLevel& l : image.compressedLevels) {
            decodeBlocks(l, image.blockFormat, rgba);
            if (rgba.size() != size_t(l.width) * size_t(l.height) * 4) fuzzCheckFailed("a decoded level of other sides");
        }
    }
    return 0;
}
