// Fuzz target: picture decoding by content (Targa of every type, PNG, JPEG, BMP, DDS) on any bytes.
#include "input.h"

#include "model/images.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    setUpFuzzTarget();
    // A few kilobytes may declare the largest picture the cap allows; decoding that much per input
    // would only slow the search for faults. The checks are the same at any cap.
    maxDecodedImageBytes = 16 << 20;
    return 0;
}

// What the rest of the system relies on: exactly width x height pixels of the stated depth, and
// block levels of exactly the bytes their sides take.
void checkImage(const TgaImage& image)
{
    if (image.width <= 0 || image.height <= 0) fuzzCheckFailed("a picture without width or height");
    if (image.bitsPerPixel != 8 && image.bitsPerPixel != 24 && image.bitsPerPixel != 32)
        fuzzCheckFailed("a picture of another depth than 8, 24 or 32 bits");
    if (image.pixels.size() != size_t(image.width) * size_t(image.height) * (image.bitsPerPixel / 8))
        fuzzCheckFailed("a picture whose pixels are not width x height of its depth");
    if (image.mipLevels < 1) fuzzCheckFailed("a picture without levels");
    for (const CompressedLevel& l : image.compressedLevels)
        if (l.blocks.size() != blockLevelBytes(l.width, l.height, image.blockFormat))
            fuzzCheckFailed("a block level whose bytes are not what its sides take");
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string& path = writeFuzzInput("fuzz.pic", data, size);
    TgaImage image;
    if (readImage(path.c_str(), image)) checkImage(image);
    return 0;
}
