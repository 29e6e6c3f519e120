// Small meshes built by filling a Model's public fields, prepared as the mesh reader prepares a
// mesh before its geometry is analysed, for the skinning and analyzer tests.
#pragma once

#include "../fresh_state.h"
#include "anim/animate.h"
#include "base/invsqrt.h"
#include "base/log.h"
#include "base/state.h"
#include "model/analyze.h"
#include "model/model.h"
#include "scene/scene.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

inline const bool freshStateInstalled = resetBeforeEveryTest(resetCoreState);

// ctest runs every test as a process of its own, in parallel, all in one working directory: a test
// that reads the debug log moves into a folder named for it and reopens the log there, and goes
// back when it ends.
struct OwnDebugLog {
    std::filesystem::path home = std::filesystem::current_path();
    OwnDebugLog()
    {
        const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
        std::filesystem::path dir = home / (std::string("log-") + info->test_suite_name() + "." + info->name());
        std::filesystem::create_directories(dir);
        std::filesystem::current_path(dir);
        openDebugLog();
    }
    ~OwnDebugLog() { std::filesystem::current_path(home); }
};

struct MeshPoint {
    float x, y, z, u, v;
};
using Tri = std::array<int, 3>;

inline void setTriangles(Model& model, int m, const std::vector<Tri>& tris)
{
    model.meshes[m].triangles.assign(tris.size(), {});
    for (size_t t = 0; t < tris.size(); ++t)
        for (int c = 0; c < 3; ++c) model.meshes[m].triangles[t].corners[c] = tris[t][c];
    model.meshes[m].triangleCount = int32_t(tris.size());
}

// A skinned one-mesh model with one bone at the origin: every point is a vertex with one weight of
// bias 1 whose offset is the point, so the bind pose puts each vertex at its point.
inline void buildSkinnedMesh(Model& model, const std::vector<MeshPoint>& points, const std::vector<Tri>& tris)
{
    Bone bone;
    bone.name = "origin";
    bone.bindRotation[0] = bone.bindRotation[4] = bone.bindRotation[8] = 1;
    model.bones = {bone};
    model.boneCount = 1;
    allocateMeshArrays(model, 1);
    model.meshes[0].meshPresent = 1;
    for (size_t i = 0; i < points.size(); ++i) {
        Vertex vert;
        vert.u = points[i].u;
        vert.v = points[i].v;
        vert.firstWeight = int32_t(i);
        vert.weightCount = 1;
        model.meshes[0].vertices.push_back(vert);
        Weight weight;
        weight.bias = 1;
        weight.offset[0] = points[i].x;
        weight.offset[1] = points[i].y;
        weight.offset[2] = points[i].z;
        model.meshes[0].weights.push_back(weight);
    }
    resizeVertices(model.meshes[0], points.size());
    model.meshes[0].vertexCount = int32_t(points.size());
    model.meshes[0].weightCount = int32_t(points.size());
    setTriangles(model, 0, tris);
}

// Flat lists of a mesh (copy lists, tangent targets) from one list per record.
inline void setLists(std::vector<int32_t>& offsets, std::vector<int32_t>& values, const std::vector<std::vector<int32_t>>& lists)
{
    offsets = {0};
    values.clear();
    for (const std::vector<int32_t>& list : lists) {
        values.insert(values.end(), list.begin(), list.end());
        offsets.push_back(int32_t(values.size()));
    }
}

// A static one-mesh model (no bones): the vertices carry their positions directly.
inline void buildStaticMesh(Model& model, const std::vector<MeshPoint>& points, const std::vector<Tri>& tris)
{
    model.bones.clear();
    model.boneCount = 0;
    allocateMeshArrays(model, 1);
    model.meshes[0].meshPresent = 1;
    for (const MeshPoint& p : points) {
        Vertex vert;
        vert.u = p.u;
        vert.v = p.v;
        model.meshes[0].vertices.push_back(vert);
        model.meshes[0].positions.insert(model.meshes[0].positions.end(), {p.x, p.y, p.z});
    }
    resizeVertices(model.meshes[0], points.size());
    model.meshes[0].vertexCount = int32_t(points.size());
    setTriangles(model, 0, tris);
}

// What the mesh reader does before the analyzer runs: triangle references, the bind pose, the
// bind-pose face frames with their handedness, texture corners as a copy of the corners.
inline void prepareForAnalysis(Model& model, bool buildRefs = true)
{
    buildInvSqrtTable();
    for (Bone& bone : model.bones) {
        std::copy(bone.bindPosition, bone.bindPosition + 3, bone.position);
        std::copy(bone.bindRotation, bone.bindRotation + 9, bone.rotation);
    }
    for (int m = 0; m < model.meshCount; ++m) {
        if (buildRefs) buildTriangleRefs(model, m);
        skinVertices(model, m);
        std::vector<Vertex>& verts = model.meshes[m].vertices;
        for (Triangle& tri : model.meshes[m].triangles) {
            const Vertex* c[3] = {&verts[tri.corners[0]], &verts[tri.corners[1]], &verts[tri.corners[2]]};
            const float s[3] = {c[0]->u, c[1]->u, c[2]->u};
            const float t[3] = {-c[0]->v, -c[1]->v, -c[2]->v};
            const float* p = model.meshes[m].positions.data();
            faceFrame(tri, p + 3 * tri.corners[0], p + 3 * tri.corners[1], p + 3 * tri.corners[2], s, t, model.boneCount == 0);
            updateHandedness(tri);
        }
        model.meshes[m].textureCorners.clear();
        for (const Triangle& tri : model.meshes[m].triangles)
            model.meshes[m].textureCorners.insert(model.meshes[m].textureCorners.end(), tri.corners, tri.corners + 3);
        model.meshes[m].totalVertexCount = model.meshes[m].vertexCount;
        model.meshes[m].cloneCount = 0;
    }
}

// The analysis as the reader runs it, with its log line per mesh, then the edge lists.
inline void analyzeAll(Model& model)
{
    for (int m = 0; m < model.meshCount; ++m) {
        analyzeMeshGeometry(model, m);
        char line[100];
        std::snprintf(line, sizeof line, "mesh %i: verts: %i clones: %i\n", m, model.meshes[m].vertexCount, model.meshes[m].cloneCount);
        logText(line);
    }
    buildEdgeLists(model);
}
