// The binding of an animation to a model's bones. A channel drives one attribute of one joint
// and binds by its joint's name; the sampling (anim/animate.cpp) writes through the bindings made
// here, the animated camera (anim/camera.cpp) reads channels by name. A frame-based animation
// binds joint for joint to a skeleton that matches it (anim/frames.cpp).
#include "anim/animate.h"

#include "model/model.h"

#include <strings.h>

void Model::unbindAnimation()
{
    if (animation) freeAnimation(animation);
    animation = nullptr;
}

// A bone without a name matches nothing, not even an empty name.
int32_t Model::findBone(const char* name) const
{
    if (!name || !*name) return -1;
    for (size_t i = 0; i < bones.size(); i++)
        if (bones[i].name == name) return int32_t(i);
    return -1;
}

void Model::bindChannels()
{
    if (!animation) return;
    if (animation->frames.frameCount > 0) {
        bindFrames(*this, *animation);
        return;
    }
    if (animation->vertexFrames.frameCount > 0) {
        bindVertexFrames(*this, *animation);
        return;
    }
    for (Channel& c : animation->channels) {
        int32_t b = findBone(c.joint.c_str());
        c.target = nullptr;
        c.bone = nullptr;
        if (b == -1 || b >= boneCount || size_t(b) >= bones.size() || !playable(c)) continue;
        Bone& bone = bones[size_t(b)];
        c.bone = &bone;
        const char* a = c.attribute.c_str();
        if (strcasecmp(a, "x") == 0) c.target = &bone.localTranslation[0];
        else if (strcasecmp(a, "y") == 0) c.target = &bone.localTranslation[1];
        else if (strcasecmp(a, "z") == 0) c.target = &bone.localTranslation[2];
        else if (c.attribute == "pitch") c.target = &bone.pitch;
        else if (c.attribute == "yaw") c.target = &bone.yaw;
        else if (c.attribute == "roll") c.target = &bone.roll;
    }
}
