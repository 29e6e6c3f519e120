// The shared vector, matrix and quaternion operations (base/maths.h).
#include "base/maths.h"

#include <cmath>
#include <cstring>

// [SECTION] Matrices

void identityMatrix(float out[16])
{
    static const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    std::memcpy(out, identity, sizeof identity);
}

void multiplyMatrices(const float a[16], const float b[16], float out[16])
{
    float product[16];
    for (int column = 0; column < 4; column++)
        for (int row = 0; row < 4; row++) {
            float sum = 0;
            for (int k = 0; k < 4; k++)
                sum += b[k * 4 + row] * a[column * 4 + k];
            product[column * 4 + row] = sum;
        }
    std::memcpy(out, product, sizeof product);
}

void transposeRotation(const float m[16], float out[16])
{
    float transposed[16];
    identityMatrix(transposed);
    for (int column = 0; column < 3; column++)
        for (int row = 0; row < 3; row++)
            transposed[column * 4 + row] = m[row * 4 + column];
    std::memcpy(out, transposed, sizeof transposed);
}

void axisAngleToMatrix(float angle, const float axis[3], float out[16])
{
    identityMatrix(out);
    float x = axis[0], y = axis[1], z = axis[2];
    float length = std::sqrt(x * x + y * y + z * z);
    if (angle == 0 || !(length > 0) || !std::isfinite(angle))
        return;
    // The rotation this reproduces takes sine and cosine of the angle in degrees converted at
    // double precision, and normalises the axis exactly (not with the table estimate).
    double radians = double(angle) * (M_PI / 180.0);
    float c = float(std::cos(radians));
    float s = float(std::sin(radians));
    x /= length;
    y /= length;
    z /= length;
    // About a coordinate axis the rotation keeps that axis exactly: 1 on its diagonal, 0 beside.
    if (y == 0 && z == 0) {
        float sign = x > 0 ? 1.0f : -1.0f;
        out[5] = c, out[6] = sign * s, out[9] = -sign * s, out[10] = c;
        return;
    }
    if (x == 0 && z == 0) {
        float sign = y > 0 ? 1.0f : -1.0f;
        out[0] = c, out[2] = -sign * s, out[8] = sign * s, out[10] = c;
        return;
    }
    if (x == 0 && y == 0) {
        float sign = z > 0 ? 1.0f : -1.0f;
        out[0] = c, out[1] = sign * s, out[4] = -sign * s, out[5] = c;
        return;
    }
    float oneMinusC = 1.0f - c;
    out[0] = x * x * oneMinusC + c;
    out[1] = y * x * oneMinusC + z * s;
    out[2] = x * z * oneMinusC - y * s;
    out[4] = x * y * oneMinusC - z * s;
    out[5] = y * y * oneMinusC + c;
    out[6] = y * z * oneMinusC + x * s;
    out[8] = x * z * oneMinusC + y * s;
    out[9] = y * z * oneMinusC - x * s;
    out[10] = z * z * oneMinusC + c;
}

void eulerToMatrix(float yaw, float pitch, float roll, float out[16])
{
    static const float xAxis[3] = {1, 0, 0}, yAxis[3] = {0, 1, 0}, zAxis[3] = {0, 0, 1};
    float rz[16], ry[16], rx[16];
    axisAngleToMatrix(yaw, zAxis, rz);
    axisAngleToMatrix(pitch, yAxis, ry);
    axisAngleToMatrix(roll, xAxis, rx);
    multiplyMatrices(ry, rz, out);   // Rz * Ry
    multiplyMatrices(rx, out, out);  // Rz * Ry * Rx
}

void matrixToQuaternion(const float m[16], float quaternion[4])
{
    auto r = [m](int row, int column) { return m[column * 4 + row]; };
    float s = std::sqrt(r(0, 0) + r(1, 1) + r(2, 2) + 1.0f);
    if (s > 0) {
        float x = (r(2, 1) - r(1, 2)) / (2 * s);
        float y = (r(0, 2) - r(2, 0)) / (2 * s);
        float z = (r(1, 0) - r(0, 1)) / (2 * s);
        float w = s / 2;
        float length = std::sqrt(x * x + y * y + z * z + w * w);
        quaternion[0] = x / length, quaternion[1] = y / length;
        quaternion[2] = z / length, quaternion[3] = w / length;
        return;
    }
    // Half a circle (or no number at all): the axis is where the antisymmetric part is largest.
    float a = std::fabs(r(1, 2) - r(2, 1));
    float b = std::fabs(r(2, 0) - r(0, 2));
    float c = std::fabs(r(0, 1) - r(1, 0));
    quaternion[0] = quaternion[1] = quaternion[2] = quaternion[3] = 0;
    if (a >= b && a >= c)
        quaternion[0] = 1;
    else if (b >= a && b >= c)
        quaternion[1] = 1;
    else
        quaternion[2] = 1;
}

void quaternionToAxisAngle(const float quaternion[4], float axis[3], float* angle)
{
    // Rounding may leave w a hair outside -1 ... 1, where acos has no value.
    float w = std::fmin(std::fmax(quaternion[3], -1.0f), 1.0f);
    *angle = 2 * std::acos(w);
    axis[0] = quaternion[0], axis[1] = quaternion[1], axis[2] = quaternion[2];
}

// [SECTION] Quaternions

void quaternionToRotation(const float q[4], float r[9])
{
    float x = q[0], y = q[1], z = q[2], w = q[3];
    r[0] = 1 - 2 * (y * y + z * z), r[1] = 2 * (x * y + w * z), r[2] = 2 * (x * z - w * y);
    r[3] = 2 * (x * y - w * z), r[4] = 1 - 2 * (x * x + z * z), r[5] = 2 * (y * z + w * x);
    r[6] = 2 * (x * z + w * y), r[7] = 2 * (y * z - w * x), r[8] = 1 - 2 * (x * x + y * y);
}

void rotateByQuaternion(const float q[4], const float v[3], float out[3])
{
    // v + 2w (u x v) + 2 u x (u x v), u the vector part.
    float u[3] = {q[0], q[1], q[2]};
    float uv[3], uuv[3];
    cross(u, v, uv);
    cross(u, uv, uuv);
    for (int c = 0; c < 3; c++) out[c] = v[c] + 2 * (q[3] * uv[c] + uuv[c]);
}

void multiplyQuaternions(const float a[4], const float b[4], float out[4])
{
    float x = a[3] * b[0] + a[0] * b[3] + a[1] * b[2] - a[2] * b[1];
    float y = a[3] * b[1] - a[0] * b[2] + a[1] * b[3] + a[2] * b[0];
    float z = a[3] * b[2] + a[0] * b[1] - a[1] * b[0] + a[2] * b[3];
    float w = a[3] * b[3] - a[0] * b[0] - a[1] * b[1] - a[2] * b[2];
    out[0] = x, out[1] = y, out[2] = z, out[3] = w;
}

void normalizeQuaternion(float q[4])
{
    float length = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
    if (!(length > 0) || !std::isfinite(length)) {
        q[0] = q[1] = q[2] = 0, q[3] = 1;
        return;
    }
    for (int c = 0; c < 4; c++) q[c] /= length;
}

void slerp(const float a[4], const float b[4], float t, float out[4])
{
    float d = a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3];
    float sign = 1;
    if (d < 0) d = -d, sign = -1;
    float wa = 1 - t, wb = t;
    if (d < 0.9995f) {
        float angle = std::acos(d);
        float s = std::sin(angle);
        wa = std::sin((1 - t) * angle) / s;
        wb = std::sin(t * angle) / s;
    }
    wb *= sign;
    for (int c = 0; c < 4; c++) out[c] = wa * a[c] + wb * b[c];
    normalizeQuaternion(out);
}
