// Skinning, normals and tangent frames: every frame each skinned mesh is rebuilt on the processor
// (positions from the weights, a frame per triangle, smoothed vertex normals, and an orthonormal
// tangent frame per vertex when the bump-mapped path can use it). Static meshes are built once.
// Uses: fastInvSqrt for every normalisation, glCaps for the tangent stage, and the copy lists and
// tangent targets that the geometry analyzer made at load.
//
// [SECTION] vector helpers
// [SECTION] face frame and handedness
// [SECTION] skinning
// [SECTION] per-frame geometry
//
// The per-frame path writes only into arrays that exist after loading: it allocates nothing.
#include "model/model.h"

#include "base/invsqrt.h"
#include "base/state.h"

#include <algorithm>
#include <cmath>

// [SECTION] vector helpers

void cross(const float a[3], const float b[3], float out[3])
{
    float x = a[1] * b[2] - a[2] * b[1];
    float y = a[2] * b[0] - a[0] * b[2];
    float z = a[0] * b[1] - a[1] * b[0];
    out[0] = x;
    out[1] = y;
    out[2] = z;
}

static inline float dot(const float a[3], const float b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// A zero vector stays zero: fastInvSqrt(0) is large but finite.
static inline void normalize(float v[3])
{
    float f = fastInvSqrt(dot(v, v));
    v[0] *= f;
    v[1] *= f;
    v[2] *= f;
}

static inline void addTo(float sum[3], const float v[3])
{
    sum[0] += v[0];
    sum[1] += v[1];
    sum[2] += v[2];
}

static inline void copy3(float to[3], const float from[3])
{
    to[0] = from[0];
    to[1] = from[1];
    to[2] = from[2];
}

// [SECTION] face frame and handedness

void faceFrame(Triangle& triangle, const float p0[3], const float p1[3], const float p2[3],
               const float s[3], const float t[3], bool negateNormal)
{
    float e1[3] = {p1[0] - p0[0], p1[1] - p0[1], p1[2] - p0[2]};
    float e2[3] = {p0[0] - p2[0], p0[1] - p2[1], p0[2] - p2[2]};
    float ds1 = s[1] - s[0], ds2 = s[0] - s[2];
    float dt1 = t[1] - t[0], dt2 = t[0] - t[2];

    float* n = triangle.normal;
    float* S = triangle.tangent;
    float* T = triangle.bitangent;
    cross(e1, e2, n);
    for (int c = 0; c < 3; ++c) {
        S[c] = dt2 * e1[c] - dt1 * e2[c];
        T[c] = ds1 * e2[c] - ds2 * e1[c];
    }
    // Keep the orientation of the texture mapping instead of dividing by the determinant, so a
    // mirrored island still gets tangents along its own u and t.
    if (dt2 * ds1 - dt1 * ds2 < 0) {
        for (int c = 0; c < 3; ++c) {
            S[c] = -S[c];
            T[c] = -T[c];
        }
    }
    normalize(n);
    normalize(S);
    normalize(T);
    if (negateNormal) {
        n[0] = -n[0];
        n[1] = -n[1];
        n[2] = -n[2];
    }
}

void updateHandedness(Triangle& triangle)
{
    float b[3];
    cross(triangle.tangent, triangle.bitangent, b);
    const float* n = triangle.normal;
    int lowest = 2, highest = 0;
    for (int c = 0; c < 3; ++c) {
        int code;
        if (std::fabs(b[c]) < 0.001f && std::fabs(n[c]) < 0.001f) code = 1;
        else if ((b[c] > 0) == (n[c] > 0)) code = 2;
        else code = 0;
        if (code < lowest) lowest = code;
        if (code > highest) highest = code;
    }
    if (lowest >= 1) triangle.handedness = 1;
    else if (highest <= 1) triangle.handedness = 0;
    // else one axis agrees and another disagrees: the flag stays as it was
}

// [SECTION] skinning

void Model::skinVertices(int m)
{
    if (boneCount <= 0 || m < 0 || m >= int(vertices.size()) || m >= int(weights.size()) || m >= int(vertexCount.size()))
        return;
    std::vector<Vertex>& verts = vertices[m];
    const std::vector<Weight>& ws = weights[m];
    const int baseCount = std::min<int>(vertexCount[m], int(verts.size()));
    const unsigned weightTotal = unsigned(ws.size());
    const unsigned boneTotal = unsigned(std::min<size_t>(bones.size(), size_t(boneCount)));
    for (int i = 0; i < baseCount; ++i) {
        Vertex& vert = verts[i];
        // Merged vertices get their position through the copy list of the one they were merged into.
        if (vert.weightCount <= 0) continue;
        // The reader rejects meshes whose weight ranges or bones fall outside their arrays; this
        // only keeps a mesh that escaped it from reading outside memory.
        if (unsigned(vert.firstWeight) > weightTotal || unsigned(vert.weightCount) > weightTotal - unsigned(vert.firstWeight))
            continue;
        float p[3] = {0, 0, 0};
        for (int w = vert.firstWeight, end = vert.firstWeight + vert.weightCount; w < end; ++w) {
            const Weight& weight = ws[w];
            if (unsigned(weight.bone) >= boneTotal) continue;
            const Bone& bone = bones[weight.bone];
            const float* r = bone.rotation;
            const float* o = weight.offset;
            p[0] += weight.bias * (r[0] * o[0] + r[3] * o[1] + r[6] * o[2] + bone.position[0]);
            p[1] += weight.bias * (r[1] * o[0] + r[4] * o[1] + r[7] * o[2] + bone.position[1]);
            p[2] += weight.bias * (r[2] * o[0] + r[5] * o[1] + r[8] * o[2] + bone.position[2]);
        }
        copy3(vert.position, p);
        for (int32_t target : vert.copyList) copy3(verts[target].position, p);
    }
}

// [SECTION] per-frame geometry

void Model::updateGeometry()
{
    if (meshPresent.empty()) return;
    if (boneCount > 0 && !animation) {
        for (Bone& bone : bones) {
            copy3(bone.position, bone.bindPosition);
            for (int c = 0; c < 9; ++c) bone.rotation[c] = bone.bindRotation[c];
        }
    }
    for (int m = 0; m < meshCount; ++m) updateMeshGeometry(m);
}

void Model::updateMeshGeometry(int m)
{
    if (m < 0 || m >= int(meshPresent.size()) || !meshPresent[m]) return;
    // Every per-mesh array has an entry for each mesh after a load; a model put together otherwise
    // that lacks one is skipped rather than read past its end.
    const size_t need = size_t(m) + 1;
    if (vertices.size() < need || triangles.size() < need || textureCorners.size() < need ||
        totalVertexCount.size() < need || triangleCount.size() < need || vertexCount.size() < need ||
        normalsDone.size() < need || hasLocalMap.size() < need || hasHeightMap.size() < need)
        return;
    std::vector<Vertex>& verts = vertices[m];
    std::vector<Triangle>& tris = triangles[m];
    const std::vector<int32_t>& texCorners = textureCorners[m];
    const unsigned vertTotal = unsigned(std::min<size_t>(size_t(std::max(totalVertexCount[m], 0)), verts.size()));
    const int triTotal = int(std::min<size_t>({size_t(std::max(triangleCount[m], 0)), tris.size(), texCorners.size() / 3}));
    const int baseCount = std::min<int>(vertexCount[m], int(vertTotal));
    const bool skinned = boneCount > 0;

    if (skinned) {
        skinVertices(m);
    } else if (normalsDone[m]) {
        return;  // a static mesh keeps the frames of its first call
    }
    for (unsigned i = 0; i < vertTotal; ++i) {
        Vertex& vert = verts[i];
        for (int c = 0; c < 3; ++c) vert.normal[c] = vert.tangent[c] = vert.bitangent[c] = 0;
    }
    normalsDone[m] = 1;

    for (int t = 0; t < triTotal; ++t) {
        Triangle& tri = tris[t];
        const int32_t* pc = tri.corners;
        const int32_t* tc = &texCorners[3 * t];
        if (unsigned(pc[0]) >= vertTotal || unsigned(pc[1]) >= vertTotal || unsigned(pc[2]) >= vertTotal ||
            unsigned(tc[0]) >= vertTotal || unsigned(tc[1]) >= vertTotal || unsigned(tc[2]) >= vertTotal)
            continue;
        const float s[3] = {verts[tc[0]].u, verts[tc[1]].u, verts[tc[2]].u};
        const float tt[3] = {-verts[tc[0]].v, -verts[tc[1]].v, -verts[tc[2]].v};
        faceFrame(tri, verts[pc[0]].position, verts[pc[1]].position, verts[pc[2]].position, s, tt, !skinned);
        for (int c = 0; c < 3; ++c) addTo(verts[pc[c]].normal, tri.normal);
        for (int32_t target : tri.tangentTargets) {
            addTo(verts[target].tangent, tri.tangent);
            addTo(verts[target].bitangent, tri.bitangent);
        }
    }

    // All base normals are normalised before any is copied: a merged vertex (always later than the
    // one it was merged into) then holds exactly the normal of its source, not a re-normalised copy.
    for (int i = 0; i < baseCount; ++i) normalize(verts[i].normal);
    for (int i = 0; i < baseCount; ++i) {
        const Vertex& vert = verts[i];
        for (int32_t target : vert.copyList) copy3(verts[target].normal, vert.normal);
    }

    const bool bumpPath = glCaps.textureEnvDot3 && glCaps.cubeMap && glCaps.multitexture;
    if (!bumpPath || !(hasLocalMap[m] || hasHeightMap[m])) return;
    for (unsigned i = 0; i < vertTotal; ++i) {
        Vertex& vert = verts[i];
        const float* n = vert.normal;
        for (float* s : {vert.tangent, vert.bitangent}) {
            normalize(s);
            float d = dot(n, s);
            s[0] -= n[0] * d;
            s[1] -= n[1] * d;
            s[2] -= n[2] * d;
            normalize(s);
        }
    }
}
