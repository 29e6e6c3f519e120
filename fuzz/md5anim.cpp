// Fuzz target: the MD5 anim reader on arbitrary bytes, bound to a small skeleton and sampled at a
// few times, as the frames of the viewer sample it.
#include "input.h"

#include "anim/animate.h"
#include "load/load.h"
#include "model/model.h"

#include <cmath>

namespace {

// Three bones named as a fuzzed file may name them, the second and third children of the first.
void makeSkeleton(Model& model)
{
    const char* names[3] = {"root", "arm", "refcam"};
    model.bones.assign(3, Bone());
    for (int i = 0; i < 3; i++) {
        model.bones[i].name = names[i];
        model.bones[i].rotation[0] = model.bones[i].rotation[4] = model.bones[i].rotation[8] = 1;
    }
    model.bones[1].parentName = model.bones[2].parentName = "root";
    model.boneCount = 3;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    setUpFuzzTarget();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string& path = writeFuzzInput("fuzz.md5anim", data, size);
    Animation* animation = loadAnimation(LoadContext(), path);
    if (!animation) return 0;
    freeAnimation(animation);

    Model model;
    makeSkeleton(model);
    bindAnimation(model, LoadContext(), path);
    for (double t : {0.0, 0.37, -2.5, 1e6}) animate(model, t);

    Model camera;
    loadCameraAnimation(camera, LoadContext(), path);
    for (double t : {0.0, 0.37, 5.0}) {
        animateCamera(camera, t);
        float matrix[17];
        cameraMatrix(camera, -1, matrix);
    }
    return 0;
}
