// An MD5 animation: per-joint channels of keyed values, bound by name to a model's bones.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct Bone;

struct Channel {
    std::string joint;                 // name of the driven joint
    std::string attribute;             // "x", "y", "z", "pitch", "yaw", "roll", or e.g. "fov"
    float* target = nullptr;           // the bone field that receives the value (bindChannels)
    Bone* bone = nullptr;              // the bone that owns target
    float startTime = 0, endTime = 0;  // seconds
    float frameRate = 0;               // frames per second
    int32_t rangeFirst = 0, rangeLast = 0;  // first and last keyed frame
    int32_t keyCount = 0;
    std::vector<float> keys;           // keyCount values; key 0 belongs to frame rangeFirst
    int32_t stringCount = 0;
    std::vector<std::string> strings;  // names that integer keys index into (at most 29 characters)
};

struct Animation {
    int32_t channelCount = 0;
    std::vector<Channel> channels;
    int32_t rangeFirst = 0, rangeLast = 0;  // "-range" of the commandline line; recorded only
    float startTime = 500000.0f;            // smallest channel start time
    float endTime = 0;                      // largest channel end time
};

Animation* readAnimation(const char* path);  // null when the file is not found
// readAnimation of the path, else of its base-path form (withBasePath); null, logged as "couldn´t
// find animation file " with the path, when neither opens. Models and kestrane-inspect find their
// animations so.
Animation* findAnimation(const char* path);
void freeAnimation(Animation* animation);

// The timeline of an animation as the clock plays it: clock time 0 shows its first frame, and it runs
// for length seconds through frameCount frames at frameRate, frame k at clock time k / frameRate.
// MD5 v6: the channels' time range at the largest channel frame rate. Null or empty: all zero.
struct AnimationSpan {
    double start = 0;       // the file's own time of the first frame (v6: the earliest channel start)
    double length = 0;      // seconds
    int frameCount = 0;
    double frameRate = 0;   // frames per second
};
AnimationSpan animationSpan(const Animation* animation);

// How the clock plays an animation: over and over, once (holding the last frame), or forwards and
// backwards in turn.
enum class PlayMode { loop = 0, once = 1, pingPong = 2 };
// The time into the animation that the clock shows in a mode, within [0, length): in loop mode the
// clock's time wrapped round, in the others never past the last frame.
double playbackTime(double clock, const AnimationSpan& span, PlayMode mode);
// The frame the clock shows (0 ... frameCount - 1), and the clock time of frame k.
int frameAt(double clock, const AnimationSpan& span, PlayMode mode);
double frameTime(int frame, const AnimationSpan& span);
