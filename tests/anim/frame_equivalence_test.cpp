// The per-frame geometry update walks the vertices twice and the triangles once, normalising ahead
// of its copies; the plain update walks them once per step: skin every vertex, clear every sum, add
// every face frame, normalise every base normal, make every copy, finish every tangent frame. Both
// run here on the same meshes and every position, normal, tangent and face frame they write must
// be bit for bit the same, frame after frame.
#include "generated.h"
#include "meshes.h"

#include "base/state.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <sstream>
#include <string>

// [SECTION] plain update

namespace {
namespace plain {

float dot(const float a[3], const float b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

void normalize(float v[3])
{
    float f = fastInvSqrt(dot(v, v));
    for (int c = 0; c < 3; ++c) v[c] *= f;
}

void add(float sum[3], const float v[3])
{
    for (int c = 0; c < 3; ++c) sum[c] += v[c];
}

void copy(float to[3], const float from[3]) { std::memcpy(to, from, 3 * sizeof(float)); }

// Edges p1 - p0 and p0 - p2; normal e1 x e2; tangent and bitangent from the texture differences,
// turned round when the mapping is mirrored; all three normalised; the normal negated for static
// meshes.
void triangleFrame(Triangle& tri, const float* p0, const float* p1, const float* p2, const float s[3], const float t[3],
               bool negate)
{
    float e1[3], e2[3];
    for (int c = 0; c < 3; ++c) {
        e1[c] = p1[c] - p0[c];
        e2[c] = p0[c] - p2[c];
    }
    float ds1 = s[1] - s[0], ds2 = s[0] - s[2], dt1 = t[1] - t[0], dt2 = t[0] - t[2];
    float n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
    float sign = dt2 * ds1 - dt1 * ds2 < 0 ? -1.0f : 1.0f;
    for (int c = 0; c < 3; ++c) {
        tri.normal[c] = n[c];
        tri.tangent[c] = sign * (dt2 * e1[c] - dt1 * e2[c]);
        tri.bitangent[c] = sign * (ds1 * e2[c] - ds2 * e1[c]);
    }
    normalize(tri.normal);
    normalize(tri.tangent);
    normalize(tri.bitangent);
    if (negate)
        for (float& c : tri.normal) c = -c;
}

void updateMesh(Model& model, int m)
{
    Mesh& mesh = model.meshes[m];
    std::vector<Vertex>& verts = mesh.vertices;
    auto position = [&](int i) { return &mesh.positions[3 * size_t(i)]; };
    auto normal = [&](int i) { return &mesh.normals[3 * size_t(i)]; };
    auto tangent = [&](int i) { return &mesh.tangents[3 * size_t(i)]; };
    auto bitangent = [&](int i) { return &mesh.bitangents[3 * size_t(i)]; };
    const int total = mesh.totalVertexCount, base = mesh.vertexCount;
    const bool skinned = model.boneCount > 0;
    if (!skinned && mesh.normalsDone) return;
    if (skinned)
        for (int i = 0; i < base; ++i) {
            Vertex& v = verts[i];
            if (v.weightCount == 0) continue;
            float p[3] = {0, 0, 0};
            for (int w = v.firstWeight; w < v.firstWeight + v.weightCount; ++w) {
                const Weight& weight = mesh.weights[w];
                const Bone& bone = model.bones[weight.bone];
                for (int c = 0; c < 3; ++c)
                    p[c] += weight.bias * (bone.rotation[c] * weight.offset[0] + bone.rotation[3 + c] * weight.offset[1] +
                                           bone.rotation[6 + c] * weight.offset[2] + bone.position[c]);
            }
            copy(position(i), p);
            for (int32_t k : listOf(mesh.copyOffsets, mesh.copyList, size_t(i))) copy(position(k), p);
        }
    for (int i = 0; i < total; ++i)
        for (int c = 0; c < 3; ++c) normal(i)[c] = tangent(i)[c] = bitangent(i)[c] = 0;
    mesh.normalsDone = 1;
    for (int t = 0; t < mesh.triangleCount; ++t) {
        Triangle& tri = mesh.triangles[t];
        const int32_t* tc = &mesh.textureCorners[3 * t];
        const float s[3] = {verts[tc[0]].u, verts[tc[1]].u, verts[tc[2]].u};
        const float st[3] = {-verts[tc[0]].v, -verts[tc[1]].v, -verts[tc[2]].v};
        triangleFrame(tri, position(tri.corners[0]), position(tri.corners[1]), position(tri.corners[2]), s, st, !skinned);
        for (int c = 0; c < 3; ++c) add(normal(tri.corners[c]), tri.normal);
        for (int32_t k : listOf(mesh.tangentTargetOffsets, mesh.tangentTargets, size_t(t))) {
            add(tangent(k), tri.tangent);
            add(bitangent(k), tri.bitangent);
        }
    }
    for (int i = 0; i < base; ++i) normalize(normal(i));
    for (int i = 0; i < base; ++i)
        for (int32_t k : listOf(mesh.copyOffsets, mesh.copyList, size_t(i))) copy(normal(k), normal(i));
    if (!skinOptions.tangentFrames || !(mesh.hasLocalMap || mesh.hasHeightMap))
        return;
    for (int i = 0; i < total; ++i) {
        for (float* s : {tangent(i), bitangent(i)}) {
            normalize(s);
            float d = dot(normal(i), s);
            for (int c = 0; c < 3; ++c) s[c] -= normal(i)[c] * d;
            normalize(s);
        }
    }
}

void updateGeometry(Model& model)
{
    if (model.boneCount > 0 && !model.animation)
        for (Bone& bone : model.bones) {
            copy(bone.position, bone.bindPosition);
            std::memcpy(bone.rotation, bone.bindRotation, sizeof bone.rotation);
        }
    for (int m = 0; m < model.meshCount; ++m) updateMesh(model, m);
}

}  // namespace plain
}  // namespace

// [SECTION] comparison

static std::string bits(const float* v)
{
    std::ostringstream out;
    for (int c = 0; c < 3; ++c) {
        uint32_t b;
        std::memcpy(&b, &v[c], 4);
        out << std::hex << b << ' ';
    }
    return out.str();
}

// Every field the frame writes, one text per vertex and per triangle.
static std::vector<std::string> frameOf(const Model& model)
{
    std::vector<std::string> out;
    for (size_t i = 0; i < model.meshes[0].vertices.size(); ++i) {
        const Mesh& mesh = model.meshes[0];
        out.push_back("vertex " + std::to_string(i) + ": p " + bits(&mesh.positions[3 * i]) + "n " + bits(&mesh.normals[3 * i]) +
                      "t " + bits(&mesh.tangents[3 * i]) + "b " + bits(&mesh.bitangents[3 * i]));
    }
    for (size_t t = 0; t < model.meshes[0].triangles.size(); ++t) {
        const Triangle& tri = model.meshes[0].triangles[t];
        out.push_back("triangle " + std::to_string(t) + ": n " + bits(tri.normal) + "t " + bits(tri.tangent) + "b " +
                      bits(tri.bitangent));
    }
    return out;
}

static void expectSameFrame(const Model& fast, const Model& plainModel)
{
    std::vector<std::string> got = frameOf(fast), want = frameOf(plainModel);
    ASSERT_EQ(got.size(), want.size());
    int shown = 0;
    for (size_t i = 0; i < want.size() && shown < 5; ++i)
        if (got[i] != want[i]) {
            ADD_FAILURE() << "update: " << got[i] << "\nplain:  " << want[i];
            ++shown;
        }
}

// A pose of the four bones of a generated mesh: each turned about z and y by its own angle.
static void pose(Model& model, float phase)
{
    for (int b = 0; b < model.boneCount; ++b) {
        Bone& bone = model.bones[b];
        float a = phase + 0.7f * b, c = std::cos(a), s = std::sin(a), cy = std::cos(0.5f * a), sy = std::sin(0.5f * a);
        const float r[9] = {c * cy, s * cy, -sy, -s, c, 0, c * sy, s * sy, cy};
        std::memcpy(bone.bindRotation, r, sizeof r);
        bone.bindPosition[0] = 0.01f * b + phase;
        bone.bindPosition[2] = -0.02f * b;
    }
}

// [SECTION] tests

TEST(FrameEquivalence, UpdateAndPlainStepsAgreeOnGeneratedMeshes)
{
    OwnDebugLog ownLog;  // the analyzer logs its merges
    const struct { uint32_t seed; int columns, rows; bool skinned, bumpPath, heightMap; } cases[] = {
        {21, 24, 18, true, true, true},  {22, 40, 9, true, true, true},   {23, 24, 18, true, false, true},
        {24, 24, 18, true, true, false}, {25, 24, 18, false, true, true}, {26, 7, 7, true, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "seed " << c.seed << (c.skinned ? " skinned" : " static")
                                        << (c.bumpPath ? " bump path" : "") << (c.heightMap ? " height map" : ""));
        skinOptions.tangentFrames = c.bumpPath;
        const Generated g = generate(c.seed, c.columns, c.rows, c.skinned);
        Model fast, plainModel;
        for (Model* model : {&fast, &plainModel}) {
            buildGenerated(*model, g, c.skinned);
            prepareForAnalysis(*model);
            analyzeAll(*model);
            model->meshes[0].hasHeightMap = c.heightMap;
        }

        // The mesh must hold what the walks order around: vertices merged into others and clones;
        // in the static mesh, merged vertices that are in turn the source of a copy.
        int merged = 0, mergedSources = 0;
        const Mesh& plainMesh = plainModel.meshes[0];
        for (int i = 0; i < plainMesh.vertexCount; ++i)
            for (int32_t k : listOf(plainMesh.copyOffsets, plainMesh.copyList, size_t(i)))
                if (k < plainMesh.vertexCount) {
                    ++merged;
                    mergedSources += !listOf(plainMesh.copyOffsets, plainMesh.copyList, size_t(k)).empty();
                }
        ASSERT_GT(merged, 0);
        ASSERT_GT(plainModel.meshes[0].cloneCount, 0);
        if (!c.skinned) {
            ASSERT_GT(mergedSources, 0);
        }

        for (float phase : {0.0f, 0.4f, -1.3f}) {
            SCOPED_TRACE(testing::Message() << "pose " << phase);
            if (c.skinned) {
                pose(fast, phase);
                pose(plainModel, phase);
            }
            updateGeometry(fast);
            plain::updateGeometry(plainModel);
            expectSameFrame(fast, plainModel);
        }
    }
}

// Copy lists the analyzer never makes, in a model put together by hand: a chain (vertex 1 copies
// to 3, which has faces of its own and copies to 5) and one that points backwards (4 to 2).
TEST(FrameEquivalence, ChainedAndBackwardCopyListsKeepTheOrderOfThePlainSteps)
{
    const std::vector<MeshPoint> points = {{0, 0, 0, 0, 0},   {1, 0, 0.3f, 1, 0}, {0, 1, 0, 0, 1}, {1, 1, 0.2f, 1, 1},
                                           {2, 0, 0.1f, 0.5f, 0}, {2, 1, 0.7f, 0.5f, 1}, {3, 0.5f, 0, 0.2f, 0.6f}};
    const std::vector<Tri> tris = {{0, 1, 2}, {1, 3, 2}, {3, 4, 5}, {4, 6, 5}, {2, 3, 6}};
    const struct { const char* what; std::vector<std::vector<int32_t>> copies; bool skinned; } cases[] = {
        {"chain", {{}, {3}, {}, {5}, {}, {}, {}}, true},
        {"chain, static", {{}, {3}, {}, {5}, {}, {}, {}}, false},
        {"backwards", {{}, {3}, {}, {}, {2}, {}, {}}, true},
        {"backwards into a copy source", {{}, {}, {6}, {}, {2}, {}, {}}, true},
    };
    skinOptions.tangentFrames = true;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Model fast, plainModel;
        for (Model* model : {&fast, &plainModel}) {
            if (c.skinned) buildSkinnedMesh(*model, points, tris);
            else buildStaticMesh(*model, points, tris);
            prepareForAnalysis(*model);
            model->meshes[0].hasHeightMap = 1;
            Mesh& mesh = model->meshes[0];
            setLists(mesh.copyOffsets, mesh.copyList, c.copies);
            std::vector<std::vector<int32_t>> targets;
            for (const Triangle& tri : mesh.triangles) targets.push_back({tri.corners, tri.corners + 3});
            setLists(mesh.tangentTargetOffsets, mesh.tangentTargets, targets);
            if (c.skinned) model->bones[0].bindRotation[0] = 0.5f;
        }
        updateGeometry(fast);
        plain::updateGeometry(plainModel);
        expectSameFrame(fast, plainModel);
    }
}
