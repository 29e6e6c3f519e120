// The processor side of the light passes: tangent-space light and half-angle vectors, facing
// lists, the grow-only scratch arrays, and meshes whose arrays do not match their counts.
#include "lightscene.h"

#include "base/log.h"

#include <malloc.h>

using namespace lightscene;

namespace {

void enablePerPixel()
{
    buildInvSqrtTable();
    glCaps = GlCaps{};
    glCaps.textureEnvDot3 = glCaps.cubeMap = glCaps.multitexture = true;
}

// One vertex with a turned frame, two lights: element (j, i) holds (L.T, L.B, L.N) of light j,
// and three times the sum of the unit directions to light j and to the viewer.
TEST(LightVectors, TangentSpaceLightAndHalfAngleVectorsPerLightAndVertex)
{
    enablePerPixel();
    Model model;
    MeshData mesh;
    mesh.positions = {{1, 2, 3}, {0, 0, 0}, {1, 0, 0}};
    mesh.uvs = {{0, 0}, {1, 0}, {0, 1}};
    mesh.tangents = {{0, 1, 0}, {1, 0, 0}, {1, 0, 0}};
    mesh.bitangents = {{0, 0, 1}, {0, 1, 0}, {0, 1, 0}};
    mesh.normals = {{1, 0, 0}, {0, 0, 1}, {0, 0, 1}};
    mesh.triangles = {{0, 1, 2}};
    mesh.normalMap = 1;
    addMesh(model, mesh);
    const float lightA[3] = {4, 2, 3}, lightB[3] = {1, 7, 3};
    const float* lights[2] = {lightA, lightB};
    const float viewer[3] = {1, 2, 13};
    ASSERT_TRUE(prepareLightVectors(pointLightScratch, 3 * 3 * 2, false));
    computeTangentSpaceVectors(model, 0, pointLightScratch, lights, 2, viewer);

    struct Expect {
        int light;
        Vec3 ts, ha;
    };
    // Vertex 0 at (1, 2, 3), frame T = y, B = z, N = x. Light A is 3 along x: ts (0, 0, 3);
    // light B 5 along y: ts (5, 0, 0). The viewer is 10 along z: unit (0, 1, 0) in tangent space.
    const Expect expects[] = {{0, {0, 0, 3}, {0, 3, 3}}, {1, {5, 0, 0}, {3, 3, 0}}};
    for (const Expect& e : expects) {
        const float* ts = pointLightScratch.tslight + size_t(e.light) * 3 * 3;
        const float* ha = pointLightScratch.halight + size_t(e.light) * 3 * 3;
        for (int c = 0; c < 3; c++) {
            EXPECT_FLOAT_EQ(ts[c], e.ts[c]) << "light " << e.light << " component " << c;
            EXPECT_NEAR(ha[c], e.ha[c], 0.01f) << "light " << e.light << " component " << c;
        }
    }
    // Light B's block starts after all three vertices of light A.
    const float* vertex1OfB = pointLightScratch.tslight + (1 * 3 + 1) * 3;
    EXPECT_FLOAT_EQ(vertex1OfB[0], 1);
    EXPECT_FLOAT_EQ(vertex1OfB[1], 7);
    EXPECT_FLOAT_EQ(vertex1OfB[2], 3);
}

TEST(LightVectors, UnbumpedMeshOrWeakGlGetsNoVectors)
{
    for (int variant = 0; variant < 2; variant++) {
        enablePerPixel();
        Model model;
        MeshData mesh = rectangle(-1, -1, 1, 1, 0);
        mesh.normalMap = variant == 0 ? 0 : 1;
        if (variant == 1) glCaps.cubeMap = false;
        addMesh(model, mesh);
        const float light[3] = {0, 0, 5};
        const float* lights[1] = {light};
        ASSERT_TRUE(prepareLightVectors(pointLightScratch, 3 * 4, false));
        computeTangentSpaceVectors(model, 0, pointLightScratch, lights, 1, light);
        for (int i = 0; i < 12; i++) {
            EXPECT_EQ(pointLightScratch.tslight[i], 0.0f);
            EXPECT_EQ(pointLightScratch.halight[i], 0.0f);
        }
    }
}

// The highlight list takes a triangle whose plane holds the light; the shadow test does not.
TEST(LightVectors, FacingListsIncludeTrianglesWhosePlaneHoldsTheLight)
{
    struct Case {
        const char* name;
        Vec3 light;
        int listed;
    };
    const Case cases[] = {{"in front", {0, 0, 5}, 6}, {"in the plane", {5, 0, 0}, 6}, {"behind", {0, 0, -5}, 0}};
    for (const Case& c : cases) {
        Model model;
        addMesh(model, rectangle(-1, -1, 1, 1, 0));
        const float* lights[2] = {c.light.data(), c.light.data()};
        ASSERT_TRUE(computeFacingLists(model, 0, pointLightScratch, lights, 2));
        for (int j = 0; j < 2; j++) {
            EXPECT_EQ(pointLightScratch.facingCounts[j], c.listed) << c.name;
            const uint32_t* block = pointLightScratch.facingIndices + j * 6;
            for (int i = 0; i < pointLightScratch.facingCounts[j]; i++)
                EXPECT_EQ(block[i], uint32_t(model.meshes[0].textureCorners[i])) << c.name;
        }
        std::memcpy(shadowLight.position, c.light.data(), 12);
        updateFacing(model, 0);
        ASSERT_TRUE(facingFlagsOf(model, 0)) << c.name;
        EXPECT_EQ(facingFlagsOf(model, 0)[0], c.listed && c.light[2] > 0) << c.name;
    }
}

TEST(LightVectors, ScratchArraysGrowOnlyAndAreClearedOnEveryCall)
{
    LightPassScratch scratch;
    ASSERT_TRUE(prepareLightVectors(scratch, 30, true));
    EXPECT_EQ(scratch.capacity, 30u);
    ASSERT_NE(scratch.cubemaptexcoord, nullptr);
    for (size_t i = 0; i < 30; i++) scratch.tslight[i] = scratch.halight[i] = 1;
    float* tslight = scratch.tslight;
    ASSERT_TRUE(prepareLightVectors(scratch, 12, true));
    EXPECT_EQ(scratch.tslight, tslight) << "a smaller call keeps the arrays";
    EXPECT_EQ(scratch.capacity, 30u);
    for (size_t i = 0; i < 30; i++) {
        EXPECT_EQ(scratch.tslight[i], 0.0f);
        EXPECT_EQ(scratch.halight[i], 0.0f);
    }
    ASSERT_TRUE(prepareLightVectors(scratch, 60, true));
    EXPECT_EQ(scratch.capacity, 60u);
    ASSERT_TRUE(prepareFacingIndices(scratch, 90));
    uint32_t* indices = scratch.facingIndices;
    ASSERT_TRUE(prepareFacingIndices(scratch, 9));
    EXPECT_EQ(scratch.facingIndices, indices);
    EXPECT_EQ(scratch.facingCapacity, 90u);
}

// What malloc has handed out and not had back, in its arenas and in blocks of their own.
size_t bytesInUse()
{
    struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

// A scratch record owns its arrays: they go when the record goes, and when a fresh record is
// assigned over it (the start state).
TEST(LightVectors, ScratchArraysGoWithTheirRecord)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer allocates apart from malloc's arenas; its leak check covers this";
#endif
    constexpr size_t elements = 1 << 20;
    auto fill = [](LightPassScratch& scratch) {
        return prepareLightVectors(scratch, elements, true) && prepareFacingIndices(scratch, elements) &&
               prepareVertexColors(scratch, elements);
    };
    const size_t before = bytesInUse();
    {
        LightPassScratch scratch;
        ASSERT_TRUE(fill(scratch));
        ASSERT_GE(bytesInUse(), before + 5 * elements * 4) << "the five arrays are held";
    }
    EXPECT_EQ(bytesInUse(), before) << "the record went";
    LightPassScratch scratch;
    ASSERT_TRUE(fill(scratch));
    scratch = LightPassScratch();
    EXPECT_EQ(bytesInUse(), before) << "a fresh record was assigned";
    EXPECT_EQ(scratch.tslight, nullptr);
    EXPECT_EQ(scratch.capacity, 0u);
    EXPECT_EQ(scratch.facingIndices, nullptr);
    EXPECT_EQ(scratch.vertexcolor, nullptr);
}

// Counts that promise more than the arrays hold: nothing is read past them, one log line says so.
TEST(LightVectors, MeshWhoseArraysFallShortOfItsCountsIsSkippedAndLoggedOnce)
{
    Frame frame;
    frame.begin();
    Model model;
    MeshData quad = rectangle(-2, -2, 2, 2, -5);
    quad.diffuse = solidTexture(255, 255, 255);
    quad.normalMap = normalMapTexture({{0, 0, 1}});
    quad.specular = solidTexture(255, 255, 255);
    addMesh(model, quad);
    lightPassOptions.specular = true;
    model.meshes[0].triangleCount = 1000;
    model.meshes[0].totalVertexCount = 1000;
    Light light = pointLight({0, 0, 0});
    for (int pass = 0; pass < 2; pass++) {
        light.hasCubeMap = pass;
        lightPass(model, light, false);
        shadowVolumes(model, light, false);
    }
    EXPECT_EQ(pixelAt(0, 0).r, 0);
    std::string log = debugLogText();
    const std::string line = "light pass: a mesh whose arrays hold less than its counts say is not lit or shadowed\n";
    size_t first = log.find(line);
    EXPECT_NE(first, std::string::npos) << log;
    EXPECT_EQ(log.find(line, first + 1), std::string::npos) << log;
}

}  // namespace
