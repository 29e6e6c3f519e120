// Geometry analyzer on small meshes that each show one behaviour: triangle references, merges of
// repeated and seam vertices, tangent-frame clones, edge lists, and the bounds on bad input.
#include "meshes.h"
#include "rig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

// The log opens (and truncates its file) at its first write: open it before taking the mark.
static size_t logMark()
{
    logText("");
    return readDebugLog().size();
}
static std::string logSince(size_t mark) { return readDebugLog().substr(mark); }

static size_t countOf(const std::string& text, const std::string& piece)
{
    size_t n = 0;
    for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++n;
    return n;
}

static std::vector<int> ints(const std::vector<int32_t>& v) { return {v.begin(), v.end()}; }
static std::vector<int> ints(IndexList v) { return {v.begin(), v.end()}; }

// [SECTION] triangle references

TEST(TriangleRefs, EveryCornerInTriangleOrderAndAtMostForty)
{
    // A fan of 45 triangles around vertex 0, the last one degenerate with vertex 0 twice.
    std::vector<MeshPoint> points(47, {0, 0, 0, 0, 0});
    std::vector<Tri> tris;
    for (int t = 0; t < 44; ++t) tris.push_back({t % 2 ? t + 1 : 0, t % 2 ? 0 : t + 1, t + 2});
    tris.push_back({3, 0, 0});
    Model model;
    buildStaticMesh(model, points, tris);
    buildTriangleRefs(model, 0);

    const Mesh& mesh = model.meshes[0];
    const IndexList hubTriangles = listOf(mesh.refOffsets, mesh.triangleRefs, 0);
    const IndexList hubCorners = listOf(mesh.refOffsets, mesh.cornerRefs, 0);
    ASSERT_EQ(hubTriangles.size(), 40u);
    ASSERT_EQ(hubCorners.size(), 40u);
    for (int r = 0; r < 40; ++r) {
        EXPECT_EQ(hubTriangles[r], r);
        EXPECT_EQ(hubCorners[r], r % 2 ? 1 : 0) << r;
    }
    // Vertex 3: corner 2 of triangle 1, corner 1 of 2, corner 0 of 44.
    EXPECT_EQ(ints(listOf(mesh.refOffsets, mesh.triangleRefs, 3)), (std::vector<int>{1, 2, 44}));
    EXPECT_EQ(ints(listOf(mesh.refOffsets, mesh.cornerRefs, 3)), (std::vector<int>{2, 1, 0}));
    EXPECT_EQ(ints(listOf(model.meshes[0].refOffsets, model.meshes[0].triangleRefs, 45)), (std::vector<int>{43}));
    EXPECT_EQ(int(listOf(model.meshes[0].refOffsets, model.meshes[0].triangleRefs, 46).size()), 0);
}

// [SECTION] merge test

TEST(MergeTest, StaticPositionsWithinTheTolerance)
{
    const struct { float dx, dy, dz; bool match; } cases[] = {
        {0, 0, 0, true},
        {0.00009f, -0.00009f, 0.00009f, true},
        {0.00011f, 0, 0, false},
        {0, -0.00011f, 0, false},
        {0, 0, 0.5f, false},
    };
    for (const auto& c : cases) {
        Model model;
        buildStaticMesh(model, {{10, 20, 30, 0, 0}, {10 + c.dx, 20 + c.dy, 30 + c.dz, 0.5f, 0.5f}}, {});
        EXPECT_EQ(verticesCoincide(model, 0, 0, 1), c.match) << c.dx << " " << c.dy << " " << c.dz;
    }
}

TEST(MergeTest, SkinnedVerticesCompareTheirWeights)
{
    // Vertex 0 has weights {bone 1, bone 2}; vertex 1's weights are given per case.
    const Weight a1{1, 0.25f, {1, 2, 3}}, a2{2, 0.75f, {-4, 5, 0}};
    const struct { const char* what; std::vector<Weight> other; bool match; } cases[] = {
        {"same weights", {a1, a2}, true},
        {"same weights in the other order", {a2, a1}, true},
        {"bias within the tolerance", {{1, 0.25005f, {1, 2, 3}}, a2}, true},
        {"bias beyond the tolerance", {{1, 0.2502f, {1, 2, 3}}, a2}, false},
        {"offset beyond the tolerance", {a1, {2, 0.75f, {-4, 5.0002f, 0}}}, false},
        {"other bone", {{3, 0.25f, {1, 2, 3}}, a2}, false},
        {"fewer weights", {a1}, false},
        {"every weight of the first found, not every one of the second", {a1, a1}, false},
    };
    for (const auto& c : cases) {
        Model model;
        buildSkinnedMesh(model, {{0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}}, {});
        model.meshes[0].weights = {a1, a2};
        model.meshes[0].weights.insert(model.meshes[0].weights.end(), c.other.begin(), c.other.end());
        model.meshes[0].vertices[0].firstWeight = 0;
        model.meshes[0].vertices[0].weightCount = 2;
        model.meshes[0].vertices[1].firstWeight = 2;
        model.meshes[0].vertices[1].weightCount = int32_t(c.other.size());
        EXPECT_EQ(verticesCoincide(model, 0, 0, 1), c.match) << c.what;
    }
    // The search runs over the second vertex's weights for each weight of the first: a vertex
    // with a repeated weight is found in one that has it once, but not the other way round.
    Model model;
    buildSkinnedMesh(model, {{0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}}, {});
    model.meshes[0].weights = {a1, a1, a1, a2};
    model.meshes[0].vertices[0] = {};
    model.meshes[0].vertices[0].weightCount = 2;  // a1 a1
    model.meshes[0].vertices[1].firstWeight = 2;
    model.meshes[0].vertices[1].weightCount = 2;  // a1 a2
    EXPECT_TRUE(verticesCoincide(model, 0, 0, 1));
    EXPECT_FALSE(verticesCoincide(model, 0, 1, 0));
}

// [SECTION] merge phase

// Two triangles over a unit square; the second one's corners 3 and 4 lie where 1 and 2 lie.
static void buildSplitSquare(Model& model, bool skinned, float seamU)
{
    std::vector<MeshPoint> points = {
        {0, 0, 0, 0, 0}, {1, 0, 0, 1, 0}, {0, 1, 0, 0, 1}, {1, 0, 0, seamU, 0}, {0, 1, 0, 0, 1}, {1, 1, 0, 1, 1},
    };
    std::vector<Tri> tris = {{0, 1, 2}, {3, 5, 4}};
    if (skinned) buildSkinnedMesh(model, points, tris);
    else buildStaticMesh(model, points, tris);
    prepareForAnalysis(model);
}

TEST(MergePhase, RepeatedVerticesMergeIntoTheEarlierOneInBothCornerArrays)
{
    for (bool skinned : {true, false}) {
        SCOPED_TRACE(skinned ? "skinned" : "static");
        Model model;
        buildSplitSquare(model, skinned, 1);
        OwnDebugLog ownLog;
        size_t mark = logMark();
        analyzeAll(model);

        EXPECT_EQ(logSince(mark), "identical verts: 0, 1, 3\nidentical verts: 0, 2, 4\nmesh 0: verts: 6 clones: 0\n");
        const Triangle& second = model.meshes[0].triangles[1];
        EXPECT_EQ((std::vector<int>{second.corners[0], second.corners[1], second.corners[2]}), (std::vector<int>{1, 5, 2}));
        EXPECT_EQ(ints(model.meshes[0].textureCorners), (std::vector<int>{0, 1, 2, 1, 5, 2}));
        const Mesh& mesh = model.meshes[0];  // vertex 1 is kept
        EXPECT_EQ(ints(listOf(mesh.copyOffsets, mesh.copyList, 1)), (std::vector<int>{3}));
        EXPECT_EQ(ints(listOf(mesh.copyOffsets, mesh.copyTriangles, 1)), (std::vector<int>{0}));
        EXPECT_EQ(ints(listOf(mesh.refOffsets, mesh.triangleRefs, 1)), (std::vector<int>{0, 1}));
        EXPECT_EQ(ints(listOf(mesh.refOffsets, mesh.cornerRefs, 1)), (std::vector<int>{1, 0}));
        EXPECT_EQ(model.meshes[0].vertices[3].weightCount, 0);
        EXPECT_EQ(int(listOf(model.meshes[0].refOffsets, model.meshes[0].triangleRefs, 3).size()), 0);
        EXPECT_TRUE(listOf(model.meshes[0].refOffsets, model.meshes[0].triangleRefs, 3).empty());
        // The merge points the second triangle's frame at 1 and 2; the split phase adds 5, the
        // vertex for which it is the first reference.
        EXPECT_EQ(ints(listOf(mesh.tangentTargetOffsets, mesh.tangentTargets, 1)), (std::vector<int>{1, 2, 5}));
        // The diagonal is now one edge with both triangles.
        EXPECT_EQ(model.meshes[0].edgeCount, 5);
        bool shared = false;
        for (const Edge& e : model.meshes[0].edges) shared |= e.v1 == 1 && e.v2 == 2 && e.tri1 == 0 && e.tri2 == 1;
        EXPECT_TRUE(shared);
    }
}

TEST(MergePhase, SeamVertexKeepsItsTextureCoordinatesAndTangentFrame)
{
    Model model;
    buildSplitSquare(model, true, 0.5f);
    OwnDebugLog ownLog;
    size_t mark = logMark();
    analyzeAll(model);

    EXPECT_EQ(logSince(mark), "identical verts: 0, 2, 4\nmesh 0: verts: 6 clones: 0\n");
    const Triangle& second = model.meshes[0].triangles[1];
    EXPECT_EQ(second.corners[0], 1);           // positions from the earlier vertex
    EXPECT_EQ(model.meshes[0].textureCorners[3], 3);  // texture coordinates still from the seam vertex
    EXPECT_EQ(ints(listOf(model.meshes[0].tangentTargetOffsets, model.meshes[0].tangentTargets, 1)), (std::vector<int>{3, 2, 5}));
    EXPECT_EQ(ints(listOf(model.meshes[0].copyOffsets, model.meshes[0].copyList, 1)), (std::vector<int>{3}));
    EXPECT_EQ(ints(listOf(model.meshes[0].refOffsets, model.meshes[0].triangleRefs, 1)), (std::vector<int>{0}));  // the seam's triangles stay off 1's list
    EXPECT_EQ(model.meshes[0].vertices[3].weightCount, 0);
}

TEST(MergePhase, StaticVertexMergedEarlierIsMergedAgainIntoLaterOnes)
{
    // Three static vertices at one place: every pair is merged, 2 into 0 and again into 1.
    Model model;
    buildStaticMesh(model, {{0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}, {1, 0, 0, 1, 0}, {0, 1, 0, 0, 1}},
                    {{0, 3, 4}, {1, 3, 4}, {2, 3, 4}});
    prepareForAnalysis(model);
    OwnDebugLog ownLog;
    size_t mark = logMark();
    analyzeMeshGeometry(model, 0);
    EXPECT_EQ(logSince(mark), "identical verts: 0, 0, 1\nidentical verts: 0, 0, 2\nidentical verts: 0, 1, 2\n");
    EXPECT_EQ(ints(listOf(model.meshes[0].copyOffsets, model.meshes[0].copyList, 0)), (std::vector<int>{1, 2}));
    EXPECT_EQ(ints(listOf(model.meshes[0].copyOffsets, model.meshes[0].copyList, 1)), (std::vector<int>{2}));
    for (const Triangle& tri : model.meshes[0].triangles) EXPECT_EQ(tri.corners[0], 0);
}

// [SECTION] split phase

TEST(SplitPhase, OppositeHandednessGetsACloneThatLikeTrianglesShare)
{
    // Triangle 0 is mapped as laid out; triangles 1 and 2 share vertex 1 with it but are mapped
    // mirrored (u = 2 - x), so vertex 1 gets one clone for them both.
    Model model;
    buildSkinnedMesh(model,
                     {{0, 0, 0, 0, 0}, {1, 0, 0, 1, 0}, {0, 1, 0, 0, 1}, {2, 0, 0, 0, 0}, {2, 1, 0, 0, 1}, {1.5f, -1, 0, 0.5f, -1}},
                     {{0, 1, 2}, {1, 3, 4}, {1, 5, 3}});
    prepareForAnalysis(model);
    ASSERT_NE(model.meshes[0].triangles[0].handedness, model.meshes[0].triangles[1].handedness);
    ASSERT_EQ(model.meshes[0].triangles[1].handedness, model.meshes[0].triangles[2].handedness);
    OwnDebugLog ownLog;
    size_t mark = logMark();
    analyzeAll(model);

    EXPECT_EQ(logSince(mark), "mesh 0: verts: 6 clones: 1\n");
    ASSERT_EQ(model.meshes[0].totalVertexCount, 7);
    ASSERT_EQ(model.meshes[0].vertices.size(), 7u);
    const Vertex& clone = model.meshes[0].vertices[6];
    const Vertex& source = model.meshes[0].vertices[1];
    EXPECT_EQ(clone.u, source.u);
    EXPECT_EQ(clone.v, source.v);
    EXPECT_EQ(model.meshes[0].positions[3 * 6 + 0], model.meshes[0].positions[3 * 1 + 0]);
    EXPECT_EQ(clone.weightCount, 0);
    EXPECT_TRUE(listOf(model.meshes[0].refOffsets, model.meshes[0].triangleRefs, 6).empty());
    EXPECT_EQ(ints(listOf(model.meshes[0].copyOffsets, model.meshes[0].copyList, 1)), (std::vector<int>{6}));
    EXPECT_EQ(ints(listOf(model.meshes[0].copyOffsets, model.meshes[0].copyTriangles, 1)), (std::vector<int>{1}));
    EXPECT_EQ(model.meshes[0].textureCorners[3], 6);  // triangle 1, corner 0
    EXPECT_EQ(model.meshes[0].textureCorners[6], 6);  // triangle 2, corner 0
    EXPECT_EQ(model.meshes[0].triangles[1].corners[0], 1);
    EXPECT_EQ(ints(listOf(model.meshes[0].tangentTargetOffsets, model.meshes[0].tangentTargets, 1)), (std::vector<int>{6, 3, 4}));
    EXPECT_EQ(ints(listOf(model.meshes[0].tangentTargetOffsets, model.meshes[0].tangentTargets, 2)), (std::vector<int>{6, 5}));
}

// [SECTION] edge lists

TEST(EdgeLists, ClosedCubeHasEighteenEdgesWithTwoTriangles)
{
    std::vector<MeshPoint> points;
    for (int i = 0; i < 8; ++i) points.push_back({float(i & 1), float((i >> 1) & 1), float((i >> 2) & 1), 0, 0});
    // Two triangles per face, wound outwards.
    const std::vector<Tri> tris = {{0, 2, 1}, {1, 2, 3}, {4, 5, 6}, {5, 7, 6}, {0, 1, 4}, {1, 5, 4},
                                   {2, 6, 3}, {3, 6, 7}, {0, 4, 2}, {2, 4, 6}, {1, 3, 5}, {3, 7, 5}};
    Model model;
    buildSkinnedMesh(model, points, tris);
    prepareForAnalysis(model);
    OwnDebugLog ownLog;
    size_t mark = logMark();
    buildEdgeLists(model);
    EXPECT_EQ(logSince(mark), "");
    ASSERT_EQ(model.meshes[0].edgeCount, 18);
    ASSERT_EQ(model.meshes[0].edges.size(), 18u);
    for (const Edge& e : model.meshes[0].edges) {
        EXPECT_LT(e.v1, e.v2);
        EXPECT_GE(e.tri2, 0);
        EXPECT_NE(e.tri1, e.tri2);
    }
}

TEST(EdgeLists, OpenAndOverusedEdges)
{
    struct Want { int v1, v2, tri1, tri2; };
    const struct { const char* what; std::vector<Tri> tris; std::vector<Want> edges; int extraLines; } cases[] = {
        {"single triangle", {{0, 1, 2}}, {{0, 1, 0, -1}, {1, 2, 0, -1}, {2, 0, 0, -1}}, 0},
        {"edge used once ascending, twice descending",
         {{0, 1, 2}, {1, 0, 3}, {1, 0, 4}},
         {{0, 1, 0, 1}, {1, 2, 0, -1}, {0, 3, 1, -1}, {0, 4, 2, -1}, {2, 0, 0, -1}, {3, 1, 1, -1}, {1, 0, 2, -1}, {4, 1, 2, -1}},
         1},
        {"edge used twice each way",
         {{0, 1, 2}, {0, 1, 3}, {1, 0, 4}, {1, 0, 5}},
         {{0, 1, 0, 2}, {1, 2, 0, -1}, {0, 1, 1, 3}, {1, 3, 1, -1}, {0, 4, 2, -1}, {0, 5, 3, -1}, {2, 0, 0, -1},
          {3, 0, 1, -1}, {4, 1, 2, -1}, {5, 1, 3, -1}},
         1},
        {"degenerate triangle pairs its two real edges with each other", {{0, 0, 1}}, {{0, 1, 0, 0}}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Model model;
        buildSkinnedMesh(model, std::vector<MeshPoint>(6, {0, 0, 0, 0, 0}), c.tris);
        OwnDebugLog ownLog;
        size_t mark = logMark();
        buildEdgeLists(model);
        std::string log = logSince(mark);
        ASSERT_EQ(model.meshes[0].edges.size(), c.edges.size());
        EXPECT_EQ(model.meshes[0].edgeCount, int(c.edges.size()));
        for (size_t i = 0; i < c.edges.size(); ++i) {
            const Edge& e = model.meshes[0].edges[i];
            EXPECT_EQ((std::vector<int>{e.v1, e.v2, e.tri1, e.tri2}),
                      (std::vector<int>{c.edges[i].v1, c.edges[i].v2, c.edges[i].tri1, c.edges[i].tri2}))
                << "edge " << i;
        }
        EXPECT_EQ(countOf(log, "\n"), size_t(c.extraLines));
        if (c.extraLines) {
            EXPECT_EQ(log, "geometryanalyzer: edge with more than two tris: meshnumber, v1, v2, tri: 0 1 0 " +
                               std::to_string(c.tris.size() - 1) + "\n");
        }
    }
}

TEST(EdgeLists, EveryMeshInOrder)
{
    Model model;
    buildSkinnedMesh(model, std::vector<MeshPoint>(3, {0, 0, 0, 0, 0}), {{0, 1, 2}});
    allocateMeshArrays(model, 2);
    setTriangles(model, 0, {{0, 1, 2}});
    setTriangles(model, 1, {{2, 1, 0}, {0, 1, 2}});
    buildEdgeLists(model);
    EXPECT_EQ(model.meshes[0].edgeCount, 3);
    EXPECT_EQ(model.meshes[1].edgeCount, 3);
    for (const Edge& e : model.meshes[1].edges) EXPECT_GE(e.tri2, 0);
}

// [SECTION] bad input

TEST(AnalyzerBounds, ManyCoincidentStaticVerticesStopMergingWithALogLine)
{
    // Every pair of 600 static vertices at one place merges: 179700 pairs, beyond the bound of 64 a
    // vertex plus 100000.
    const int n = 600;
    std::vector<MeshPoint> points(n, {1, 2, 3, 0, 0});
    std::vector<Tri> tris;
    for (int i = 0; i + 2 < n; i += 3) tris.push_back({i, i + 1, i + 2});
    Model model;
    buildStaticMesh(model, points, tris);
    prepareForAnalysis(model);
    OwnDebugLog ownLog;
    size_t mark = logMark();
    analyzeMeshGeometry(model, 0);
    std::string log = logSince(mark);
    const size_t limit = 64 * n + 100000;
    EXPECT_EQ(countOf(log, "identical verts: "), limit);
    EXPECT_EQ(countOf(log, "geometryanalyzer: mesh 0: more than 138400 coincident vertex pairs, merging stopped at vertex "), 1u);
    for (const Triangle& tri : model.meshes[0].triangles)
        for (int c : tri.corners) EXPECT_EQ(c, 0);
}

TEST(AnalyzerBounds, EdgeSharedByManyTrianglesLogsABoundedNumberOfLines)
{
    // 150 triangles run along 0 -> 1 and 150 along 1 -> 0: the k-th descending use meets k taken
    // edges, 11175 lines in all, beyond the bound of 10000 a mesh.
    std::vector<Tri> tris;
    for (int k = 0; k < 150; ++k) tris.push_back({0, 1, 2 + k});
    for (int k = 0; k < 150; ++k) tris.push_back({1, 0, 2 + k});
    Model model;
    buildSkinnedMesh(model, std::vector<MeshPoint>(152, {0, 0, 0, 0, 0}), tris);
    OwnDebugLog ownLog;
    size_t mark = logMark();
    buildEdgeLists(model);
    std::string log = logSince(mark);
    EXPECT_EQ(countOf(log, "geometryanalyzer: edge with more than two tris: "), 10000u);
    EXPECT_EQ(countOf(log, "geometryanalyzer: mesh 0: more than 10000 lines on edges with more than two tris, the rest not logged\n"), 1u);
    EXPECT_EQ(countOf(log, "\n"), 10001u);
    // The pairing itself is complete: each descending use takes an ascending edge.
    for (int e = 0; e < 150; ++e) EXPECT_EQ(model.meshes[0].edges[e * 2].tri2, 150 + e);
}

TEST(AnalyzerBounds, VerticesSharingOneLongWeightRangeAreComparedPairwise)
{
    // 60 vertices all naming the same 40 weights: filing every weight of every vertex would take
    // far more room than the weights themselves, so the pairs are compared directly.
    const int n = 60;
    Model model;
    buildSkinnedMesh(model, std::vector<MeshPoint>(n, {0, 0, 0, 0.5f, 0.5f}), {{0, 1, 2}, {3, 4, 5}});
    model.meshes[0].weights.assign(40, Weight{0, 0.025f, {1, 2, 3}});
    for (int i = 0; i < 40; ++i) model.meshes[0].weights[i].offset[0] = float(i);
    for (Vertex& v : model.meshes[0].vertices) {
        v.firstWeight = 0;
        v.weightCount = 40;
    }
    model.meshes[0].vertices[7].firstWeight = 1;  // the one vertex that names other weights
    prepareForAnalysis(model);
    OwnDebugLog ownLog;
    size_t mark = logMark();
    analyzeMeshGeometry(model, 0);
    std::string log = logSince(mark);
    EXPECT_EQ(log.substr(0, log.find('\n') + 1),
              "geometryanalyzer: mesh 0: vertices share weight ranges, every pair of them is compared\n");
    EXPECT_EQ(countOf(log, "identical verts: 0, 0, "), size_t(n - 2));
    EXPECT_EQ(countOf(log, "identical verts: "), size_t(n - 2));
    EXPECT_EQ(model.meshes[0].vertices[7].weightCount, 40);
    EXPECT_EQ(listOf(model.meshes[0].copyOffsets, model.meshes[0].copyList, 0).size(), size_t(n - 2 + model.meshes[0].cloneCount));  // the merged, then the clones
}

TEST(AnalyzerBounds, ArraysThatDisagreeWithTheirCountsAreLeftAlone)
{
    Model model;
    buildSkinnedMesh(model, {{0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}, {1, 0, 0, 1, 0}}, {{0, 1, 2}});
    prepareForAnalysis(model);
    model.meshes[0].vertexCount = 5;
    OwnDebugLog ownLog;
    size_t mark = logMark();
    analyzeMeshGeometry(model, 0);
    EXPECT_EQ(logSince(mark),
              "geometryanalyzer: mesh 0: vertex or triangle arrays do not match their counts (5, 1), not analysed\n");
    EXPECT_EQ(model.meshes[0].vertices[1].weightCount, 1);
    EXPECT_TRUE(listOf(model.meshes[0].tangentTargetOffsets, model.meshes[0].tangentTargets, 0).empty());
}

TEST(AnalyzerBounds, NonFiniteAndOutOfRangeDataMergeNothing)
{
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    Model model;
    buildStaticMesh(model, {{nan, 0, 0, 0, 0}, {nan, 0, 0, 0, 0}, {inf, 0, 0, 0, 0}, {inf, 0, 0, 0, 0}, {3e30f, 0, 0, 0, 0},
                            {3e30f, 0, 0, 0, 0}},
                    {{0, 1, 2}, {3, 4, 5}, {0, 7, -1}});
    buildTriangleRefs(model, 0);
    EXPECT_EQ(int(listOf(model.meshes[0].refOffsets, model.meshes[0].triangleRefs, 0).size()), 2);  // the corners 7 and -1 are left out
    model.meshes[0].textureCorners = {0, 1, 2, 3, 4, 5, 0, 1, 2};
    model.meshes[0].totalVertexCount = 6;
    OwnDebugLog ownLog;
    size_t mark = logMark();
    analyzeMeshGeometry(model, 0);
    EXPECT_EQ(logSince(mark), "identical verts: 0, 4, 5\n");  // huge but equal values still merge
    buildEdgeLists(model);
    EXPECT_EQ(model.meshes[0].edgeCount, 7);
}
