// Fuzz target: the MD5 anim reader on arbitrary bytes as version 10 files reach it, bound to a
// fixed two-joint skeleton (which most inputs do not match) and, as a camera animation, to the
// skeleton of its own joints, and sampled at a few times as the frames of the viewer sample it.
#include "input.h"

#include "anim/animate.h"
#include "load/load.h"
#include "model/model.h"

namespace {

void makeSkeleton(Model& model)
{
    model.bones.assign(2, Bone());
    model.bones[0].name = "origin";
    model.bones[1].name = "arm";
    model.bones[1].parentName = "origin";
    model.boneCount = 2;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    setUpFuzzTarget();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string& path = writeFuzzInput("fuzz10.md5anim", data, size);
    Model model;
    makeSkeleton(model);
    bindAnimation(model, LoadContext(), path);
    for (double t : {0.0, 0.37, -2.5, 1e6}) animate(model, t);

    Model camera;
    loadCameraAnimation(camera, LoadContext(), path);
    for (double t : {0.0, 0.37, 5.0, -1e9}) {
        animateCamera(camera, t);
        float matrix[17];
        cameraMatrix(camera, -1, matrix);
    }
    return 0;
}
