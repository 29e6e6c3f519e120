// Fuzz target: the scene file reader on arbitrary bytes.
#include "input.h"

#include "base/state.h"
#include "scene/scene.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    setUpFuzzTarget();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string& path = writeFuzzInput("fuzz.txt", data, size);
    scene = Scene();
    renderOptions = RenderOptions();
    loadSceneFile(path.c_str());
    return 0;
}
