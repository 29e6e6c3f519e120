// Skeletal animation sampling. Each frame the channels of the bound animation are sampled at the
// clock into the bones (channel pass); then every bone's world matrix is built from its parent's
// matrix, its animated translation and an orientation interpolated along the shortest arc between
// the orientations of two keys (bone pass). Skinning, the skeleton view and the bone queries read
// the resulting position and rotation of every bone.
//
// Sections: key sampling, posing order, animate.
// Uses: the matrix operations of base/maths.h, the debug log.

#include "anim/animate.h"

#include "base/log.h"
#include "base/maths.h"
#include "model/model.h"

#include <cmath>
#include <cstring>
#include <string>

// [SECTION] Key sampling

bool sampleKeys(const Channel& channel, double v, KeySample& sample)
{
    int64_t count = channel.keyCount < int64_t(channel.keys.size()) ? channel.keyCount : int64_t(channel.keys.size());
    if (count <= 0 || !std::isfinite(v))
        return false;
    // floor, not truncation toward zero: the same for every frame position from 0 up, and below 0
    // it keeps t in [0, 1), so a position just before the first frame holds the first key instead of
    // running backwards past it (as the camera does with its clock before S).
    double k = std::floor(v);
    double kc = k;
    bool clamped = false;
    if (k > channel.rangeLast)
        kc = channel.rangeLast, clamped = true;
    if (kc < channel.rangeFirst)
        kc = channel.rangeFirst, clamped = true;
    double index = std::fmax(std::fmin(kc - channel.rangeFirst, double(count - 1)), 0.0);
    int64_t i = int64_t(index);
    sample.a = channel.keys[i];
    sample.b = (i + 1 < count && !clamped) ? channel.keys[i + 1] : sample.a;
    sample.t = float(v - k);
    return true;
}

// [SECTION] Posing order

// A bone's parent link as the bone pass reads it: the parent index when the bone names a parent.
static int32_t parentLink(const Bone& bone) { return bone.parentName.empty() ? -1 : bone.parent; }

static int32_t posedBoneCount(const Model& model)
{
    return model.boneCount < int32_t(model.bones.size()) ? model.boneCount : int32_t(model.bones.size());
}

void orderBones(Model& model)
{
    int32_t n = posedBoneCount(model);
    if (n < 0)
        n = 0;
    model.boneOrder.clear();
    model.boneOrder.reserve(n);
    model.boneLinks.assign(n, -1);
    model.boneParents.assign(n, -1);
    for (int32_t b = 0; b < n; b++) {
        int32_t link = parentLink(model.bones[b]);
        model.boneLinks[b] = link;
        if (link < -1 || link >= n) {
            logText("bone \"");
            logText(model.bones[b].name.c_str());
            logText("\" has a parent index out of range: posed as a root\n");
            link = -1;
        }
        model.boneParents[b] = link;
    }
    // Each bone's chain of unplaced ancestors is placed from the top down. A chain that runs into
    // itself is a cycle of parents: it is cut at the first bone of the cycle met, which is then
    // posed as a root, and the chain is walked again.
    enum : uint8_t { unplaced, onChain, placed };
    std::vector<uint8_t> state(n, unplaced);
    std::vector<int32_t> chain;
    for (int32_t i = 0; i < n; i++) {
        while (state[i] != placed) {
            chain.clear();
            int32_t j = i;
            while (j >= 0 && state[j] == unplaced) {
                state[j] = onChain;
                chain.push_back(j);
                j = model.boneParents[j];
            }
            if (j >= 0 && state[j] == onChain) {
                logText("bone parents form a cycle: bone \"");
                logText(model.bones[j].name.c_str());
                logText("\" is posed as a root\n");
                model.boneParents[j] = -1;
                for (int32_t c : chain)
                    state[c] = unplaced;
                continue;
            }
            for (size_t c = chain.size(); c-- > 0;) {
                state[chain[c]] = placed;
                model.boneOrder.push_back(chain[c]);
            }
        }
    }
}

// The order stays valid while the skeleton keeps its bones and their parent links.
static bool boneOrderCurrent(const Model& model)
{
    int32_t n = posedBoneCount(model);
    if (int32_t(model.boneOrder.size()) != n || int32_t(model.boneLinks.size()) != n)
        return false;
    for (int32_t b = 0; b < n; b++)
        if (parentLink(model.bones[b]) != model.boneLinks[b])
            return false;
    return true;
}

// [SECTION] Animate

// Which component of angleFrom and angleTo an angle channel drives: 0 pitch, 1 yaw, 2 roll, -1 none.
static int angleComponent(const std::string& attribute)
{
    if (attribute == "pitch")
        return 0;
    if (attribute == "yaw")
        return 1;
    if (attribute == "roll")
        return 2;
    return -1;
}

// A binding that points into this model's bones (bindings go stale when the bones are reallocated).
static bool bindingInside(const Model& model, const Channel& channel)
{
    const Bone* first = model.bones.data();
    const Bone* end = first + model.bones.size();
    if (channel.bone < first || channel.bone >= end)
        return false;
    const char* target = reinterpret_cast<const char*>(channel.target);
    const char* bone = reinterpret_cast<const char*>(channel.bone);
    return target >= bone && target + sizeof(float) <= bone + sizeof(Bone);
}

static void channelPass(Model& model, double time)
{
    for (Channel& channel : model.animation->channels) {
        // A channel without a time span or without keys has nothing to sample.
        float d = channel.endTime - channel.startTime;
        if (d == 0 || !std::isfinite(d) || channel.keyCount <= 0 || channel.keys.empty())
            continue;
        double f = std::fmod(time, d) / d;
        if (f < 0)
            f = f + 1;
        if (!channel.target || !channel.bone || !bindingInside(model, channel))
            continue;
        double v = (channel.startTime + f * d) * channel.frameRate;
        KeySample key;
        if (!sampleKeys(channel, v, key))
            continue;
        int component = angleComponent(channel.attribute);
        if (component >= 0) {
            if (key.b - key.a > 180)
                key.b = key.b - 360;
            else if (key.b - key.a < -180)
                key.b = key.b + 360;
            channel.bone->angleFrom[component] = key.a;
            channel.bone->angleTo[component] = key.b;
            channel.bone->angleBlend = key.t;
        }
        *channel.target = key.a + key.t * (key.b - key.a);
    }
}

static void poseBone(Model& model, int32_t b)
{
    Bone& bone = model.bones[b];
    float base[16];
    int32_t parent = model.boneParents[b];
    if (parent >= 0)
        std::memcpy(base, model.bones[parent].matrix, sizeof base);
    else
        identityMatrix(base);
    const float* t = bone.localTranslation;
    for (int row = 0; row < 3; row++)
        base[12 + row] = base[row] * t[0] + base[4 + row] * t[1] + base[8 + row] * t[2] + base[12 + row];

    float from[16], to[16], fromInverse[16], between[16];
    eulerToMatrix(bone.angleFrom[1], bone.angleFrom[0], bone.angleFrom[2], from);
    eulerToMatrix(bone.angleTo[1], bone.angleTo[0], bone.angleTo[2], to);
    transposeRotation(from, fromInverse);
    multiplyMatrices(fromInverse, to, between);  // to * transpose(from)

    float quaternion[4], axis[3], angle;
    matrixToQuaternion(between, quaternion);
    quaternionToAxisAngle(quaternion, axis, &angle);
    float partial[16], rotation[16];
    axisAngleToMatrix(angle * bone.angleBlend * degreesPerRadian, axis, partial);
    multiplyMatrices(from, partial, rotation);  // partial * from

    multiplyMatrices(rotation, base, bone.matrix);  // base * rotation
    bone.position[0] = bone.matrix[12], bone.position[1] = bone.matrix[13], bone.position[2] = bone.matrix[14];
    static const int rotationEntries[9] = {0, 1, 2, 4, 5, 6, 8, 9, 10};
    for (int e = 0; e < 9; e++)
        bone.rotation[e] = bone.matrix[rotationEntries[e]];
}

void animate(Model& model, double time)
{
    if (!model.animation)
        return;
    if (model.animation->vertexFrames.frameCount > 0) {
        poseVertexFrames(model, time);
        return;
    }
    if (model.animation->frames.frameCount > 0) {
        sampleFrames(model, time);
        return;
    }
    channelPass(model, time);
    if (!boneOrderCurrent(model))
        orderBones(model);
    for (int32_t b : model.boneOrder)
        poseBone(model, b);
}
