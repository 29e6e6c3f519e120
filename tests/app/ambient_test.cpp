// The depth and ambient pass, the model-space light position and the light driver's stencil mask,
// on quads filled directly into a Model and drawn with the real passes.
#include "render/lightpass.h"
#include "render/normcube.h"
#include "render/passes.h"
#include "viewer.h"

#include <cmath>

using namespace viewer;

namespace {

constexpr int size = 40;

class AmbientPass : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(createHeadlessContext(size, size));
        checkGlExtensions(headlessGetProcAddress, true);
        glClearColor(0, 0, 0, 0);
        glClearDepth(1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
        glEnable(GL_CULL_FACE);
        glCullFace(GL_BACK);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glRotatef(-90, 1, 0, 0);  // the quads' plane y = 0 onto the screen, their front towards the eye
    }
    void TearDown() override { destroyHeadlessContext(); }
    // Left half opaque (200, 100, 50), right half alpha 0 (cut out).
    static GLuint halfCutTexture()
    {
        const uint8_t texels[8] = {200, 100, 50, 255, 10, 20, 30, 0};
        GLuint name = 0;
        glGenTextures(1, &name);
        glBindTexture(GL_TEXTURE_2D, name);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 2, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels);
        return name;
    }
    static float depthAt(int x, int y)
    {
        float d = 0;
        glReadPixels(x, y, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &d);
        return d;
    }
};

}  // namespace

TEST_F(AmbientPass, PixelsOfEachKindOfMesh)
{
    struct Case {
        const char* name;
        bool diffuse, specular;
        int bones;
        std::array<int, 3> left, right;  // colour at a pixel of each half
        bool leftDepth, rightDepth;      // depth written there
    } cases[] = {
        {"diffuse times ambient, alpha cut-out", true, false, 0, {100, 50, 25}, {0, 0, 0}, true, false},
        {"diffuse and specular", true, true, 0, {100, 50, 25}, {0, 0, 0}, true, false},
        {"untextured: the ambient colour", false, false, 0, {128, 128, 128}, {128, 128, 128}, true, true},
        {"specular only: not drawn", false, true, 0, {0, 0, 0}, {0, 0, 0}, false, false},
        {"skinned winding: this quad is its back", true, false, 1, {0, 0, 0}, {0, 0, 0}, false, false},
    };
    const float ambient[3] = {0.5f, 0.5f, 0.5f};
    for (const Case& c : cases) {
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        Model* model = quadModel(-1, 1, -1, 1);
        model->meshes[0].hasDiffuse = c.diffuse;
        model->meshes[0].hasSpecular = c.specular;
        model->boneCount = c.bones;
        if (c.diffuse) model->meshes[0].diffuseTexture = halfCutTexture();
        drawAmbient(*model, ambient);
        Frame f = readFrame();
        EXPECT_EQ(f.at(10, 20), c.left) << c.name;
        EXPECT_EQ(f.at(30, 20), c.right) << c.name;
        EXPECT_EQ(depthAt(10, 20) < 1, c.leftDepth) << c.name;
        EXPECT_EQ(depthAt(30, 20) < 1, c.rightDepth) << c.name;
        EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D)) << c.name;
        delete model;
    }
}

TEST_F(AmbientPass, ModelWithoutMeshesDrawsNothing)
{
    Model empty;
    const float ambient[3] = {1, 1, 1};
    drawAmbient(empty, ambient);
    Light light;
    drawLights(empty, true, &light, light.position, 1, eyePosition);
    EXPECT_EQ(readFrame().at(20, 20), (std::array<int, 3>{0, 0, 0}));
    EXPECT_FALSE(glIsEnabled(GL_STENCIL_TEST));
}

// The light's eye position brought back through a rotated and moved placement.
TEST_F(AmbientPass, LightPositionInModelSpaceUndoesARigidPlacement)
{
    glLoadIdentity();
    glTranslatef(10, -4, 2);
    glRotatef(90, 0, 0, 1);
    glRotatef(30, 1, 0, 0);
    float m[16];
    glGetFloatv(GL_MODELVIEW_MATRIX, m);
    const float p[3] = {1, 2, 3};
    float lightEye[3];
    for (int i = 0; i < 3; ++i) lightEye[i] = m[i] * p[0] + m[4 + i] * p[1] + m[8 + i] * p[2] + m[12 + i];
    setLightPos(lightEye);
    EXPECT_NEAR(shadowLight.position[0], 1, 1e-5);
    EXPECT_NEAR(shadowLight.position[1], 2, 1e-5);
    EXPECT_NEAR(shadowLight.position[2], 3, 1e-5);
    EXPECT_EQ(shadowLight.position[3], 1);
}

// Shadowed: only pixels whose stencil value is still 0 receive the light; unshadowed: all of them.
TEST_F(AmbientPass, StencilMasksTheLightPassWhenShadowed)
{
    GLuint cube = 0;
    glGenTextures(1, &cube);
    glBindTexture(GL_TEXTURE_CUBE_MAP, cube);
    makeNormalizationCubeMap(32);
    normalizationCubeMap = cube;

    const float ambient[3] = {0.1f, 0.1f, 0.1f};
    for (bool shadowed : {true, false}) {
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
        glEnable(GL_SCISSOR_TEST);  // the left half is "in shadow"
        glScissor(0, 0, size / 2, size);
        glClearStencil(1);
        glClear(GL_STENCIL_BUFFER_BIT);
        glClearStencil(0);
        glDisable(GL_SCISSOR_TEST);

        Model* model = quadModel(-1, 1, -1, 1);
        drawAmbient(*model, ambient);
        Light light;
        initLight(light);
        float m[16];
        glGetFloatv(GL_MODELVIEW_MATRIX, m);
        const float p[3] = {0, -2, 0};  // in front of the quad, model space
        float lightEye[3];
        for (int i = 0; i < 3; ++i) lightEye[i] = m[i] * p[0] + m[4 + i] * p[1] + m[8 + i] * p[2] + m[12 + i];
        setLightPos(lightEye);
        drawLights(*model, shadowed, &light, lightEye, 1, eyePosition);
        EXPECT_FALSE(glIsEnabled(GL_STENCIL_TEST));
        Frame f = readFrame();
        int left = f.at(10, 20)[0], right = f.at(30, 20)[0];
        EXPECT_GT(right, 40) << shadowed;  // lit well above the ambient 26
        if (shadowed)
            EXPECT_EQ(left, 26);
        else
            EXPECT_NEAR(left, right, 12);
        delete model;
    }
}

// An untextured material draws in its own colour (an OBJ material's Kd) times the ambient light; a
// textured one modulates its texture by the ambient light alone.
TEST_F(AmbientPass, AnUntexturedMeshDrawsInItsOwnColour)
{
    const float ambient[3] = {0.5f, 0.5f, 0.5f};
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    Model* model = quadModel(-1, 1, -1, 1);
    const float kd[3] = {1, 0.5f, 0.25f};
    std::copy(kd, kd + 3, model->meshes[0].colour);
    drawAmbient(*model, ambient);
    Frame f = readFrame();
    EXPECT_EQ(f.at(10, 20), (std::array<int, 3>{128, 64, 32}));
    delete model;
}
