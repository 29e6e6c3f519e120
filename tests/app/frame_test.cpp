// The frame composition on the headless context after the real start-up.
#include "viewer.h"

#include <cmath>

using namespace viewer;

namespace {

const char* emptyScene = "basepath \"./\"\ndisplaylights 1\n";

class FrameTest : public testing::Test {
protected:
    void TearDown() override { destroyHeadlessContext(); }
    static void noText()
    {
        deleteBitmapFont(appState.fontBase);
        appState.fontBase = 0;
    }
};

bool isRed(const std::array<int, 3>& c) { return c[0] > 100 && c[1] < 60 && c[2] < 60; }
bool isGreen(const std::array<int, 3>& c) { return c[1] > 100 && c[0] < 60 && c[2] < 60; }

}  // namespace

// The far plane at infinity: elements 10 and 14 replaced, the rest as the perspective gives it,
// with the aspect of the half-width view in stereo.
TEST_F(FrameTest, ProjectionHasItsFarPlaneAtInfinity)
{
    ASSERT_TRUE(startWithScene(200, 100, emptyScene));
    const float focal = 1 / std::tan(22.5f * 3.14159265f / 180);
    for (int stereo : {0, 1, 2}) {
        renderOptions.stereoMode = stereo;
        drawFrame();
        float p[16];
        glGetFloatv(GL_PROJECTION_MATRIX, p);
        EXPECT_EQ(p[10], -1) << stereo;
        EXPECT_EQ(p[14], -2) << stereo;
        EXPECT_EQ(p[11], -1) << stereo;
        float width = stereo ? 100 : 200;
        EXPECT_NEAR(p[0], focal / (width / 100), 1e-4) << stereo;
        EXPECT_NEAR(p[5], focal, 1e-4) << stereo;
    }
}

// Each eye gets half the window, the eyes are shifted apart (towards each other when crossed), the
// selected light's marker is 8 pixels on the left and 7 on the right, and the text is drawn in the
// left view only.
TEST_F(FrameTest, StereoViewsSplitTheWindowAndShiftTheEyes)
{
    // Wide enough that no text line of the left view runs on into the right one (glyphs are not
    // clipped to the viewport).
    const int w = 1600, half = 800;
    ASSERT_TRUE(startWithScene(w, 300, emptyScene));
    addLight(0, 0, 30, 1, 0, 0);   // on the line of sight of the default camera
    addLight(40, 0, 30, 0, 1, 0);  // not selected
    appState.selectedLight = 0;
    struct Case {
        int stereo;
        int shiftSign;  // +1: the left eye's picture of the light moves right of its view's centre
    } cases[] = {{1, +1}, {2, -1}};
    for (const Case& c : cases) {
        renderOptions.stereoMode = c.stereo;
        drawFrame();
        Frame f = readFrame();
        std::array<int, 2> left = columnsWhere(f, 0, half, isRed), right = columnsWhere(f, half, w, isRed);
        ASSERT_GE(left[0], 0) << c.stereo;
        ASSERT_GE(right[0], 0) << c.stereo;
        float leftCentre = (left[0] + left[1]) / 2.0f - half / 2, rightCentre = (right[0] + right[1]) / 2.0f - 3 * half / 2;
        EXPECT_GT(c.shiftSign * leftCentre, 1) << c.stereo;
        EXPECT_LT(c.shiftSign * rightCentre, -1) << c.stereo;
        // Marker areas: 8 pixels across on the left, 7 on the right, 5 for the others in both.
        int redLeft = pixelsWhere(f, 0, half, isRed), redRight = pixelsWhere(f, half, w, isRed);
        int greenLeft = pixelsWhere(f, 0, half, isGreen), greenRight = pixelsWhere(f, half, w, isGreen);
        EXPECT_GT(redLeft, redRight) << c.stereo;
        EXPECT_GT(redRight, greenLeft + 4) << c.stereo;
        EXPECT_GT(greenLeft, 0) << c.stereo;
        EXPECT_NEAR(greenLeft, greenRight, 4) << c.stereo;

        auto isWhite = [](const std::array<int, 3>& p) { return p[0] > 200 && p[1] > 200 && p[2] > 200; };
        EXPECT_LE(columnsWhere(f, 0, half, isWhite)[0], 2) << c.stereo;
        EXPECT_EQ(columnsWhere(f, half, w, isWhite)[0], -1) << c.stereo;
    }
    // Mono: one marker in the middle of the whole window.
    renderOptions.stereoMode = 0;
    drawFrame();
    Frame f = readFrame();
    std::array<int, 2> red = columnsWhere(f, 0, w, isRed);
    EXPECT_NEAR((red[0] + red[1]) / 2.0f, half, 1.5f);
}

// The ambient pass shows the ambient colour; mesh mode 2 draws no shading, only the analyzer views.
TEST_F(FrameTest, AnalyzerModeDrawsNoShading)
{
    ASSERT_TRUE(startWithScene(100, 100, emptyScene));
    noText();
    addModel(quadModel(-20, 20, 10, 50));
    scene.ambientColor[0] = 0.5f, scene.ambientColor[1] = 0.25f, scene.ambientColor[2] = 1;
    drawFrame();
    EXPECT_EQ(readFrame().at(50, 50), (std::array<int, 3>{128, 64, 255}));
    renderOptions.meshRenderMode = 2;
    drawFrame();
    EXPECT_NE(readFrame().at(50, 50), (std::array<int, 3>{128, 64, 255}));
    renderOptions.meshRenderMode = 1;  // the wireframe overlay keeps the shading under it
    drawFrame();
    EXPECT_EQ(readFrame().at(45, 50), (std::array<int, 3>{128, 64, 255}));
}

// The stencil buffer is cleared once per light, with shadows off too, and not by the frame's own clear.
TEST_F(FrameTest, StencilIsClearedPerLightOnly)
{
    ASSERT_TRUE(startWithScene(16, 16, emptyScene));
    noText();
    renderOptions.shadowMode = 0;
    auto stencilAfterFrame = [] {
        glClearStencil(5);
        glClear(GL_STENCIL_BUFFER_BIT);
        drawFrame();
        GLubyte s = 0;
        glReadPixels(8, 8, 1, 1, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, &s);
        return int(s);
    };
    EXPECT_EQ(stencilAfterFrame(), 5);
    addLight(0, -50, 30, 1, 1, 1);
    EXPECT_EQ(stencilAfterFrame(), 0);
}

// The orbit camera looks at the model in focus, or at the origin when the focus is not a slot.
TEST_F(FrameTest, OrbitCameraCentresTheFocusedModel)
{
    ASSERT_TRUE(startWithScene(100, 100, emptyScene));
    noText();
    renderOptions.displayLights = 0;
    addModel(quadModel(-5, 5, 25, 35));              // around the origin's view point
    addModel(quadModel(-5, 5, 25, 35), 60, 0, 0);   // the same quad 60 units to the right
    scene.ambientColor[0] = 1, scene.ambientColor[1] = 1, scene.ambientColor[2] = 1;
    auto lit = [](const std::array<int, 3>& c) { return c[0] > 200; };
    for (int focus : {0, 1, 7, -1}) {
        appState.focusedModel = focus;
        drawFrame();
        Frame f = readFrame();
        EXPECT_TRUE(lit(f.at(50, 50))) << focus;  // focus 7 and -1 orbit the origin, where model 0 is
    }
    appState.focusedModel = 1;
    viewerCamera.panX = 60;  // the eye moves right, model 1 leaves the centre
    drawFrame();
    EXPECT_FALSE(lit(readFrame().at(50, 50)));
}

// A light bound to a bone follows it; a name missing from the skeleton stops the update there, so
// later bound lights keep their place, while unbound lights and lights of an empty slot are passed.
TEST_F(FrameTest, BoneBoundLightsFollowTheirBonesUntilOneIsMissing)
{
    ASSERT_TRUE(startWithScene(16, 16, emptyScene));
    Model* rig = new Model();
    rig->boneCount = 1;
    rig->bones.resize(1);
    Bone& hand = rig->bones[0];
    hand.name = "hand";
    const float turn[9] = {0, 1, 0, -1, 0, 0, 0, 0, 1};  // 90 degrees about z
    for (int i = 0; i < 9; ++i) hand.rotation[i] = hand.bindRotation[i] = turn[i];
    hand.position[0] = 10, hand.position[1] = 20, hand.position[2] = 30;
    addModel(rig, 100, 0, 0);  // the placement moves the bone 100 along x

    auto bind = [](Light& light, const char* bone, int slot) {
        light.boneName = bone;
        light.boneModel = slot;
        light.positionOffset[0] = 1;
    };
    bind(addLight(0, 0, 0, 1, 1, 1), "hand", 5);       // no model in slot 5: passed over
    bind(addLight(0, 0, 0, 1, 1, 1), "hand", 0);
    addLight(7, 7, 7, 1, 1, 1);                         // not bound
    bind(addLight(0, 0, 0, 1, 1, 1), "wrist", 0);       // missing: stops the update
    bind(addLight(-1, -2, -3, 1, 1, 1), "hand", 0);     // after the missing one: untouched
    drawFrame();

    const Light* l = scene.lights.data();
    EXPECT_EQ(l[0].position[0], 0);
    EXPECT_FLOAT_EQ(l[1].position[0], 110);
    EXPECT_FLOAT_EQ(l[1].position[1], 21);  // the offset along the bone's x axis, turned onto y
    EXPECT_FLOAT_EQ(l[1].position[2], 30);
    EXPECT_EQ(l[1].position[3], 1);         // w unchanged
    const float axes[9] = {0, 1, 0, -1, 0, 0, 0, 0, 1};
    for (int i = 0; i < 9; ++i) EXPECT_FLOAT_EQ(l[1].orientation[i], axes[i]) << i;
    EXPECT_EQ(l[2].position[0], 7);
    EXPECT_EQ(l[4].position[0], -1);
    EXPECT_EQ(l[4].position[2], -3);
    EXPECT_EQ(l[4].orientation[4], 0);  // the default frame: y axis = world z
    EXPECT_EQ(l[4].orientation[5], 1);
}

// The text comes last, on a dark backdrop: it reads over a bright model filling the view, and the
// glow neither blurs nor brightens it.
TEST_F(FrameTest, TextReadsOverABrightSceneAndTheGlow)
{
    ASSERT_TRUE(startWithScene(320, 600, "basepath \"./\"\ndisplaylights 0\n"));
    addModel(quadModel(-1000, 1000, -1000, 1000));
    scene.ambientColor[0] = 1, scene.ambientColor[1] = 1, scene.ambientColor[2] = 1;
    for (int glow : {0, 1}) {
        renderOptions.glowEnabled = glow;
        drawFrame();
        Frame f = readFrame();
        EXPECT_GT(f.at(160, 400)[0], 200) << glow;  // the model, above the text
        // The hint and status rows 1 to 3 (3.5 percent of the height each), at the left.
        int glyph = 0, backdrop = 0;
        for (int y = 16; y < 78; ++y)
            for (int x = 0; x < 100; ++x) {
                std::array<int, 3> c = f.at(x, y);
                glyph += c == std::array<int, 3>{255, 255, 255};
                backdrop += c[0] < 128 && c[1] < 128 && c[2] < 128;
            }
        EXPECT_GT(glyph, 200) << glow;
        EXPECT_GT(backdrop, 2000) << glow;
    }
}

// A uniform frame of value c becomes 0.5 max(0, 1.8 c - 0.25) + 0.5 c everywhere: the 64 x 64
// corner that held the reduction gets the scene back before the glow is blended over it. Windows
// wider than 1024 pixels get no glow.
TEST_F(FrameTest, GlowOnAUniformFrame)
{
    const char* grey = "basepath \"./\"\ndisplaylights 0\nbackgroundcolor 0.5 0.5 0.5\n";
    ASSERT_TRUE(startWithScene(160, 120, grey));
    noText();
    renderOptions.glowEnabled = 1;
    drawFrame();
    Frame f = readFrame();
    const float c = 128 / 255.0f, reduced = 4 * 0.45f * c;
    const float glowed = 0.5f * (reduced - 0.25f) + 0.5f * c;
    // Away from the edges of the frame, where the filters reach beyond the copy; inside the corner too.
    for (auto [x, y] : {std::array<int, 2>{100, 100}, {130, 20}, {70, 70}, {10, 10}, {40, 50}, {63, 63}})
        EXPECT_NEAR(f.at(x, y)[0], glowed * 255, 2.5) << x << "," << y;

    ASSERT_TRUE(startWithScene(1025, 4, grey));
    noText();
    renderOptions.glowEnabled = 1;
    drawFrame();
    EXPECT_EQ(readFrame().at(500, 2)[0], 128);
    EXPECT_EQ(renderOptions.glowEnabled, 1);
}
