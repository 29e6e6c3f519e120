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
