// Small skeletons and animations built by filling the public fields, for the animation tests.
#pragma once

#include "anim/animate.h"
#include "base/maths.h"
#include "base/log.h"
#include "model/model.h"

#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

// A bone named name whose parent is the bone of index parent (-1: a root).
inline Bone rigBone(const char* name, int parent, const char* parentName = nullptr)
{
    Bone bone;
    bone.name = name;
    if (parent >= 0) {
        bone.parent = parent;
        bone.parentName = parentName ? parentName : "parent";
    }
    return bone;
}

// Field of a bone that a channel of this attribute drives, as the anim reader binds it.
inline float* rigTarget(Bone& bone, const std::string& attribute)
{
    if (attribute == "x") return &bone.localTranslation[0];
    if (attribute == "y") return &bone.localTranslation[1];
    if (attribute == "z") return &bone.localTranslation[2];
    if (attribute == "pitch") return &bone.pitch;
    if (attribute == "yaw") return &bone.yaw;
    if (attribute == "roll") return &bone.roll;
    return nullptr;
}

struct RigChannel {
    std::string joint, attribute;
    float startTime, endTime, frameRate;
    int rangeFirst, rangeLast;
    std::vector<float> keys;
    std::vector<std::string> strings;

    RigChannel(std::string joint, std::string attribute, float startTime, float endTime, float frameRate,
               int rangeFirst, int rangeLast, std::vector<float> keys, std::vector<std::string> strings = {})
        : joint(std::move(joint)), attribute(std::move(attribute)), startTime(startTime), endTime(endTime),
          frameRate(frameRate), rangeFirst(rangeFirst), rangeLast(rangeLast), keys(std::move(keys)),
          strings(std::move(strings)) {}
};

inline Channel makeChannel(const RigChannel& wanted)
{
    Channel channel;
    channel.joint = wanted.joint;
    channel.attribute = wanted.attribute;
    channel.startTime = wanted.startTime;
    channel.endTime = wanted.endTime;
    channel.frameRate = wanted.frameRate;
    channel.rangeFirst = wanted.rangeFirst;
    channel.rangeLast = wanted.rangeLast;
    channel.keys = wanted.keys;
    channel.keyCount = int32_t(wanted.keys.size());
    channel.strings = wanted.strings;
    channel.stringCount = int32_t(wanted.strings.size());
    return channel;
}

// Binds an animation of these channels to the model, channel to bone by joint name.
inline void rigAnimation(Model& model, std::initializer_list<RigChannel> channels)
{
    if (model.animation) freeAnimation(model.animation);
    model.animation = new Animation;
    for (const RigChannel& wanted : channels) {
        Channel channel = makeChannel(wanted);
        for (Bone& bone : model.bones)
            if (bone.name == wanted.joint) {
                channel.bone = &bone;
                channel.target = rigTarget(bone, wanted.attribute);
                if (!channel.target) channel.bone = nullptr;
                break;
            }
        model.animation->channels.push_back(channel);
        if (wanted.startTime < model.animation->startTime) model.animation->startTime = wanted.startTime;
        if (wanted.endTime > model.animation->endTime) model.animation->endTime = wanted.endTime;
    }
    model.animation->channelCount = int32_t(model.animation->channels.size());
}

inline void rigSkeleton(Model& model, std::initializer_list<Bone> bones)
{
    model.bones = bones;
    model.boneCount = int32_t(model.bones.size());
}

inline std::string readDebugLog()
{
    std::ifstream in("debuglog.txt", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The image of point p under a 4 x 4 column-major matrix.
inline std::vector<float> transformPoint(const float m[16], float x, float y, float z)
{
    return {m[0] * x + m[4] * y + m[8] * z + m[12], m[1] * x + m[5] * y + m[9] * z + m[13],
            m[2] * x + m[6] * y + m[10] * z + m[14]};
}
