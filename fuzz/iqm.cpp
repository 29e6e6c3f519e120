// Fuzz target: the IQM reader on arbitrary bytes: the meshes loaded with the file's first anim
// bound, a frame's sampling and geometry update, and the anims picked by number and by name.
#include "input.h"

#include "anim/animate.h"
#include "base/state.h"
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
    Model model(path.c_str(), path.c_str());
    for (double t : {0.0, 0.37, -2.5}) {
        animate(model, t);
        updateGeometry(model);
    }
    model.bindAnimation((path + ":1").c_str());
    animate(model, 0.5);
    model.bindAnimation((path + ":idle").c_str());
    model.destroy();
    return 0;
}
