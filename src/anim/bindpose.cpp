// The bind pose on demand (the B key): every bone back where the mesh file put it, as the load left
// the skeleton before any animation moved it; a model of vertex frames in its first frame.
#include "anim/animate.h"

#include "base/maths.h"
#include "model/model.h"

#include <cstring>

void showBindPose(Model& model)
{
    static const int rotationEntries[9] = {0, 1, 2, 4, 5, 6, 8, 9, 10};
    for (Bone& bone : model.bones) {
        std::memcpy(bone.position, bone.bindPosition, sizeof bone.position);
        std::memcpy(bone.rotation, bone.bindRotation, sizeof bone.rotation);
        identityMatrix(bone.matrix);
        for (int e = 0; e < 9; e++) bone.matrix[rotationEntries[e]] = bone.rotation[e];
        for (int i = 0; i < 3; i++) bone.matrix[12 + i] = bone.position[i];
    }
    if (model.animation && model.animation->vertexFrames.bound) poseVertexFrames(model, 0);
}
