// Fuzz target: the MD3 reader on arbitrary bytes, optionally followed by "\nSKIN\n" and the text of
// a skin, written as "fuzz.md3_0.skin" beside the model. What the reader hands on is checked
// against what the completion step relies on (a static model, frames of every vertex the model
// plays, finite tags); then the whole load, a few frames posed between the file's frames, and its
// tags sampled.
#include "input.h"

#include "anim/animate.h"
#include "base/files.h"
#include "base/state.h"
#include "load/load.h"
#include "model/model.h"
#include "model/readers.h"

#include <cmath>
#include <cstring>

namespace {

// Every mesh read has frames of its vertices for each frame the model plays; every tag value is
// a finite number.
void checkFrames(const Model& model)
{
    const Animation* a = model.animation;
    if (!a) return;
    const VertexAnimation& frames = a->vertexFrames;
    if (frames.frameCount < 1 || frames.meshes.size() != model.meshes.size())
        fuzzCheckFailed("vertex frames of another number of meshes");
    for (size_t m = 0; m < model.meshes.size(); m++) {
        const size_t values = size_t(frames.frameCount) * size_t(model.meshes[m].vertexCount) * 3;
        if (frames.meshes[m].vertexCount != model.meshes[m].vertexCount || frames.meshes[m].positions.size() != values ||
            frames.meshes[m].normals.size() != values)
            fuzzCheckFailed("a mesh without a frame of each vertex");
    }
    const size_t tags = frames.tags.names.size();
    if (frames.tags.origins.size() != size_t(frames.frameCount) * tags * 3 ||
        frames.tags.axes.size() != size_t(frames.frameCount) * tags * 9)
        fuzzCheckFailed("tags without a value of each frame");
    for (float v : frames.tags.origins)
        if (!std::isfinite(v)) fuzzCheckFailed("a tag origin that is not a number");
    for (float v : frames.tags.axes)
        if (!std::isfinite(v)) fuzzCheckFailed("a tag axis that is not a number");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    setUpFuzzTarget();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const uint8_t* split = static_cast<const uint8_t*>(memmem(data, size, "\nSKIN\n", 6));
    const size_t md3Size = split ? size_t(split - data) : size;
    const std::string& path = writeFuzzInput("fuzz.md3", data, md3Size);
    if (split) writeFuzzInput("fuzz.md3_0.skin", data + md3Size + 6, size - md3Size - 6);
    else writeFuzzInput("fuzz.md3_0.skin", data, 0);

    FileBytes bytes;
    if (readWholeFile(path.c_str(), bytes)) {
        Model read;
        ReaderInput input;
        input.path = path;
        input.bytes = &bytes;
        readMd3(read, input);
        checkStaticModel(read);
        checkFrames(read);
    }

    skinOptions.tangentFrames = true;
    Model model;
    loadModel(model, LoadContext(), path);
    for (double t : {0.0, 0.05, 0.37, -2.5}) {
        animate(model, t);
        updateGeometry(model);
    }
    if (model.animation)
        for (size_t k = 0; k < model.animation->vertexFrames.tags.names.size(); k++) {
            TagPose pose;
            sampleTag(model.animation->vertexFrames, int(k), 0.12, pose);
        }
    model.destroy();
    return 0;
}
