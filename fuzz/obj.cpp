// Fuzz target: an OBJ file and its material library, loaded and completed as the viewer loads
// them. The input is the OBJ text, optionally followed by a line "#MTL" and the library text,
// which is written as "fuzz.mtl" beside the OBJ file.
#include "model/model.h"

#include "base/invsqrt.h"
#include "fuzz_files.h"

#include <cstring>
#include <filesystem>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    sendDebugLogNowhere();
    buildInvSqrtTable();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string dir = fuzzFolder() + "-obj/";
    static const bool made = std::filesystem::create_directories(dir) || true;
    (void)made;
    const char* text = reinterpret_cast<const char*>(data);
    const char* split = static_cast<const char*>(memmem(text, size, "\n#MTL\n", 6));
    const size_t objSize = split ? size_t(split - text) : size;
    writeFuzzFile(dir + "fuzz.obj", data, objSize);
    if (split) writeFuzzFile(dir + "fuzz.mtl", data + objSize + 6, size - objSize - 6);
    else writeFuzzFile(dir + "fuzz.mtl", data, 0);

    Model model;
    model.readmeshfromfile((dir + "fuzz.obj").c_str(), nullptr);
    model.destroy();
    return 0;
}
