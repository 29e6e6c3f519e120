// Fuzz target: the IQM reader on arbitrary bytes: the meshes loaded with the file's first anim
// bound, a frame's sampling and geometry update, and the anims picked by number and by name.
#include "input.h"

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
    glCaps.textureEnvDot3 = glCaps.cubeMap = glCaps.multitexture = true;
    Model model;
    loadModel(model, LoadContext(), path, path);
    for (double t : {0.0, 0.37, -2.5}) {
        model.animate(t);
        model.updateGeometry();
    }
    bindAnimation(model, LoadContext(), path + ":1");
    model.animate(0.5);
    bindAnimation(model, LoadContext(), path + ":idle");
    model.destroy();
    return 0;
}
