// Fuzz target: the MD5 mesh reader on arbitrary bytes, followed by the frame's geometry update on
// whatever it loaded (skinning, normals and tangent frames read every index the reader kept).
#include "input.h"

#include "anim/animate.h"
#include "base/state.h"
#include "load/load.h"
#include "model/model.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    setUpFuzzTarget();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string& path = writeFuzzInput("fuzz.md5mesh", data, size);
    skinOptions.tangentFrames = true;
    Model model;
    loadModel(model, LoadContext(), path);
    updateGeometry(model);
    model.destroy();
    return 0;
}
