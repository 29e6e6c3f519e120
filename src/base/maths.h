// The vector, matrix and quaternion operations that the readers (bind poses, joint frames), the
// sampling of animations, skinning and the camera share.
//
// Matrices are 4 x 4 floats column by column acting on column vectors, as OpenGL keeps them. They
// are computed here directly, in single precision, the way the OpenGL matrix stack computes them,
// so core needs no GL context and leaves every GL matrix untouched. Quaternions are (x, y, z, w).
//
// [SECTION] Vectors
// [SECTION] Matrices
// [SECTION] Quaternions
#pragma once

#include "base/invsqrt.h"

// [SECTION] Vectors

inline float dot(const float a[3], const float b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// out = a x b; out may alias a or b.
inline void cross(const float a[3], const float b[3], float out[3])
{
    float x = a[1] * b[2] - a[2] * b[1];
    float y = a[2] * b[0] - a[0] * b[2];
    float z = a[0] * b[1] - a[1] * b[0];
    out[0] = x;
    out[1] = y;
    out[2] = z;
}

// Through the table estimate (fastInvSqrt), as every per-frame normalisation is. A zero vector
// stays zero: fastInvSqrt(0) is large but finite.
inline void normalize(float v[3])
{
    float f = fastInvSqrt(dot(v, v));
    v[0] *= f;
    v[1] *= f;
    v[2] *= f;
}

// [SECTION] Matrices

// Radians to degrees, as the bone pass converts the interpolated angle.
constexpr float degreesPerRadian = 57.2957763671875f;

void identityMatrix(float out[16]);

// out = b * a (the order in which the matrix stack multiplies a onto a loaded b). out may be a or b.
void multiplyMatrices(const float a[16], const float b[16], float out[16]);

// The transpose of m's upper-left 3 x 3, with zero translation and bottom row 0, 0, 0, 1.
void transposeRotation(const float m[16], float out[16]);

// The rotation by angle degrees about axis, as glRotatef builds it: the axis is normalised, and a
// zero angle or a zero axis gives the identity.
void axisAngleToMatrix(float angle, const float axis[3], float out[16]);

// Rz(yaw) * Ry(pitch) * Rx(roll), angles in degrees, each rotation built as glRotatef builds it:
// a point is rolled about x first, then pitched about y, then yawed about z.
void eulerToMatrix(float yaw, float pitch, float roll, float out[16]);

// The unit quaternion of a rotation matrix; when 1 + trace is not above 0 the matrix turns by half
// a circle and the axis whose antisymmetric part is largest is taken, with w = 0.
void matrixToQuaternion(const float m[16], float quaternion[4]);

// angle = 2 acos(w) in radians (w limited to -1 ... 1), axis = (x, y, z) unnormalised.
void quaternionToAxisAngle(const float quaternion[4], float axis[3], float* angle);

// [SECTION] Quaternions

// Unit quaternion as a 3 x 3 rotation column by column (x = m0 px + m3 py + m6 pz).
void quaternionToRotation(const float q[4], float rotation[9]);
// v rotated by the unit quaternion q.
void rotateByQuaternion(const float q[4], const float v[3], float out[3]);
// a * b (b applied first); out may alias a or b.
void multiplyQuaternions(const float a[4], const float b[4], float out[4]);

// To unit length exactly, not with the table estimate, whose error would add up down a chain of
// joints; the identity when there is no length to scale (zero, or not a finite number).
void normalizeQuaternion(float q[4]);

// Along the shortest path: b is taken with the sign that lies nearer a. Nearly equal orientations
// are blended linearly, where the sine of the angle between them would divide by almost nothing.
// The result is normalised.
void slerp(const float a[4], const float b[4], float t, float out[4]);
