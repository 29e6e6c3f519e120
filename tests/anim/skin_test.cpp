// Skinning, face frames, handedness and the per-frame geometry update, on small built meshes.
#include "meshes.h"
#include "rig.h"

#include "base/state.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

// Checks triangle frames, handedness, skinning and the per-frame geometry update on meshes small
// enough to work out by hand. The early tests pass plain arrays or a bare Triangle to one
// function; the later ones build a mesh, run prepareForAnalysis and then analyzeAll, and only then
// call updateGeometry, which skins positions and derives normals and tangents from them. The
// inverse square root table is filled at the start of each test that computes a frame or updates
// geometry. Rounded results are compared within a tolerance, while copied vectors are compared bit
// by bit.
static std::vector<float> vec(const float v[3]) { return {v[0], v[1], v[2]}; }

static void expectVec(const float got[3], std::vector<float> want, float tolerance = 2e-4f)
{
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(got[c], want[c], tolerance) << "component " << c;
}

// Stricter than comparing with ==, because memcmp tells 0 from -0. It suits values that must have
// been copied, where even a difference in the last bit means they were computed separately.
static bool sameBits(const float a[3], const float b[3]) { return std::memcmp(a, b, 3 * sizeof(float)) == 0; }

// [SECTION] cross and face frame

TEST(Cross, RightHandedAndSafeWhenTheOutputIsAnInput)
{
    // Small whole numbers keep the products exact, so the results can be compared without a
    // tolerance. For the third case: 2*6 - 3*5 = -3, 3*4 - 1*6 = 6 and 1*5 - 2*4 = -3. The fourth
    // has parallel inputs and must give zero.
    const struct { std::vector<float> a, b, out; } cases[] = {
        {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
        {{0, 1, 0}, {1, 0, 0}, {0, 0, -1}},
        {{1, 2, 3}, {4, 5, 6}, {-3, 6, -3}},
        {{2, 2, 2}, {1, 1, 1}, {0, 0, 0}},
    };
    for (const auto& c : cases) {
        float out[3];
        cross(c.a.data(), c.b.data(), out);
        EXPECT_EQ(vec(out), c.out);
        float a[3] = {c.a[0], c.a[1], c.a[2]};
        // The output overwrites the first operand, so cross has to read its inputs before storing
        // results. If a[0] were stored early in the third case, the y component would come out as
        // 3*4 - (-3)*6 = 30 instead of 6.
        cross(a, c.b.data(), a);
        EXPECT_EQ(vec(a), c.out);
    }
}

TEST(FaceFrame, FollowsTheTextureMappingAndItsOrientation)
{
    buildInvSqrtTable();
    const float p0[3] = {0, 0, 0}, p1[3] = {1, 0, 0}, p2[3] = {0, 1, 0};
    // s = u and t = -v per corner; the expected frame is normalised. The triangle runs
    // counter-clockwise seen from +z: the front of a static model, the back of a skinned one.
    // Handedness 1 where the picture reads the right way round seen from the front.
    const struct {
        const char* what;
        float s[3], t[3];
        // With false the normal points against (p1 - p0) x (p2 - p0), which is +z for this
        // triangle, so -z is expected. True flips the normal but must leave both tangents alone.
        bool negate;
        std::vector<float> n, S, T;
        int handedness;
    } cases[] = {
        {"u along x, v along y, seen from -z: mirrored", {0, 1, 0}, {0, 0, -1}, false, {0, 0, -1}, {1, 0, 0}, {0, -1, 0}, 0},
        {"u turned over: tangent still along growing u, reads right from -z", {1, 0, 1}, {0, 0, -1}, false, {0, 0, -1}, {-1, 0, 0}, {0, -1, 0}, 1},
        {"static winding negates the normal only: reads right from +z", {0, 1, 0}, {0, 0, -1}, true, {0, 0, 1}, {1, 0, 0}, {0, -1, 0}, 1},
        {"u along y, t along x: the orientation of the first", {0, 0, 1}, {0, 1, 0}, false, {0, 0, -1}, {0, 1, 0}, {1, 0, 0}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Triangle tri;
        faceFrame(tri, p0, p1, p2, c.s, c.t, c.negate);
        expectVec(tri.normal, c.n);
        expectVec(tri.tangent, c.S);
        expectVec(tri.bitangent, c.T);
        // Needs the frame written by faceFrame just above. In the first case T x S = (0, -1, 0) x
        // (1, 0, 0) = (0, 0, 1), which opposes the normal -z and gives 0; in the third the negated
        // normal agrees with it and gives 1.
        updateHandedness(tri);
        EXPECT_EQ(tri.handedness, c.handedness);
    }
}

TEST(FaceFrame, DegenerateTriangleGivesZeroVectors)
{
    buildInvSqrtTable();
    const float p[3] = {1, 2, 3};
    // Equal texture coordinates remove the texture gradient as well, so neither the normal nor the
    // tangents have a direction to normalise.
    const float s[3] = {0.5f, 0.5f, 0.5f}, t[3] = {0, 0, 0};
    Triangle tri;
    faceFrame(tri, p, p, p, s, t, false);
    // The exact comparison also rules out NaN, which a division by the zero length would produce
    // and which never equals 0.
    EXPECT_EQ(vec(tri.normal), (std::vector<float>{0, 0, 0}));
    EXPECT_EQ(vec(tri.tangent), (std::vector<float>{0, 0, 0}));
    EXPECT_EQ(vec(tri.bitangent), (std::vector<float>{0, 0, 0}));
}

TEST(Handedness, AxisCodesDecideOrKeepTheEarlierValue)
{
    // B = T x S is (0, 0, 1) for S = x, T = -y (T runs down the picture); the normal decides
    // against it axis by axis.
    const struct { const char* what; std::vector<float> S, T, n; int earlier, want; } cases[] = {
        {"normal along B", {1, 0, 0}, {0, -1, 0}, {0, 0, 1}, 0, 1},
        {"normal against B", {1, 0, 0}, {0, -1, 0}, {0, 0, -1}, 1, 0},
        {"one axis agrees, another disagrees: unchanged (0)", {1, 0, 0}, {0, -1, 0}, {0.5f, 0, 0.8f}, 0, 0},
        {"one axis agrees, another disagrees: unchanged (1)", {1, 0, 0}, {0, -1, 0}, {0.5f, 0, 0.8f}, 1, 1},
        {"all tiny counts as agreeing", {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, 0, 1},
        {"a zero normal axis disagrees with a positive B axis", {1, 0, 0}, {0, -1, 0}, {0, 0.0005f, 0}, 1, 0},
    };
    for (const auto& c : cases) {
        Triangle tri;
        std::copy(c.S.begin(), c.S.end(), tri.tangent);
        std::copy(c.T.begin(), c.T.end(), tri.bitangent);
        std::copy(c.n.begin(), c.n.end(), tri.normal);
        tri.handedness = c.earlier;
        updateHandedness(tri);
        EXPECT_EQ(tri.handedness, c.want) << c.what;
    }
}

// [SECTION] skinning

TEST(Skinning, WeightedSumOfBonePointsCopiedToTheCopyList)
{
    buildInvSqrtTable();
    Model model;
    buildSkinnedMesh(model, {{0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}}, {});
    Bone turned;  // a quarter turn about z, moved to (10, 0, 0)
    turned.rotation[1] = 1;
    turned.rotation[3] = -1;
    turned.rotation[8] = 1;
    turned.position[0] = 10;
    Bone moved;  // no rotation, moved to (0, 0, 5)
    moved.rotation[0] = moved.rotation[4] = moved.rotation[8] = 1;
    moved.position[2] = 5;
    model.bones = {turned, moved};
    model.boneCount = 2;
    model.meshes[0].weights = {{0, 0.25f, {1, 0, 0}}, {1, 0.75f, {0, 2, 0}}, {1, 1, {7, 7, 7}}};
    Vertex& blended = model.meshes[0].vertices[0];
    blended.firstWeight = 0;
    blended.weightCount = 2;
    Vertex& merged = model.meshes[0].vertices[1];  // merged elsewhere: keeps what it had
    merged.firstWeight = 2;
    merged.weightCount = 0;
    model.meshes[0].positions[3 * 1 + 0] = -3;
    model.meshes[0].vertices[2].weightCount = 0;
    model.meshes[0].vertices[3].firstWeight = 2;
    model.meshes[0].vertices[3].weightCount = 1;
    setLists(model.meshes[0].copyOffsets, model.meshes[0].copyList, {{2}, {}, {}, {}});  // 0 is copied to 2

    skinVertices(model, 0);
    // 0.25 * ((0, 1, 0) + (10, 0, 0)) + 0.75 * ((0, 2, 0) + (0, 0, 5))
    expectVec(&model.meshes[0].positions[3 * 0], {2.5f, 1.75f, 3.75f}, 1e-6f);
    EXPECT_TRUE(sameBits(&model.meshes[0].positions[3 * 2], &model.meshes[0].positions[3 * 0]));
    EXPECT_EQ(vec(&model.meshes[0].positions[3 * 1]), (std::vector<float>{-3, 0, 0}));
    expectVec(&model.meshes[0].positions[3 * 3], {7, 7, 12}, 1e-6f);
}

TEST(Skinning, BonesWithoutAnimationShowTheBindPose)
{
    buildInvSqrtTable();
    Model model;
    buildSkinnedMesh(model, {{1, 0, 0, 0, 0}, {0, 1, 0, 1, 0}, {0, 0, 1, 0, 1}}, {{0, 1, 2}});
    model.bones[0].bindPosition[1] = 4;
    prepareForAnalysis(model);
    analyzeAll(model);
    model.bones[0].position[0] = 100;  // a pose that the update must replace
    updateGeometry(model);
    expectVec(&model.meshes[0].positions[3 * 0], {1, 4, 0}, 1e-6f);
    expectVec(&model.meshes[0].positions[3 * 2], {0, 4, 1}, 1e-6f);

    // With an animation bound, the current pose is what skinning reads.
    model.animation = new Animation;
    model.bones[0].position[0] = 100;
    updateGeometry(model);
    expectVec(&model.meshes[0].positions[3 * 0], {101, 4, 0}, 1e-6f);
}

// [SECTION] per-frame geometry

TEST(Geometry, VertexNormalIsTheNormalisedSumOfItsFaceNormals)
{
    buildInvSqrtTable();
    // A fold along the y axis: one triangle in z = 0, one in x = 0. Triangle 2 is degenerate and
    // is the only one to use vertex 4.
    Model model;
    buildSkinnedMesh(model, {{0, 0, 0, 0, 0}, {0, 1, 0, 0, 1}, {1, 0, 0, 1, 0}, {0, 0, 1, 1, 1}, {5, 5, 5, 0, 0}},
                     {{0, 1, 2}, {0, 3, 1}, {4, 4, 4}});
    prepareForAnalysis(model);
    analyzeAll(model);
    updateGeometry(model);
    const float h = std::sqrt(0.5f);
    expectVec(model.meshes[0].triangles[0].normal, {0, 0, 1});
    expectVec(model.meshes[0].triangles[1].normal, {1, 0, 0});
    expectVec(&model.meshes[0].normals[3 * 0], {h, 0, h});
    expectVec(&model.meshes[0].normals[3 * 2], {0, 0, 1});
    EXPECT_EQ(vec(&model.meshes[0].normals[3 * 4]), (std::vector<float>{0, 0, 0}));
    EXPECT_EQ(model.meshes[0].normalsDone, 1);
}

TEST(Geometry, StaticMeshIsComputedOnTheFirstCallOnly)
{
    buildInvSqrtTable();
    Model model;
    buildStaticMesh(model, {{0, 0, 0, 0, 0}, {1, 0, 0, 1, 0}, {0, 1, 0, 0, 1}}, {{0, 1, 2}});
    prepareForAnalysis(model);
    analyzeAll(model);
    updateGeometry(model);
    expectVec(&model.meshes[0].normals[3 * 0], {0, 0, 1});  // static winding: the negated face normal
    model.meshes[0].positions[3 * 1 + 2] = 3;
    updateGeometry(model);
    expectVec(&model.meshes[0].normals[3 * 0], {0, 0, 1});
    expectVec(model.meshes[0].triangles[0].normal, {0, 0, 1});
}

TEST(Geometry, TangentStageNeedsTheBumpPathAndABumpMap)
{
    buildInvSqrtTable();
    const struct { bool dot3, cube, multi, local, height, orthonormal; } cases[] = {
        {true, true, true, true, false, true},   {true, true, true, false, true, true},
        {true, true, true, false, false, false}, {false, true, true, true, true, false},
        {true, false, true, true, true, false},  {true, true, false, true, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.dot3 << c.cube << c.multi << c.local << c.height);
        // As the GL side sets it: the per-pixel passes need dot3, cube maps and multitexturing.
        skinOptions.tangentFrames = c.dot3 && c.cube && c.multi;
        // Vertex 4 repeats vertex 0, so after the merge vertex 0 takes the tangents of both
        // triangles: unnormalised, their sum is twice a unit vector.
        Model model;
        buildSkinnedMesh(model, {{0, 0, 0, 0, 0}, {1, 0, 0, 1, 0}, {0, 1, 0, 0, 1}, {-1, 1, 0, -1, 1}, {0, 0, 0, 0, 0}},
                         {{0, 1, 2}, {4, 2, 3}});
        model.meshes[0].hasLocalMap = c.local;
        model.meshes[0].hasHeightMap = c.height;
        prepareForAnalysis(model);
        analyzeAll(model);
        updateGeometry(model);
        const float* n = &model.meshes[0].normals[0];
        const float* tangent = &model.meshes[0].tangents[0];
        const float* bitangent = &model.meshes[0].bitangents[0];
        float lengthS = std::sqrt(tangent[0] * tangent[0] + tangent[1] * tangent[1] + tangent[2] * tangent[2]);
        const float* S0 = model.meshes[0].triangles[0].tangent;
        const float* S1 = model.meshes[0].triangles[1].tangent;
        const float sum[3] = {0.f + S0[0] + S1[0], 0.f + S0[1] + S1[1], 0.f + S0[2] + S1[2]};
        if (c.orthonormal) {
            EXPECT_NEAR(lengthS, 1, 2e-4f);
            EXPECT_NEAR(n[0] * tangent[0] + n[1] * tangent[1] + n[2] * tangent[2], 0, 2e-4f);
            EXPECT_NEAR(n[0] * bitangent[0] + n[1] * bitangent[1] + n[2] * bitangent[2], 0, 2e-4f);
        } else {
            EXPECT_TRUE(sameBits(tangent, sum));
            EXPECT_NEAR(lengthS, 2, 1e-3f);
        }
    }
}

TEST(Geometry, MergedVerticesAndClonesShareTheirSourcesPositionAndNormalExactly)
{
    buildInvSqrtTable();
    // Vertex 3 repeats vertex 1 and vertex 4 sits on a seam with vertex 2; triangle 2 is mapped
    // mirrored and gets a clone of vertex 1.
    Model model;
    buildSkinnedMesh(model,
                     {{0, 0, 0, 0, 0}, {1, 0, 0.5f, 1, 0}, {0, 1, 0, 0, 1}, {1, 0, 0.5f, 1, 0}, {0, 1, 0, 0.5f, 1},
                      {1, 1, 0, 1, 1}, {2, 0, 0, 0, 0}, {2, 1, 0, 0, 1}},
                     {{0, 1, 2}, {3, 5, 4}, {1, 6, 7}});
    prepareForAnalysis(model);
    analyzeAll(model);
    ASSERT_GE(model.meshes[0].cloneCount, 1);
    ASSERT_EQ(listOf(model.meshes[0].copyOffsets, model.meshes[0].copyList, 1)[0], 3);
    ASSERT_EQ(listOf(model.meshes[0].copyOffsets, model.meshes[0].copyList, 2)[0], 4);
    model.bones[0].bindRotation[0] = 0.6f;  // a different pose than the one at load
    model.bones[0].bindRotation[1] = 0.8f;
    model.bones[0].bindRotation[3] = -0.8f;
    model.bones[0].bindRotation[4] = 0.6f;
    updateGeometry(model);
    const Mesh& mesh = model.meshes[0];
    EXPECT_NEAR(mesh.positions[3 * 1 + 0], 0.6f, 1e-6f);
    for (int i = 0; i < model.meshes[0].vertexCount; ++i)
        for (int32_t k : listOf(mesh.copyOffsets, mesh.copyList, size_t(i))) {
            SCOPED_TRACE(testing::Message() << i << " -> " << k);
            EXPECT_TRUE(sameBits(&mesh.positions[3 * i], &mesh.positions[3 * k]));
            EXPECT_TRUE(sameBits(&mesh.normals[3 * i], &mesh.normals[3 * k]));
        }
}

TEST(Geometry, MeshesWithoutDataAreSkipped)
{
    buildInvSqrtTable();
    Model empty;
    updateGeometry(empty);  // no meshPresent array: returns at once
    EXPECT_TRUE(empty.meshes.empty());

    Model model;
    buildSkinnedMesh(model, {{0, 0, 0, 0, 0}, {1, 0, 0, 1, 0}, {0, 1, 0, 0, 1}}, {{0, 1, 2}});
    prepareForAnalysis(model);
    analyzeAll(model);
    model.meshes[0].meshPresent = 0;
    model.meshes[0].positions[3 * 1 + 0] = 9;
    updateGeometry(model);
    EXPECT_EQ(model.meshes[0].positions[3 * 1 + 0], 9);
    EXPECT_EQ(model.meshes[0].normalsDone, 0);
}
