// Sampling of frame-based animations on a two-joint skeleton built in memory: the blend between
// frames takes the shorter way round whatever sign a file gives a quaternion, and a child is posed
// from its parent's object-space pose.
#include "rig.h"

#include "base/invsqrt.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Two frames at one frame per second: the root turns from none to 90 degrees about z, written as
// the negated quaternion (the same turn); the child sits one unit along the root's x.
void rigFrames(Model& model, float sign)
{
    model.bones = {rigBone("root", -1), rigBone("tip", 0, "root")};
    model.boneCount = 2;
    model.animation = new Animation;
    FrameAnimation& frames = model.animation->frames;
    frames.frameCount = 2;
    frames.frameRate = 1;
    frames.joints = {{"root", -1}, {"tip", 0}};
    const float h = std::sqrt(0.5f);
    frames.positions = {0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0};
    frames.orientations = {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, sign * h, sign * h, 0, 0, 0, 1};
    bindFrames(model, *model.animation);
}

TEST(Frames, TheBlendTakesTheShorterWayWhicheverSignTheFileGives)
{
    buildInvSqrtTable();
    for (float sign : {1.0f, -1.0f}) {
        Model model;
        rigFrames(model, sign);
        ASSERT_TRUE(model.animation->frames.bound);
        animate(model, 0.5);
        // Halfway: 45 degrees about z, so the tip is at (cos 45, sin 45, 0) from the root.
        const float c = std::sqrt(0.5f);
        EXPECT_NEAR(model.bones[1].position[0], c, 1e-5f) << sign;
        EXPECT_NEAR(model.bones[1].position[1], c, 1e-5f) << sign;
        EXPECT_NEAR(model.bones[0].rotation[0], c, 1e-5f) << sign;  // x axis turned 45 degrees
        EXPECT_NEAR(model.bones[0].rotation[1], c, 1e-5f) << sign;
        // The child's orientation is its parent's turn followed by its own (none).
        EXPECT_NEAR(model.bones[1].rotation[1], c, 1e-5f) << sign;
    }
}

}  // namespace
