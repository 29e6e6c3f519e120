// Fuzz target: an OBJ file and its material library, read by the OBJ reader, and what it hands on
// checked against what the completion step relies on. The input is the OBJ text, optionally
// followed by a line "#MTL" and the library text, written as "fuzz.mtl" beside the OBJ file.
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
    model.readObj((dir + "fuzz.obj").c_str());
    checkStaticModel(model);
    model.destroy();
    return 0;
}
