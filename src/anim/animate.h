// The key sampling and the camera start time that the skeletal sampling (anim/animate.cpp) and the
// animated camera (anim/camera.cpp) share, the frame-based sampling, the skinning scratch and the
// bind pose. The matrix and quaternion operations they stand on are base/maths.h's.
#pragma once

#include "model/animation.h"

#include <cstdint>

// [SECTION] Key sampling

// The two keys around frame position v of a channel and the fraction between them: k = floor(v),
// clamped to the channel's range (outside it the end key is held, a = b); t = v - k with the
// unclamped k. False, with nothing sampled, for a channel that cannot be sampled (no keys, or a
// frame position that is not a finite number).
struct KeySample {
    float a = 0, b = 0;  // the earlier and the later key
    float t = 0;         // fraction between them
};
bool sampleKeys(const Channel& channel, double v, KeySample& sample);

// [SECTION] Frame-based animations (anim/frames.cpp)

class Model;

// Binds a frame-based animation to the model's skeleton when the skeleton matches it joint for
// joint (count, names, parents); otherwise logs the first difference and leaves it unbound.
void bindFrames(Model& model, Animation& animation);

// Poses the model's bones from a bound frame-based animation at the clock: positions lerped and
// orientations slerped along the shortest path between the two frames around time x frameRate
// (looped over the frames), then taken to object space from each joint's parent.
void sampleFrames(Model& model, double time);

// [SECTION] Camera

// The camera start time S: set by the first camera update of the run to that update's clock and
// kept for the whole run, also when another camera animation is loaded (a first clock of 0 counts
// as set, so S is the first update's clock in every case).
struct CameraClock {
    double startTime = 0;  // S, seconds
    bool started = false;  // S has been set
};
extern CameraClock cameraClock;

// [SECTION] Skinning scratch

// The bone columns skinning refills for every mesh (anim/skin.cpp), handed back to the allocator.
void releaseSkinScratch();

// [SECTION] Bind pose (anim/bindpose.cpp)

class Model;
// Every bone at its bind position and rotation, its world matrix made from them.
void showBindPose(Model& model);
