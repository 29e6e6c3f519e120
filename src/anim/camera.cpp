// The animated camera and the bone queries. A camera animation is an anim file whose joints are
// cameras: it is loaded into a model without meshes whose bones are made from the channels, played
// like any model's animation, and a "refcam" channel picks the active camera while "fov" channels
// give each camera's field of view. The bone-to-world query also serves lights that follow a bone.
//
// Sections: camera start time, load, update, queries.
// Uses: anim/animate.h (sampling), base/maths.h (matrices), the binding (anim/bind.cpp); load/load.cpp reads the file.

#include "anim/animate.h"

#include "base/maths.h"
#include "model/model.h"

#include <cmath>
#include <cstring>
#include <strings.h>

// [SECTION] Camera start time

CameraClock cameraClock;

// [SECTION] Load

void bindCameraAnimation(Model& model, Animation* given)
{
    model.unbindAnimation();
    model.animation = given;
    if (!model.animation)
        return;
    // A frame-based camera animation brings its joints: they become the bones, each a camera.
    // Such files carry no field of view; each camera gets 90 degrees.
    if (model.animation->frames.frameCount > 0) {
        const std::vector<FrameJoint>& joints = model.animation->frames.joints;
        model.bones.assign(joints.size(), Bone());
        for (size_t j = 0; j < joints.size(); j++) {
            model.bones[j].name = joints[j].name;
            if (joints[j].parent >= 0) {
                model.bones[j].parent = joints[j].parent;
                model.bones[j].parentName = joints[size_t(joints[j].parent)].name;
            }
        }
        model.boneCount = int32_t(model.bones.size());
        model.boneFov.assign(model.bones.size(), 90.0f);
        model.bindChannels();
        if (!model.animation->frames.bound)
            model.unbindAnimation();
        return;
    }
    model.bindChannels();
    for (const Channel& channel : model.animation->channels) {
        if (channel.joint.find("bounds") != std::string::npos || model.findBone(channel.joint.c_str()) >= 0)
            continue;
        Bone bone;
        bone.name = channel.joint;
        model.bones.push_back(bone);
        model.boneCount = int32_t(model.bones.size());
    }
    model.boneFov.assign(model.bones.size(), 0.0f);
    model.bindChannels();
    orderBones(model);
}

// [SECTION] Update

// The camera time T: the clock since the run's camera start S, looped over the animation's whole
// time span [A0, A1]. A span of zero holds the start.
static double cameraTime(const Animation& animation, double time)
{
    double a0 = animation.startTime, a1 = animation.endTime;
    double span = a1 - a0;
    if (span == 0 || !std::isfinite(span))
        return a0;
    double q = (time - cameraClock.startTime) / span;
    double f = std::fmod(q, 1.0);
    return a0 + f * span;
}

void animateCamera(Model& model, double time)
{
    if (!model.animation)
        return;
    if (!cameraClock.started)
        cameraClock.startTime = time, cameraClock.started = true;
    double t = cameraTime(*model.animation, time);
    animate(model, time);

    for (const Channel& channel : model.animation->channels) {
        if (strcasecmp(channel.joint.c_str(), "refcam") != 0)
            continue;
        // The refcam key is held for the whole frame: only its key index is sampled.
        KeySample key;
        if (!sampleKeys(channel, (t - channel.startTime) * channel.frameRate, key))
            continue;
        float value = std::trunc(key.a);
        int32_t strings = int32_t(channel.strings.size());
        if (channel.stringCount < strings)
            strings = channel.stringCount;
        if (value >= 0 && value < float(strings)) {
            model.cameraKey = int32_t(value);
            model.cameraBone = model.findBone(channel.strings[model.cameraKey].c_str());
        } else {
            // Not an index into the strings: as for a missing joint, camera 0.
            model.cameraKey = value >= -2147483648.0f && value < 2147483648.0f ? int32_t(value) : -1;
            model.cameraBone = 0;
        }
    }
    if (model.cameraBone < 0 || model.cameraBone >= model.boneCount)
        model.cameraBone = 0;

    for (const Channel& channel : model.animation->channels) {
        if (strcasecmp(channel.attribute.c_str(), "fov") != 0)
            continue;
        int32_t b = model.findBone(channel.joint.c_str());
        if (b < 0 || b >= int32_t(model.boneFov.size()))
            continue;
        KeySample key;
        if (sampleKeys(channel, (t - channel.startTime) * channel.frameRate, key))
            model.boneFov[b] = key.a + key.t * (key.b - key.a);
    }
}

// [SECTION] Queries

void boneWorldMatrix(const Model& model, int bone, float result[16])
{
    if (bone < 0 || bone >= model.boneCount || bone >= int32_t(model.bones.size()))
        return;
    const Bone& b = model.bones[bone];
    float local[16] = {b.rotation[0], b.rotation[1], b.rotation[2], 0,
                       b.rotation[3], b.rotation[4], b.rotation[5], 0,
                       b.rotation[6], b.rotation[7], b.rotation[8], 0,
                       b.position[0], b.position[1], b.position[2], 1};
    multiplyMatrices(local, model.placement, result);  // placement * local
}

void cameraMatrix(const Model& model, int bone, float result[17])
{
    if (!model.animation || model.boneCount <= 0 || model.bones.empty())
        return;
    if (bone < 0 || bone >= model.boneCount || bone >= int32_t(model.bones.size()))
        bone = model.cameraBone;
    if (bone < 0 || bone >= model.boneCount || bone >= int32_t(model.bones.size()))
        bone = 0;
    boneWorldMatrix(model, bone, result);
    result[16] = bone < int32_t(model.boneFov.size()) ? model.boneFov[bone] : 0.0f;
}
