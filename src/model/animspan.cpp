// The timeline of a bound animation, the one place the panel's timeline, the frame steps and the
// model-info line learn an animation's length and frames from.
#include "model/animation.h"

#include <algorithm>
#include <cmath>

AnimationSpan animationSpan(const Animation* animation)
{
    AnimationSpan span;
    if (!animation) return span;
    // Frame-based animations (skeletal or vertex frames) loop over their frames from clock 0, the last
    // frame blending into the first.
    const FrameAnimation& frameAnim = animation->frames;
    const VertexAnimation& vertexAnim = animation->vertexFrames;
    const int32_t frameCount = frameAnim.frameCount > 0 ? frameAnim.frameCount : vertexAnim.frameCount;
    const float frameRate = frameAnim.frameCount > 0 ? frameAnim.frameRate : vertexAnim.frameRate;
    if (frameCount > 0) {
        if (!(frameRate > 0) || !std::isfinite(frameRate)) return span;
        span.frameRate = frameRate;
        span.frameCount = frameCount;
        span.length = double(frameCount) / frameRate;
        return span;
    }
    float start = 0, end = 0, rate = 0;
    bool any = false;
    for (const Channel& channel : animation->channels) {
        // Channels without a time span or keys are never sampled, so they take no part in the timeline.
        if (!(channel.endTime > channel.startTime) || channel.keyCount <= 0) continue;
        start = any ? std::min(start, channel.startTime) : channel.startTime;
        end = any ? std::max(end, channel.endTime) : channel.endTime;
        rate = std::max(rate, channel.frameRate);
        any = true;
    }
    if (!any || !std::isfinite(end - start)) return span;
    span.start = start;
    span.length = double(end) - double(start);
    span.frameRate = std::isfinite(rate) && rate > 0 ? rate : 0;
    // The loop's last frame is its first again, so it is not counted twice.
    double frames = span.frameRate > 0 ? std::round(span.length * span.frameRate) : 0;
    span.frameCount = frames >= 1 && frames < 1e7 ? int(frames) : 1;
    return span;
}

static double lastFrameTime(const AnimationSpan& span)
{
    return span.frameRate > 0 ? (span.frameCount - 1) / span.frameRate : span.length;
}

double playbackTime(double clock, const AnimationSpan& span, PlayMode mode)
{
    if (!(span.length > 0) || !std::isfinite(clock)) return 0;
    switch (mode) {
    case PlayMode::once:
        return std::clamp(clock, 0.0, lastFrameTime(span));
    case PlayMode::pingPong: {
        double u = std::fmod(clock, 2 * span.length);
        if (u < 0) u += 2 * span.length;
        if (u > span.length) u = 2 * span.length - u;
        return std::min(u, lastFrameTime(span));
    }
    case PlayMode::loop:
        break;
    }
    double u = std::fmod(clock, span.length);
    return u < 0 ? u + span.length : u;
}

int frameAt(double clock, const AnimationSpan& span, PlayMode mode)
{
    if (span.frameCount <= 0 || !(span.frameRate > 0)) return 0;
    // A clock set to a frame's time must name that frame, however the division rounds.
    double frame = std::floor(playbackTime(clock, span, mode) * span.frameRate + 1e-6);
    return int(std::clamp(frame, 0.0, double(span.frameCount - 1)));
}

double frameTime(int frame, const AnimationSpan& span)
{
    return span.frameRate > 0 ? frame / span.frameRate : 0;
}

bool playable(const Channel& c)
{
    float span = c.endTime - c.startTime;
    return c.keyCount > 0 && std::isfinite(span) && span != 0;
}

void freeAnimation(Animation* animation) { delete animation; }
