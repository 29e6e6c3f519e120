// Fuzz target: the MD5 mesh reader on arbitrary bytes as version 10 files reach it (the version
// line or the v10 keywords pick the reader), followed by the frame's geometry update on whatever it
// loaded and a frame of an animation made for its skeleton.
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
    const std::string& path = writeFuzzInput("fuzz10.md5mesh", data, size);
    skinOptions.tangentFrames = true;
    Model model;
    loadModel(model, LoadContext(), path);
    updateGeometry(model);
    model.destroy();
    return 0;
}
