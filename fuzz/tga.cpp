// Fuzz target: the Targa reader on any bytes.
#include "model/tga.h"

#include "fuzz_files.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    sendDebugLogNowhere();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string path = fuzzFilePath(".tga");
    writeFuzzFile(path, data, size);
    TgaImage image;
    if (readTga(path.c_str(), image)) {
        // What the rest of the system relies on: exactly width x height pixels of the stated depth.
        const size_t expected = size_t(image.width) * size_t(image.height) * (image.bitsPerPixel / 8);
        if (image.width <= 0 || image.height <= 0 || image.pixels.size() != expected) __builtin_trap();
    }
    freeTga(image);
    return 0;
}
