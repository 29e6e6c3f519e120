// The MD5 anim reader, version 10. The file, as exporters write it:
//
//   MD5Version 10                        (may be missing; a comment may follow it)
//   commandline "..."                    (may be missing)
//   numFrames F
//   numJoints J
//   frameRate R
//   numAnimatedComponents C
//   hierarchy {
//       "name" parent flags startIndex   J lines; parent -1 for a root
//   }
//   bounds {
//       ( min ) ( max )                  one per frame; may be all zero, may be more than F
//   }
//   baseframe {
//       ( px py pz ) ( qx qy qz )        J lines, relative to the parent
//   }
//   frame n {
//       C numbers
//   }
//
// A joint's flag bits Tx 1, Ty 2, Tz 4, Qx 8, Qy 16, Qz 32 say which components of its baseframe
// the frame overwrites, in that order, from the frame's number startIndex on. The orientation's w
// is then the negative root -sqrt(1 - x^2 - y^2 - z^2), 0 when the radicand is below 0. Positions
// and orientations stay relative to the parent; the sampling (anim/frames.cpp) takes them to
// object space and loops over the F frames at R frames per second.
#include "model/readers.h"

#include "base/files.h"
#include "base/log.h"
#include "base/maths.h"
#include "model/md5text10.h"
#include "model/model.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <string>

namespace {

// Smallest text of each record: a hierarchy line "\"\" 0 0 0", a number "0 ", a frame block
// "frame 0 {\n}". The joints and frames held in memory are also held to maxJointFrames, so that a
// small file cannot ask for a large pose table.
constexpr int bytesPerJoint = 8;
constexpr int bytesPerValue = 2;
constexpr int bytesPerFrame = 11;

struct Hierarchy10 {
    std::string name;
    int32_t parent = -1;
    int32_t flags = 0;
    int32_t startIndex = 0;
};

struct AnimReader10 {
    Md5Text10& text;
    long long bytes;
    int32_t frameCount = 0, componentCount = 0;
    float frameRate = 0;
    std::vector<Hierarchy10> joints;
    std::vector<float> bounds;
    std::vector<float> base;          // joints x 6: position, orientation x, y, z
    std::vector<float> values;        // frameCount x componentCount
    std::vector<uint8_t> frameGiven;  // per frame

    bool count(const char* keyword, int bytesPerRecord, int32_t& n)
    {
        Md5Text10::Token at = text.next();
        if (at.kind != Md5Text10::word || !tokenInt(at.text, n)) return text.fail(at, "a count");
        if (countFits(n, bytes, bytesPerRecord)) return true;
        text.error = "line " + std::to_string(at.line) + ": " + keyword + " " + std::to_string(n) +
                     " is negative or more than the file can hold";
        return false;
    }

    bool closing(const Md5Text10::Token& token) const { return token.kind == Md5Text10::bracket && token.text[0] == '}'; }

    bool readHierarchy()
    {
        if (!text.expect('{')) return false;
        for (;;) {
            Md5Text10::Token token = text.next();
            if (closing(token)) return true;
            if (token.kind != Md5Text10::quoted) return text.fail(token, "a joint name or \"}\"");
            if (!countFits(int64_t(joints.size()) + 1, bytes, bytesPerJoint)) return text.fail(token, "the end of the hierarchy");
            Hierarchy10 joint;
            joint.name = std::string(token.text);
            if (!text.integer(joint.parent) || !text.integer(joint.flags) || !text.integer(joint.startIndex)) return false;
            joints.push_back(joint);
        }
    }

    bool readBounds()
    {
        if (!text.expect('{')) return false;
        for (;;) {
            Md5Text10::Token token = text.next();
            if (closing(token)) return true;
            if (!(token.kind == Md5Text10::bracket && token.text[0] == '(')) return text.fail(token, "\"(\" or \"}\"");
            float box[6];
            if (!text.numbers(box, 3) || !text.expect(')') || !text.vector(box + 3, 3)) return false;
            // More boxes than frames: the rest describe nothing.
            if (bounds.size() < size_t(frameCount) * 6) bounds.insert(bounds.end(), box, box + 6);
        }
    }

    bool readBaseframe()
    {
        if (!text.expect('{')) return false;
        base.clear();
        for (;;) {
            Md5Text10::Token token = text.next();
            if (closing(token)) return true;
            if (!(token.kind == Md5Text10::bracket && token.text[0] == '(')) return text.fail(token, "\"(\" or \"}\"");
            float pose[6];
            if (!text.numbers(pose, 3) || !text.expect(')') || !text.vector(pose + 3, 3)) return false;
            if (base.size() < joints.size() * 6) base.insert(base.end(), pose, pose + 6);
        }
    }

    bool readFrame()
    {
        int32_t n = 0;
        if (!text.integer(n) || !text.expect('{')) return false;
        const bool kept = n >= 0 && n < frameCount;
        if (kept && frameGiven.empty()) {
            values.assign(size_t(frameCount) * size_t(componentCount), 0.0f);
            frameGiven.assign(size_t(frameCount), 0);
        }
        int32_t k = 0;
        for (;;) {
            Md5Text10::Token token = text.next();
            if (closing(token)) break;
            float value = 0;
            if (token.kind != Md5Text10::word || !tokenFloat(token.text, value)) return text.fail(token, "a number or \"}\"");
            if (kept && k < componentCount) values[size_t(n) * size_t(componentCount) + size_t(k)] = value;
            k++;
        }
        if (kept) frameGiven[size_t(n)] = 1;
        return true;
    }

    bool read()
    {
        int32_t declared = 0;
        for (;;) {
            Md5Text10::Token token = text.next();
            if (token.kind == Md5Text10::end) return true;
            if (token.kind != Md5Text10::word) return text.fail(token, "a keyword");
            std::string_view keyword = token.text;
            bool headerRead = true;
            if (text.skipHeaderLine(keyword, headerRead)) {
                if (!headerRead) return false;
            } else if (keyword == "numFrames") {
                if (!frameGiven.empty()) return text.fail(token, "no second numFrames after a frame");
                if (!count("numFrames", bytesPerFrame, frameCount)) return false;
            } else if (keyword == "numJoints") {
                if (!count("numJoints", bytesPerJoint, declared)) return false;
            } else if (keyword == "frameRate") {
                if (!text.number(frameRate)) return false;
            } else if (keyword == "numAnimatedComponents") {
                if (!frameGiven.empty()) return text.fail(token, "no second numAnimatedComponents after a frame");
                if (!count("numAnimatedComponents", bytesPerValue, componentCount)) return false;
            } else if (keyword == "hierarchy") {
                if (!readHierarchy()) return false;
            } else if (keyword == "bounds") {
                if (!readBounds()) return false;
            } else if (keyword == "baseframe") {
                if (!readBaseframe()) return false;
            } else if (keyword == "frame") {
                if (!countFits((long long)frameCount * componentCount, bytes, bytesPerValue))
                    return text.fail(token, "numFrames x numAnimatedComponents the file can hold");
                if (!readFrame()) return false;
            } else {
                return text.fail(token,
                                 "MD5Version, commandline, numFrames, numJoints, frameRate, numAnimatedComponents, "
                                 "hierarchy, bounds, baseframe or frame");
            }
        }
    }
};

}  // namespace

Animation* readMd5Anim10(const ReaderInput& input)
{
    const std::string& path = input.path;
    const FileBytes& bytes = *input.bytes;
    Animation* animation = new Animation();
    animation->format = "md5v10";
    Md5Text10 text(bytes);
    AnimReader10 reader{text, (long long)bytes.size, 0, 0, 0, {}, {}, {}, {}, {}};
    if (!reader.read()) {
        logText((path + ": " + text.error + "; the animation has no frames\n").c_str());
        return animation;
    }
    const size_t joints = reader.joints.size();
    if (reader.frameCount == 0 || joints == 0) {
        logText((path + ": no frames or no joints; the animation has no frames\n").c_str());
        return animation;
    }
    if ((long long)reader.frameCount * (long long)joints > maxJointFrames) {
        logText((path + ": " + std::to_string(reader.frameCount) + " frames of " + std::to_string(joints) +
                 " joints are more than one animation may hold; the animation has no frames\n").c_str());
        return animation;
    }
    if (reader.base.size() < joints * 6) {
        logText((path + ": the baseframe gives " + std::to_string(reader.base.size() / 6) + " of " +
                 std::to_string(joints) + " joints; the others start at the origin\n").c_str());
        reader.base.resize(joints * 6, 0.0f);
    }
    int32_t missing = 0;
    for (int32_t f = 0; f < reader.frameCount; f++) missing += reader.frameGiven.empty() || !reader.frameGiven[size_t(f)];
    if (missing > 0)
        logText((path + ": " + std::to_string(missing) + " of " + std::to_string(reader.frameCount) +
                 " frames are not given; they hold the baseframe\n").c_str());

    FrameAnimation& frames = animation->frames;
    frames.frameCount = reader.frameCount;
    frames.frameRate = reader.frameRate;
    frames.bounds = std::move(reader.bounds);
    frames.joints.resize(joints);
    bool componentsOutside = false;
    for (size_t j = 0; j < joints; j++) {
        const Hierarchy10& h = reader.joints[j];
        frames.joints[j].name = h.name;
        frames.joints[j].parent = h.parent >= 0 && size_t(h.parent) < joints ? h.parent : -1;
        const long long last = (long long)h.startIndex + std::popcount(uint32_t(h.flags) & 63u);
        componentsOutside = componentsOutside || h.startIndex < 0 || last > reader.componentCount;
    }
    if (componentsOutside)
        logText((path + ": a joint's components run outside numAnimatedComponents; those keep the baseframe\n").c_str());

    frames.positions.resize(size_t(frames.frameCount) * joints * 3);
    frames.orientations.resize(size_t(frames.frameCount) * joints * 4);
    for (int32_t f = 0; f < frames.frameCount; f++) {
        const bool given = !reader.frameGiven.empty() && reader.frameGiven[size_t(f)];
        const float* values = given ? reader.values.data() + size_t(f) * size_t(reader.componentCount) : nullptr;
        for (size_t j = 0; j < joints; j++) {
            const Hierarchy10& h = reader.joints[j];
            float pose[6];
            std::copy(reader.base.data() + j * 6, reader.base.data() + j * 6 + 6, pose);
            int64_t k = h.startIndex;  // startIndex may be the largest int32_t
            for (int c = 0; c < 6 && values; c++) {
                if (!(h.flags & (1 << c))) continue;
                if (k >= 0 && k < reader.componentCount) pose[c] = values[k];
                k++;
            }
            float* position = &frames.positions[(size_t(f) * joints + j) * 3];
            float* orientation = &frames.orientations[(size_t(f) * joints + j) * 4];
            std::copy(pose, pose + 3, position);
            orientation[0] = pose[3], orientation[1] = pose[4], orientation[2] = pose[5];
            orientation[3] = md5QuaternionW(pose[3], pose[4], pose[5]);
            normalizeQuaternion(orientation);
        }
    }
    return animation;
}
