// Fuzz target: an OBJ file and its material library, read by the OBJ reader, and what it hands on
// checked against what the completion step relies on. The input is the OBJ text, optionally
// followed by a line "#MTL" and the library text, written as "fuzz.mtl" beside the OBJ file.
#include "input.h"

#include "model/model.h"

#include <cstring>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    setUpFuzzTarget();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const char* text = reinterpret_cast<const char*>(data);
    const char* split = static_cast<const char*>(memmem(text, size, "\n#MTL\n", 6));
    const size_t objSize = split ? size_t(split - text) : size;
    const std::string& path = writeFuzzInput("fuzz.obj", data, objSize);
    if (split) writeFuzzInput("fuzz.mtl", data + objSize + 6, size - objSize - 6);
    else writeFuzzInput("fuzz.mtl", data, 0);

    Model model;
    model.readObj(path.c_str());
    checkStaticModel(model);
    model.destroy();
    return 0;
}
