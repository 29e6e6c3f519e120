// An animation's timeline: its length and frames from the channels, and the time and frame the
// clock shows in each play mode.
#include "model/animation.h"

#include <gtest/gtest.h>

namespace {

Channel channel(float start, float end, float rate, int keys)
{
    Channel c;
    c.startTime = start, c.endTime = end, c.frameRate = rate;
    c.keyCount = keys;
    c.keys.assign(size_t(keys), 0.0f);
    return c;
}

}  // namespace

TEST(AnimationSpan, LengthAndFramesComeFromTheChannelsThatPlay)
{
    Animation animation;
    animation.channels = {channel(0.5f, 2.5f, 24, 49), channel(0, 1, 30, 31), channel(0, 9, 30, 0)};
    AnimationSpan span = animationSpan(&animation);
    EXPECT_DOUBLE_EQ(span.start, 0);
    EXPECT_DOUBLE_EQ(span.length, 2.5);  // the keyless channel is never sampled
    EXPECT_DOUBLE_EQ(span.frameRate, 30);
    EXPECT_EQ(span.frameCount, 75);

    EXPECT_EQ(animationSpan(nullptr).frameCount, 0);
    Animation empty;
    EXPECT_EQ(animationSpan(&empty).length, 0);
}

TEST(AnimationSpan, FrameBasedAnimationsLastTheirFramesOverTheirRate)
{
    Animation animation;
    animation.frames.frameCount = 48;
    animation.frames.frameRate = 24;
    AnimationSpan span = animationSpan(&animation);
    EXPECT_DOUBLE_EQ(span.start, 0);
    EXPECT_DOUBLE_EQ(span.length, 2);
    EXPECT_DOUBLE_EQ(span.frameRate, 24);
    EXPECT_EQ(span.frameCount, 48);
    EXPECT_EQ(frameAt(frameTime(47, span), span, PlayMode::loop), 47);
    animation.frames.frameRate = 0;  // a file without a rate plays nothing
    EXPECT_EQ(animationSpan(&animation).length, 0);
}

TEST(AnimationSpan, PlayModesMapTheClockOntoTheTimeline)
{
    AnimationSpan span;
    span.length = 2, span.frameRate = 10, span.frameCount = 20;  // frames at 0, 0.1 ... 1.9
    struct Case {
        double clock;
        PlayMode mode;
        double time;
        int frame;
    } cases[] = {
        {0.55, PlayMode::loop, 0.55, 5},      {2.3, PlayMode::loop, 0.3, 3},
        {-0.5, PlayMode::loop, 1.5, 15},      {2.3, PlayMode::once, 1.9, 19},
        {-1, PlayMode::once, 0, 0},           {1.2, PlayMode::once, 1.2, 12},
        {2.5, PlayMode::pingPong, 1.5, 15},   {3.9, PlayMode::pingPong, 0.1, 1},
        {4.3, PlayMode::pingPong, 0.3, 3},    {2.0, PlayMode::pingPong, 1.9, 19},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(playbackTime(c.clock, span, c.mode), c.time, 1e-9) << c.clock << " mode " << int(c.mode);
        EXPECT_EQ(frameAt(c.clock, span, c.mode), c.frame) << c.clock << " mode " << int(c.mode);
    }
    // Every frame's own time names that frame.
    for (int k = 0; k < span.frameCount; ++k) EXPECT_EQ(frameAt(frameTime(k, span), span, PlayMode::loop), k);
}
