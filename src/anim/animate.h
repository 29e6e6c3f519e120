// The matrix operations, the key sampling and the camera start time that the skeletal sampling
// (anim/animate.cpp) and the animated camera (anim/camera.cpp) share.
//
// Matrices are 4 x 4 floats column by column acting on column vectors, as OpenGL keeps them. They
// are computed here directly, in single precision, the way the OpenGL matrix stack computes them,
// so core needs no GL context and leaves every GL matrix untouched.
#pragma once

#include "model/animation.h"

#include <cstdint>

// [SECTION] Matrix operations

// Rz(yaw) * Ry(pitch) * Rx(roll), angles in degrees, each rotation built as glRotatef builds it:
// a point is rolled about x first, then pitched about y, then yawed about z.
void eulerToMatrix(float yaw, float pitch, float roll, float out[16]);

// The transpose of m's upper-left 3 x 3, with zero translation and bottom row 0, 0, 0, 1.
void transposeRotation(const float m[16], float out[16]);

// out = b * a (the order in which the matrix stack multiplies a onto a loaded b). out may be a or b.
void multiplyMatrices(const float a[16], const float b[16], float out[16]);

// The unit quaternion (x, y, z, w) of a rotation matrix; when 1 + trace is not above 0 the matrix
// turns by half a circle and the axis whose antisymmetric part is largest is taken, with w = 0.
void matrixToQuaternion(const float m[16], float quaternion[4]);

// angle = 2 acos(w) in radians (w limited to -1 ... 1), axis = (x, y, z) unnormalised.
void quaternionToAxisAngle(const float quaternion[4], float axis[3], float* angle);

// The rotation by angle degrees about axis, as glRotatef builds it: the axis is normalised, and a
// zero angle or a zero axis gives the identity.
void axisAngleToMatrix(float angle, const float axis[3], float out[16]);

void identityMatrix(float out[16]);

// [SECTION] Key sampling

// Radians to degrees, as the bone pass converts the interpolated angle.
constexpr float degreesPerRadian = 57.2957763671875f;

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

// Where the clock stands in an animation of frameCount frames played at frameRate from frame 0 at
// clock 0 and looped (the last frame blends into the first): the frame before it, the one after
// and the fraction between them. A rate that is not a positive number holds frame 0.
struct FramePosition {
    int32_t first = 0, second = 0;
    float t = 0;
};
FramePosition framePosition(double time, float frameRate, int32_t frameCount);

// Binds a frame-based animation to the model's skeleton when the skeleton matches it joint for
// joint (count, names, parents); otherwise logs the first difference and leaves it unbound.
void bindFrames(Model& model, Animation& animation);

// Poses the model's bones from a bound frame-based animation at the clock: positions lerped and
// orientations slerped along the shortest path between the two frames around time x frameRate
// (looped over the frames), then taken to object space from each joint's parent.
void sampleFrames(Model& model, double time);

// Unit quaternion (x, y, z, w) as a 3 x 3 rotation column by column (x = m0 px + m3 py + m6 pz).
void quaternionToRotation(const float q[4], float rotation[9]);
// v rotated by the unit quaternion q.
void rotateByQuaternion(const float q[4], const float v[3], float out[3]);
// a * b (b applied first); out may alias a or b.
void multiplyQuaternions(const float a[4], const float b[4], float out[4]);

// [SECTION] Vertex frames and tags (anim/vertexframes.cpp)

// Binds a vertex-frame animation to the model when it has a frame of every base vertex of every
// mesh; otherwise logs the first difference and leaves it unbound.
void bindVertexFrames(Model& model, Animation& animation);

// Mesh m's base vertices at the clock: positions lerped, normals lerped and made unit length
// between the two frames around time x frameRate, vertexCount x 3 values each (normals may be null).
// False, writing nothing, when the animation has no frames of that mesh.
bool sampleVertexFrames(const VertexAnimation& frames, int m, double time, float* positions, float* normals);

// Every mesh of the model posed from its bound vertex-frame animation at the clock: the base
// vertices' positions, handed on to the vertices on their copy lists as skinning hands them on.
// The frame walk (anim/skin.cpp) then makes the normals and tangent frames from them.
void poseVertexFrames(Model& model, double time);

// Tag k at the clock: the origin lerped, the axes lerped and made orthonormal again (x kept in its
// direction). False for a tag the animation does not have.
struct TagPose {
    float origin[3] = {};
    float axis[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};  // x axis, then y, then z
};
bool sampleTag(const VertexAnimation& frames, int k, double time, TagPose& pose);
// The tag of that name, -1 for none.
int findTag(const VertexAnimation& frames, const char* name);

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
