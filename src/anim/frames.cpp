// Sampling of frame-based animations (MD5 version 10, IQM). Every frame holds each joint's position
// and orientation relative to its parent; the clock picks two frames and the fraction between them,
// positions are lerped and orientations slerped along the shortest path, and each joint is then
// taken to object space from its parent: pos = parent.pos + rotate(parent.q, pos), q = parent.q q.
// The result goes where skinning, the skeleton view and the bone queries read every pose: each
// bone's position, rotation and matrix.
//
// The per-frame path writes into the bones and the animation's own scratch, made at binding: it
// allocates nothing. Quaternions are normalised exactly, not with the table estimate, whose error
// would add up down a chain of joints.
//
// [SECTION] Binding
// [SECTION] Sampling
#include "anim/animate.h"

#include "base/log.h"
#include "base/maths.h"
#include "model/model.h"

#include <cmath>
#include <cstring>
#include <string>

// [SECTION] Binding

static int32_t boneParentIndex(const Bone& bone) { return bone.parentName.empty() ? -1 : bone.parent; }

// The first way the skeleton differs from the animation's joints; empty when it matches.
static std::string firstMismatch(const Model& model, const FrameAnimation& frames)
{
    const int32_t joints = int32_t(frames.joints.size());
    if (joints != model.boneCount || size_t(joints) > model.bones.size())
        return "the animation has " + std::to_string(joints) + " joints, the mesh " + std::to_string(model.boneCount);
    for (int32_t j = 0; j < joints; j++) {
        const FrameJoint& joint = frames.joints[size_t(j)];
        const Bone& bone = model.bones[size_t(j)];
        // An animation-only IQM file may leave its joints unnamed: then only the parents count.
        if (!joint.name.empty() && joint.name != bone.name)
            return "joint " + std::to_string(j) + " is \"" + joint.name + "\" in the animation, \"" + bone.name +
                   "\" in the mesh";
        if (joint.parent != boneParentIndex(bone))
            return "joint " + std::to_string(j) + " (\"" + bone.name + "\") has parent " + std::to_string(joint.parent) +
                   " in the animation, " + std::to_string(boneParentIndex(bone)) + " in the mesh";
    }
    return {};
}

void bindFrames(Model& model, Animation& animation)
{
    FrameAnimation& frames = animation.frames;
    std::string mismatch = firstMismatch(model, frames);
    frames.bound = mismatch.empty();
    if (!frames.bound) {
        std::string mesh = model.fileName.empty() ? std::string("the model") : model.fileName;
        logText((animation.path + ": not bound to " + mesh + ": " + mismatch + "\n").c_str());
        return;
    }
    frames.pose.assign(frames.joints.size() * 7, 0.0f);
    orderBones(model);
}

// [SECTION] Sampling

FramePosition framePosition(double time, float frameRate, int32_t frameCount)
{
    FramePosition at;
    if (frameCount <= 0) return at;
    // Frame 0 at clock 0; a rate that is not a positive number holds frame 0.
    double v = time * double(frameRate);
    if (!(frameRate > 0) || !std::isfinite(v)) v = 0;
    v = std::fmod(v, double(frameCount));
    if (v < 0) v += frameCount;
    at.first = int32_t(v);
    if (at.first >= frameCount) at.first = frameCount - 1;
    at.second = at.first + 1 < frameCount ? at.first + 1 : 0;
    at.t = float(v - at.first);
    return at;
}

void sampleFrames(Model& model, double time)
{
    FrameAnimation& frames = model.animation->frames;
    const int32_t joints = int32_t(frames.joints.size());
    const size_t frameValues = size_t(frames.frameCount) * size_t(joints);
    if (!frames.bound || joints != model.boneCount || size_t(joints) > model.bones.size() ||
        frames.positions.size() < frameValues * 3 || frames.orientations.size() < frameValues * 4 ||
        frames.pose.size() < size_t(joints) * 7)
        return;
    if (model.boneOrder.size() != size_t(joints)) orderBones(model);

    const FramePosition at = framePosition(time, frames.frameRate, frames.frameCount);
    const int32_t first = at.first, second = at.second;
    const float t = at.t;

    const float* p0 = &frames.positions[size_t(first) * size_t(joints) * 3];
    const float* p1 = &frames.positions[size_t(second) * size_t(joints) * 3];
    const float* q0 = &frames.orientations[size_t(first) * size_t(joints) * 4];
    const float* q1 = &frames.orientations[size_t(second) * size_t(joints) * 4];
    for (int32_t b : model.boneOrder) {
        float* pose = &frames.pose[size_t(b) * 7];
        float position[3], orientation[4];
        for (int c = 0; c < 3; c++) position[c] = p0[b * 3 + c] + t * (p1[b * 3 + c] - p0[b * 3 + c]);
        slerp(&q0[b * 4], &q1[b * 4], t, orientation);
        const int32_t parent = model.boneParents[size_t(b)];
        if (parent >= 0) {
            const float* parentPose = &frames.pose[size_t(parent) * 7];
            float turned[3];
            rotateByQuaternion(parentPose + 3, position, turned);
            for (int c = 0; c < 3; c++) position[c] = parentPose[c] + turned[c];
            multiplyQuaternions(parentPose + 3, orientation, orientation);
            normalizeQuaternion(orientation);
        }
        std::memcpy(pose, position, sizeof position);
        std::memcpy(pose + 3, orientation, sizeof orientation);

        Bone& bone = model.bones[size_t(b)];
        std::memcpy(bone.position, position, sizeof position);
        quaternionToRotation(orientation, bone.rotation);
        const float* r = bone.rotation;
        const float matrix[16] = {r[0], r[1], r[2], 0, r[3], r[4], r[5], 0, r[6], r[7], r[8], 0,
                                  position[0], position[1], position[2], 1};
        std::memcpy(bone.matrix, matrix, sizeof matrix);
    }
}
