// Fuzz target: the Targa reader on any bytes.
#include "input.h"

#include "model/tga.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    setUpFuzzTarget();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string& path = writeFuzzInput("fuzz.tga", data, size);
    TgaImage image;
    if (readTga(path.c_str(), image)) {
        // What the rest of the system relies on: exactly width x height pixels of the stated depth.
        const size_t expected = size_t(image.width) * size_t(image.height) * (image.bitsPerPixel / 8);
        if (image.width <= 0 || image.height <= 0 || image.pixels.size() != expected)
            fuzzCheckFailed("an image whose pixels are not width x height of its depth");
    }
    freeTga(image);
    return 0;
}
