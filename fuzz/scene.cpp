// Fuzz target: the scene file reader on arbitrary bytes.
#include "input.h"

#include "base/state.h"
#include "scene/scene.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string path = writeFuzzInput(data, size, ".txt");
    scene = Scene();
    renderOptions = RenderOptions();
    loadSceneFile(path.c_str());
    return 0;
}
