// Fuzz target: the IQM reader on arbitrary bytes: the meshes loaded with the file's first anim
// bound, a frame's sampling and geometry update, and the anims picked by number and by name.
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
    const std::string& path = writeFuzzInput("fuzz.iqm", data, size);
    skinOptions.tangentFrames = true;
    Model model;
    loadModel(model, LoadContext(), path, path);
    for (double t : {0.0, 0.37, -2.5}) {
        animate(model, t);
        updateGeometry(model);
    }
    bindAnimation(model, LoadContext(), path + ":1");
    animate(model, 0.5);
    bindAnimation(model, LoadContext(), path + ":idle");
    model.destroy();
    return 0;
}
