// The point-light pass on every hardware class: per-pixel diffuse and highlights where the Part's
// paths give them, no attenuation with distance, and the GL state each path leaves.
#include "lightscene.h"

using namespace lightscene;

namespace {

enum class Path { MultiUnit, TwoUnit, FixedFunction };

struct PathCase {
    Hardware hardware;
    Path path;
    bool highlights;
};

const PathCase pathCases[] = {
    {Hardware::FourUnits, Path::MultiUnit, true},
    {Hardware::ThreeUnits, Path::MultiUnit, false},
    {Hardware::TwoUnits, Path::TwoUnit, true},
    {Hardware::OneUnit, Path::FixedFunction, false},
    {Hardware::NoDot3, Path::FixedFunction, false},
    {Hardware::NoCubeMap, Path::FixedFunction, false},
};

constexpr float ambient = 0.1f;

// A bumped, textured quad straight ahead at z = -5; a red light with blue highlights.
struct LitQuad {
    Frame frame;
    Model model;
    Light light;
    void build(Hardware hardware, Vec3 lightPosition)
    {
        frame.begin();
        capTo(hardware);
        MeshData quad = rectangle(-2, -2, 2, 2, -5);
        quad.diffuse = solidTexture(255, 255, 255);
        quad.normalMap = normalMapTexture({{0, 0, 1}});
        quad.specular = solidTexture(255, 255, 255);
        addMesh(model, quad);
        lightPassOptions.specular = true;
        light = pointLight(lightPosition);
        light.diffuse[1] = light.diffuse[2] = 0;
        light.specular[0] = light.specular[1] = 0;
        setLightPos(light.position);
    }
    Pixel draw(bool shadowed = false)
    {
        depthAndAmbient(model, ambient);
        lightPass(model, light, shadowed);
        return pixelAt(0, 0);
    }
};

class PointLightPaths : public ::testing::TestWithParam<PathCase> {};

TEST_P(PointLightPaths, LitBrighterThanAmbientWithHighlightsWhereThePathHasThem)
{
    const PathCase& c = GetParam();
    LitQuad scene;
    scene.build(c.hardware, {0, 0, 0});
    Pixel p = scene.draw();
    const int ambientLevel = int(ambient * 255);
    EXPECT_GT(p.r, 150) << "diffuse light from the red light";
    EXPECT_LT(p.g, ambientLevel + 30) << "the light has no green";
    if (c.highlights)
        EXPECT_GT(p.b, 200) << "a head-on highlight is at full strength";
    else
        EXPECT_LT(p.b, ambientLevel + 30) << "this path draws no highlights";
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_P(PointLightPaths, NoAttenuationWithDistance)
{
    const PathCase& c = GetParam();
    int red[2];
    const float distances[2] = {15, 995};
    for (int i = 0; i < 2; i++) {
        LitQuad scene;
        scene.build(c.hardware, {0, 0, distances[i]});
        red[i] = scene.draw().r;
    }
    EXPECT_GT(red[0], 150);
    EXPECT_NEAR(red[0], red[1], 3) << "20 and 1000 units from the light";
}

GLint getInt(GLenum name)
{
    GLint v = 0;
    glGetIntegerv(name, &v);
    return v;
}

bool unitEnabled(int unit, GLenum target)
{
    glCaps.glActiveTextureARB(GL_TEXTURE0_ARB + unit);
    bool on = glIsEnabled(target);
    glCaps.glActiveTextureARB(GL_TEXTURE0_ARB);
    return on;
}

GLint unitEnv(int unit, GLenum name)
{
    glCaps.glActiveTextureARB(GL_TEXTURE0_ARB + unit);
    GLint v = 0;
    glGetTexEnviv(GL_TEXTURE_ENV, name, &v);
    glCaps.glActiveTextureARB(GL_TEXTURE0_ARB);
    return v;
}

TEST_P(PointLightPaths, LeavesThePathsEndState)
{
    const PathCase& c = GetParam();
    LitQuad scene;
    scene.build(c.hardware, {0, 0, 0});
    scene.draw();
    GLboolean mask[4];
    glGetBooleanv(GL_COLOR_WRITEMASK, mask);
    GLfloat colour[4];
    glGetFloatv(GL_CURRENT_COLOR, colour);
    switch (c.path) {
    case Path::MultiUnit:
        EXPECT_EQ(getInt(GL_ACTIVE_TEXTURE_ARB), GL_TEXTURE0_ARB);
        EXPECT_EQ(getInt(GL_CLIENT_ACTIVE_TEXTURE_ARB), GL_TEXTURE0_ARB);
        EXPECT_EQ(getInt(GL_BLEND_SRC), GL_ONE);
        EXPECT_EQ(getInt(GL_BLEND_DST), GL_ZERO);
        EXPECT_EQ(getInt(GL_DEPTH_FUNC), GL_LESS);
        EXPECT_EQ(getInt(GL_ALPHA_TEST_FUNC), GL_GREATER);
        EXPECT_TRUE(glIsEnabled(GL_ALPHA_TEST));
        EXPECT_EQ(getInt(GL_DEPTH_WRITEMASK), GL_TRUE);
        EXPECT_EQ(unitEnv(0, GL_TEXTURE_ENV_MODE), GL_MODULATE);
        EXPECT_EQ(unitEnv(2, GL_RGB_SCALE), 1);
        EXPECT_EQ(unitEnv(1, GL_ALPHA_SCALE), 1);
        EXPECT_EQ(unitEnv(2, GL_ALPHA_SCALE), 1);
        for (float v : colour) EXPECT_EQ(v, 1.0f);
        for (int unit = 0; unit < glCaps.maxTextureUnits; unit++) {
            EXPECT_FALSE(unitEnabled(unit, GL_TEXTURE_2D)) << "unit " << unit;
            EXPECT_FALSE(unitEnabled(unit, GL_TEXTURE_CUBE_MAP)) << "unit " << unit;
        }
        break;
    case Path::TwoUnit:
        EXPECT_EQ(getInt(GL_ACTIVE_TEXTURE_ARB), GL_TEXTURE0_ARB);
        EXPECT_TRUE(glIsEnabled(GL_ALPHA_TEST));
        EXPECT_EQ(getInt(GL_BLEND_SRC), GL_ONE);
        EXPECT_EQ(getInt(GL_BLEND_DST), GL_ZERO);
        EXPECT_EQ(getInt(GL_DEPTH_FUNC), GL_LESS);
        EXPECT_EQ(getInt(GL_DEPTH_WRITEMASK), GL_TRUE);
        EXPECT_FALSE(unitEnabled(0, GL_TEXTURE_2D));
        EXPECT_FALSE(unitEnabled(1, GL_TEXTURE_2D));
        EXPECT_FALSE(unitEnabled(1, GL_TEXTURE_CUBE_MAP));
        // Alpha writes stay off until the next ambient or shadow pass resets the mask.
        EXPECT_TRUE(mask[0] && mask[1] && mask[2]);
        EXPECT_FALSE(mask[3]);
        break;
    case Path::FixedFunction:
        EXPECT_TRUE(glIsEnabled(GL_LIGHTING));
        EXPECT_TRUE(glIsEnabled(GL_LIGHT0));
        EXPECT_FALSE(glIsEnabled(GL_NORMALIZE));
        EXPECT_TRUE(glIsEnabled(GL_BLEND));
        EXPECT_EQ(getInt(GL_BLEND_SRC), GL_ONE);
        EXPECT_EQ(getInt(GL_BLEND_DST), GL_ONE);
        EXPECT_EQ(getInt(GL_DEPTH_FUNC), GL_EQUAL);
        break;
    }
}

INSTANTIATE_TEST_SUITE_P(EveryHardwareClass, PointLightPaths, ::testing::ValuesIn(pathCases),
                         [](const ::testing::TestParamInfo<PathCase>& info) {
                             std::string name = hardwareName(info.param.hardware);
                             for (char& ch : name)
                                 if (ch == ' ') ch = '_';
                             return name;
                         });

// A mesh without local and height map is lit by the GL's own lighting whatever the GL offers:
// its per-vertex light has no highlights from the specular texture and it leaves lighting on.
TEST(PointLightPass, UnbumpedMeshTakesTheFixedFunctionPathOnFullHardware)
{
    Frame frame;
    frame.begin();
    Model model;
    MeshData quad = rectangle(-2, -2, 2, 2, -5);
    quad.diffuse = solidTexture(255, 255, 255);
    quad.specular = solidTexture(255, 255, 255);
    addMesh(model, quad);
    lightPassOptions.specular = true;
    Light light = pointLight({0, 0, 0});
    setLightPos(light.position);
    depthAndAmbient(model, ambient);
    lightPass(model, light, false);
    Pixel p = pixelAt(0, 0);
    EXPECT_GT(p.r, 150);
    EXPECT_TRUE(glIsEnabled(GL_LIGHTING));
    EXPECT_TRUE(glIsEnabled(GL_LIGHT0));
}

// A bumped mesh without diffuse texture gets only its highlights in the per-pixel paths.
TEST(PointLightPass, BumpedMeshWithoutDiffuseGetsOnlyHighlights)
{
    for (Hardware hardware : {Hardware::FourUnits, Hardware::TwoUnits}) {
        Frame frame;
        frame.begin();
        capTo(hardware);
        Model model;
        MeshData quad = rectangle(-2, -2, 2, 2, -5);
        quad.normalMap = normalMapTexture({{0, 0, 1}});
        quad.specular = solidTexture(255, 255, 255);
        addMesh(model, quad);
        lightPassOptions.specular = true;
        Light light = pointLight({0, 0, 0});
        light.diffuse[1] = light.diffuse[2] = 0;
        light.specular[0] = light.specular[1] = 0;
        lightPass(model, light, false);
        Pixel p = pixelAt(0, 0);
        EXPECT_LT(p.r, 5) << hardwareName(hardware);
        EXPECT_GT(p.b, 200) << hardwareName(hardware);
    }
}

TEST(PointLightPass, AbsentMeshAndEmptyModelDrawNothing)
{
    Frame frame;
    frame.begin();
    Model empty;
    Light light = pointLight({0, 0, 0});
    const float* positions[1] = {light.position};
    const float viewer[3] = {0, 0, 0};
    drawPointLightMesh(empty, 0, false, &light, positions, 1, viewer);
    Model model;
    MeshData quad = rectangle(-2, -2, 2, 2, -5);
    quad.diffuse = solidTexture(255, 255, 255);
    addMesh(model, quad);
    model.meshes[0].meshPresent = 0;
    glDepthFunc(GL_ALWAYS);
    drawPointLightMesh(model, 0, false, &light, positions, 1, viewer);
    drawPointLightMesh(model, 5, false, &light, positions, 1, viewer);
    EXPECT_EQ(pixelAt(0, 0).r, 0);
}

}  // namespace
