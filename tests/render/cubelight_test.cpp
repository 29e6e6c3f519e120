// The cube-map light pass: sharp and blurred pictures mixed by distance, the projection
// direction under the default orientation, the unlit fallback, the one-time capability message
// and the state each path leaves. Orthographic view down -z; light and viewer at the origin.
#include "lightscene.h"

using namespace lightscene;

namespace {

const std::array<uint8_t, 3> red = {255, 0, 0}, green = {0, 255, 0};
const std::array<std::array<uint8_t, 3>, 6> allRed = {red, red, red, red, red, red};
const std::array<std::array<uint8_t, 3>, 6> allGreen = {green, green, green, green, green, green};

struct CubeScene {
    Frame frame;
    Model model;
    Light light = pointLight({0, 0, 0});
    void begin(Hardware hardware)
    {
        frame.begin(false);
        capTo(hardware);
        light.hasCubeMap = 1;
        light.cubeMapTexture = faceColourCube(allRed);
        light.blurredCubeMapTexture = faceColourCube(allGreen);
    }
    void addQuad(float z, bool bumped = true, uint8_t grey = 255, bool facingUp = true)
    {
        MeshData quad = rectangle(-1, -1, 1, 1, z, facingUp);
        quad.diffuse = solidTexture(grey, grey, grey);
        if (bumped) quad.normalMap = normalMapTexture({{0, 0, 1}});
        addMesh(model, quad);
    }
    Pixel draw(bool shadowed = false)
    {
        depthAndAmbient(model, 0);
        lightPass(model, light, shadowed);
        return pixelAt(0, 0);
    }
};

TEST(CubeLightPass, SharpWithinNearRadiusBlurredFromFarRadiusMixedBetween)
{
    struct Case {
        float nearRadius, farRadius, distance;
        float sharp;  // expected weight of the sharp picture
    };
    const Case cases[] = {
        {20, 100, 10, 1},     // inside the near radius
        {20, 100, 60, 0.5f},  // halfway between the radii
        {20, 100, 100, 0},    // at the far radius
        {20, 100, 150, 0},    // beyond it: no fading to black
        {50, 30, 20, 1},      // far radius not greater than near: nearer than far is sharp
        {50, 30, 40, 0},      // and everything else blurred
    };
    for (Hardware hardware : {Hardware::FourUnits, Hardware::TwoUnits})
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(hardwareName(hardware)) + ", radii " + std::to_string(c.nearRadius) + " " +
                         std::to_string(c.farRadius) + ", distance " + std::to_string(c.distance));
            CubeScene scene;
            scene.begin(hardware);
            scene.light.nearRadius = c.nearRadius;
            scene.light.farRadius = c.farRadius;
            scene.addQuad(-c.distance);
            Pixel p = scene.draw();
            EXPECT_NEAR(p.r, 252 * c.sharp, 5);
            EXPECT_NEAR(p.g, 252 * (1 - c.sharp), 5);
            EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        }
}

TEST(CubeLightPass, PointStraightAboveTheLightLooksUpPlusYWithTheDefaultOrientation)
{
    const std::array<std::array<uint8_t, 3>, 6> faces = {
        std::array<uint8_t, 3>{255, 0, 0}, {0, 255, 255}, {255, 255, 0}, {0, 0, 255}, {0, 255, 0}, {255, 0, 255}};
    for (Hardware hardware : {Hardware::FourUnits, Hardware::TwoUnits}) {
        SCOPED_TRACE(hardwareName(hardware));
        CubeScene scene;
        scene.begin(hardware);
        scene.light = pointLight({0, 0, -20});
        scene.light.hasCubeMap = 1;
        scene.light.cubeMapTexture = scene.light.blurredCubeMapTexture = faceColourCube(faces);
        glDisable(GL_CULL_FACE);  // the quad faces down, at the light below it
        scene.addQuad(-10, true, 255, false);
        Pixel p = scene.draw();
        EXPECT_GT(p.r, 240);
        EXPECT_GT(p.g, 240);
        EXPECT_LT(p.b, 10) << "the +y face is yellow";
        // Corner (-1, -1, -10) lies (-1, -1, 10) from the light: x stays, world z becomes y.
        const float* coord = cubeLightScratch.cubemaptexcoord;
        EXPECT_FLOAT_EQ(coord[0], -1);
        EXPECT_FLOAT_EQ(coord[1], 10);
        EXPECT_FLOAT_EQ(coord[2], -1);
    }
}

// Exactly three units, or a mesh without local and height map: the diffuse texture is added at
// full strength, neither lit, projected nor shadowed.
TEST(CubeLightPass, UnlitFallbackAddsTheDiffuseTexture)
{
    struct Case {
        Hardware hardware;
        bool bumped;
    };
    for (Case c : {Case{Hardware::ThreeUnits, true}, Case{Hardware::FourUnits, false}}) {
        SCOPED_TRACE(std::string(hardwareName(c.hardware)) + (c.bumped ? ", bumped" : ", not bumped"));
        CubeScene scene;
        scene.begin(c.hardware);
        scene.light = pointLight({0, 0, -100});  // behind the quad: a lit path would give nothing
        scene.light.hasCubeMap = 1;
        scene.addQuad(-10, c.bumped, 128);
        depthAndAmbient(scene.model, 0);
        // Every pixel marked shadowed: the fallback ignores the stencil.
        glClearStencil(1);
        glClear(GL_STENCIL_BUFFER_BIT);
        lightPass(scene.model, scene.light, true);
        Pixel p = pixelAt(0, 0);
        EXPECT_NEAR(p.r, 128, 2);
        EXPECT_NEAR(p.g, 128, 2);
        EXPECT_FALSE(glIsEnabled(GL_LIGHTING));
        EXPECT_FALSE(glIsEnabled(GL_LIGHT0));
    }
}

TEST(CubeLightPass, CapabilityMessageShownOnceOnlyOnAGlLackingTheFeatures)
{
    auto run = [](Hardware hardware) {
        CubeScene scene;
        scene.begin(hardware);
        scene.addQuad(-10);
        testing::internal::CaptureStderr();
        scene.draw();
        scene.draw();
        return testing::internal::GetCapturedStderr();
    };
    const std::string text = "You need a graphics card with at least 4 texture units for this to properly "
                             "display the cubemap lighting effects.";
    auto occurrences = [](const std::string& haystack, const std::string& needle) {
        int n = 0;
        for (size_t at = haystack.find(needle); at != std::string::npos; at = haystack.find(needle, at + 1)) n++;
        return n;
    };
    EXPECT_EQ(occurrences(run(Hardware::FourUnits), "VGA capabilities"), 0);
    EXPECT_EQ(occurrences(run(Hardware::TwoUnits), "VGA capabilities"), 0);
    std::string first = run(Hardware::NoCubeMap);
    EXPECT_EQ(occurrences(first, "VGA capabilities"), 1);
    EXPECT_EQ(occurrences(first, text), 1);
    EXPECT_EQ(occurrences(run(Hardware::NoDot3), "VGA capabilities"), 0) << "shown once per run";
}

GLint unitEnv(int unit, GLenum name)
{
    glCaps.glActiveTextureARB(GL_TEXTURE0_ARB + unit);
    GLint v = 0;
    glGetTexEnviv(GL_TEXTURE_ENV, name, &v);
    glCaps.glActiveTextureARB(GL_TEXTURE0_ARB);
    return v;
}

TEST(CubeLightPass, PathsLeaveTheirEndStates)
{
    for (Hardware hardware : {Hardware::FourUnits, Hardware::TwoUnits}) {
        SCOPED_TRACE(hardwareName(hardware));
        CubeScene scene;
        scene.begin(hardware);
        scene.addQuad(-10);
        scene.draw();
        EXPECT_FALSE(glIsEnabled(GL_COLOR_ARRAY));
        GLint active = 0, blendSrc = 0, blendDst = 0, depthFunc = 0;
        glGetIntegerv(GL_ACTIVE_TEXTURE_ARB, &active);
        glGetIntegerv(GL_BLEND_SRC, &blendSrc);
        glGetIntegerv(GL_BLEND_DST, &blendDst);
        glGetIntegerv(GL_DEPTH_FUNC, &depthFunc);
        EXPECT_EQ(active, GL_TEXTURE0_ARB);
        EXPECT_EQ(blendSrc, GL_ONE);
        EXPECT_EQ(blendDst, GL_ZERO);
        EXPECT_EQ(depthFunc, GL_LESS);
        EXPECT_TRUE(glIsEnabled(GL_ALPHA_TEST));
        if (hardware == Hardware::FourUnits) {
            EXPECT_EQ(unitEnv(3, GL_OPERAND0_ALPHA), GL_SRC_ALPHA);
            for (int unit = 0; unit < 4; unit++) {
                glCaps.glActiveTextureARB(GL_TEXTURE0_ARB + unit);
                EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D)) << "unit " << unit;
                EXPECT_FALSE(glIsEnabled(GL_TEXTURE_CUBE_MAP)) << "unit " << unit;
            }
            glCaps.glActiveTextureARB(GL_TEXTURE0_ARB);
        } else {
            EXPECT_EQ(unitEnv(0, GL_OPERAND1_RGB), GL_SRC_COLOR);
            EXPECT_EQ(unitEnv(1, GL_OPERAND1_RGB), GL_SRC_COLOR);
            GLboolean mask[4];
            glGetBooleanv(GL_COLOR_WRITEMASK, mask);
            EXPECT_FALSE(mask[3]);
        }
    }
}

}  // namespace
