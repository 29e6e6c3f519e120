// The per-light processor work runs split over the worker pool: tangent-space light and half-angle
// vectors per vertex, each light's facing list, the facing flags of the shadow volumes and their
// silhouette edges. The plain walks are written out here, one vertex or triangle after another from
// their description, and both run on a rippled grid of several pool chunks with lights above it,
// below it and in the plane of some of its triangles; every value they write must be the same bits.
#include "base/maths.h"
#include "base/state.h"
#include "model/analyze.h"
#include "model/model.h"
#include "render/glcaps.h"
#include "render/lightpass.h"
#include "render/passes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

namespace {

// [SECTION] plain walks

namespace plain {

float dot(const float a[3], const float b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

void lightVectors(const Mesh& mesh, std::vector<float>& ts, std::vector<float>& ha, const float* const* lights, int count,
                  const float viewer[3])
{
    const size_t n = size_t(mesh.totalVertexCount);
    ts.assign(3 * n * size_t(count), 0.0f);
    ha.assign(ts.size(), 0.0f);
    for (size_t i = 0; i < n; i++) {
        const float* p = &mesh.positions[3 * i];
        const float *t = &mesh.tangents[3 * i], *b = &mesh.bitangents[3 * i], *nv = &mesh.normals[3 * i];
        const float e[3] = {viewer[0] - p[0], viewer[1] - p[1], viewer[2] - p[2]};
        const float tsE[3] = {dot(e, t), dot(e, b), dot(e, nv)};
        const float eScale = fastInvSqrt(dot(tsE, tsE));
        for (int j = 0; j < count; j++) {
            const float l[3] = {lights[j][0] - p[0], lights[j][1] - p[1], lights[j][2] - p[2]};
            const float tsL[3] = {dot(l, t), dot(l, b), dot(l, nv)};
            const float lScale = fastInvSqrt(dot(tsL, tsL));
            for (int c = 0; c < 3; c++) {
                ts[(size_t(j) * n + i) * 3 + c] += tsL[c];
                ha[(size_t(j) * n + i) * 3 + c] += 3.0f * (tsL[c] * lScale + tsE[c] * eScale);
            }
        }
    }
}

// The texture corners of every triangle the light is not behind, in triangle order.
std::vector<uint32_t> facingList(const Mesh& mesh, const float* light)
{
    std::vector<uint32_t> list;
    for (int k = 0; k < mesh.triangleCount; k++) {
        const Triangle& tri = mesh.triangles[size_t(k)];
        const float* v = &mesh.positions[3 * size_t(tri.corners[0])];
        const float d[3] = {light[0] - v[0], light[1] - v[1], light[2] - v[2]};
        if (d[0] * tri.normal[0] + d[1] * tri.normal[1] + d[2] * tri.normal[2] >= 0)
            for (int c = 0; c < 3; c++) list.push_back(uint32_t(mesh.textureCorners[3 * size_t(k) + size_t(c)]));
    }
    return list;
}

// Facing flags (the light strictly in front) and silhouette flags of the edges.
void silhouettes(const Mesh& mesh, const float* light, std::vector<uint8_t>& facing, std::vector<uint8_t>& silhouette)
{
    facing.clear();
    for (const Triangle& tri : mesh.triangles) {
        const float* v = &mesh.positions[3 * size_t(tri.corners[0])];
        const float d[3] = {light[0] - v[0], light[1] - v[1], light[2] - v[2]};
        facing.push_back(d[0] * tri.normal[0] + d[1] * tri.normal[1] + d[2] * tri.normal[2] > 0);
    }
    silhouette.clear();
    for (int e = 0; e < mesh.edgeCount; e++) {
        const Edge& edge = mesh.edges[size_t(e)];
        silhouette.push_back(edge.tri2 == -1 ? facing[size_t(edge.tri1)] : facing[size_t(edge.tri1)] != facing[size_t(edge.tri2)]);
    }
}

}  // namespace plain

// [SECTION] mesh

// A rippled grid, columns x rows vertices, with frames that are not unit length, and its edges.
void buildGrid(Model& model, int columns, int rows)
{
    std::mt19937 random(7);
    std::uniform_real_distribution<float> jitter(-0.3f, 0.3f);
    allocateMeshArrays(model, 1);
    Mesh& mesh = model.meshes[0];
    mesh.meshPresent = 1;
    mesh.hasLocalMap = 1;
    mesh.vertexCount = mesh.totalVertexCount = columns * rows;
    resizeVertices(mesh, size_t(columns) * rows);
    for (int y = 0; y < rows; y++)
        for (int x = 0; x < columns; x++) {
            const size_t i = size_t(y) * columns + x;
            // Every fourth row flat at z = 0, so that a light at z = 0 lies in some triangles' planes.
            const float z = y % 4 == 0 ? 0.0f : std::sin(x * 0.37f) * std::cos(y * 0.21f) * 2;
            const float p[3] = {float(x), float(y), z};
            const float n[3] = {jitter(random), jitter(random), 1};
            const float t[3] = {1, 0, jitter(random)};
            const float b[3] = {0, 1.2f, jitter(random)};
            for (int c = 0; c < 3; c++) {
                mesh.positions[3 * i + c] = p[c];
                mesh.normals[3 * i + c] = n[c];
                mesh.tangents[3 * i + c] = t[c];
                mesh.bitangents[3 * i + c] = b[c];
            }
            mesh.vertices[i].u = float(x) / columns;
            mesh.vertices[i].v = float(y) / rows;
        }
    auto addTriangle = [&](int a, int b, int c) {
        Triangle tri;
        tri.corners[0] = a, tri.corners[1] = b, tri.corners[2] = c;
        const float* p0 = &mesh.positions[3 * size_t(a)];
        const float* p1 = &mesh.positions[3 * size_t(b)];
        const float* p2 = &mesh.positions[3 * size_t(c)];
        const float e1[3] = {p1[0] - p0[0], p1[1] - p0[1], p1[2] - p0[2]};
        const float e2[3] = {p2[0] - p0[0], p2[1] - p0[1], p2[2] - p0[2]};
        cross(e1, e2, tri.normal);
        mesh.triangles.push_back(tri);
        mesh.textureCorners.insert(mesh.textureCorners.end(), {a, b, c});
    };
    for (int y = 0; y + 1 < rows; y++)
        for (int x = 0; x + 1 < columns; x++) {
            const int i = y * columns + x;
            addTriangle(i, i + 1, i + columns);
            addTriangle(i + 1, i + columns + 1, i + columns);
        }
    mesh.triangleCount = int32_t(mesh.triangles.size());
    buildEdgeLists(model);
}

bool sameBits(const void* a, const void* b, size_t bytes) { return std::memcmp(a, b, bytes) == 0; }

}  // namespace

// [SECTION] comparison

TEST(LightPassEquivalence, PooledAndPlainWalksAgreeBitForBit)
{
    buildInvSqrtTable();
    glCaps.textureEnvDot3 = glCaps.cubeMap = glCaps.multitexture = true;
    Model model;
    buildGrid(model, 160, 120);  // 19,200 vertices, 37,842 triangles: several chunks of every walk
    const Mesh& mesh = model.meshes[0];
    const float lights[][3] = {{80, 60, 30}, {10, 100, -5}, {40, 8, 0}, {159, 0, 2}};
    const float* lightPositions[4] = {lights[0], lights[1], lights[2], lights[3]};
    const float viewer[3] = {70, -40, 50};
    const int count = 4;

    LightPassScratch scratch;
    const size_t floats = 3 * size_t(mesh.totalVertexCount) * count;
    ASSERT_TRUE(prepareLightVectors(scratch, floats, false));
    computeTangentSpaceVectors(model, 0, scratch, lightPositions, count, viewer);
    std::vector<float> ts, ha;
    plain::lightVectors(mesh, ts, ha, lightPositions, count, viewer);
    EXPECT_TRUE(sameBits(scratch.tslight, ts.data(), floats * sizeof(float)));
    EXPECT_TRUE(sameBits(scratch.halight, ha.data(), floats * sizeof(float)));

    ASSERT_TRUE(computeFacingLists(model, 0, scratch, lightPositions, count));
    for (int j = 0; j < count; j++) {
        SCOPED_TRACE(testing::Message() << "light " << j);
        const std::vector<uint32_t> want = plain::facingList(mesh, lights[j]);
        ASSERT_GT(want.size(), 0u);
        ASSERT_EQ(size_t(scratch.facingCounts[j]), want.size());
        const uint32_t* got = scratch.facingIndices + size_t(j) * 3 * size_t(mesh.triangleCount);
        EXPECT_TRUE(sameBits(got, want.data(), want.size() * sizeof(uint32_t)));
    }

    for (const float* light : lightPositions) {
        std::memcpy(shadowLight.position, light, 3 * sizeof(float));
        findSilhouettes(model);
        std::vector<uint8_t> facing, silhouette;
        plain::silhouettes(mesh, light, facing, silhouette);
        const uint8_t* facesLight = facingFlagsOf(model, 0);
        const uint8_t* edgeFlags = silhouetteFlagsOf(model, 0);
        ASSERT_TRUE(facesLight && edgeFlags);
        int differing = 0, edges = 0;
        for (size_t k = 0; k < facing.size(); k++) differing += facesLight[k] != facing[k];
        for (size_t e = 0; e < silhouette.size(); e++) {
            differing += edgeFlags[e] != silhouette[e];
            edges += silhouette[e];
        }
        EXPECT_EQ(differing, 0);
        EXPECT_GT(edges, 0);
    }
}
