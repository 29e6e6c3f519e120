// Stencil shadow volumes: facing and silhouettes on the CPU, then whole frames (depth and ambient,
// volumes, shadowed light pass) read back. The scene: the viewer at the origin looking down -z, a
// light at (0, 0, -2), casters three units behind it at z = -5 and a ground plane at z = -30, so
// the shadow on the ground reaches 9.3 units out (0.31 in device x) while a caster covers 0.2.
#include "lightscene.h"

using namespace lightscene;

namespace {

constexpr float ambient = 0.1f;
const int ambientLevel = int(ambient * 255);
const Vec3 lightAt = {0, 0, -2};

// Device x of ground points: 0.26 lies in the shadow ring, 0.5 beyond it, 0 on the caster.
constexpr float inShadow = 0.26f, beyondShadow = 0.5f, onCaster = 0.0f;

struct ShadowScene {
    Frame frame;
    Model model;
    Light light = pointLight(lightAt);
    void begin(Hardware hardware = Hardware::FourUnits)
    {
        frame.size = 128;
        frame.begin();
        capTo(hardware);
        glCaps.depthClamp = true;
        light.specular[0] = light.specular[1] = 0;  // blue highlights, told apart from white diffuse
    }
    void addGround(int diffuseBits = 24)
    {
        MeshData ground = rectangle(-40, -40, 40, 40, -30);
        ground.diffuse = solidTexture(255, 255, 255);
        ground.diffuseBits = diffuseBits;
        ground.normalMap = normalMapTexture({{0, 0, 1}});
        addMesh(model, ground);
    }
    void addBox(int diffuseBits = 24)
    {
        MeshData caster = box({0, 0, -6}, 1);
        caster.diffuse = solidTexture(255, 255, 255);
        caster.diffuseBits = diffuseBits;
        caster.normalMap = normalMapTexture({{0, 0, 1}});
        addMesh(model, caster);
    }
    void addOpenQuad()
    {
        MeshData caster = rectangle(-1, -1, 1, 1, -5);
        caster.diffuse = solidTexture(255, 255, 255);
        caster.normalMap = normalMapTexture({{0, 0, 1}});
        addMesh(model, caster);
    }
    void volumes(bool debug = false)
    {
        depthAndAmbient(model, ambient);
        shadowVolumes(model, light, debug);
    }
    void frameWithShadows()
    {
        volumes();
        lightPass(model, light, true);
    }
};

TEST(ShadowFacing, FacingAndSilhouettesOfClosedAndOpenMeshes)
{
    struct Case {
        const char* name;
        MeshData mesh;
        Vec3 light;
        int facing, silhouettes;
    };
    const Case cases[] = {
        {"box lit along an axis", box({0, 0, 0}, 1), {0, 0, 5}, 2, 4},
        {"box lit across a corner", box({0, 0, 0}, 1), {5, 5, 5}, 6, 6},
        {"open quad facing the light", rectangle(-1, -1, 1, 1, 0), {0, 0, 5}, 2, 4},
        {"open quad facing away", rectangle(-1, -1, 1, 1, 0), {0, 0, -5}, 0, 0},
        // In the plane: not facing, so neither caps nor border edges.
        {"open quad edge-on", rectangle(-1, -1, 1, 1, 0), {5, 0, 0}, 0, 0},
    };
    for (const Case& c : cases) {
        Model model;
        addMesh(model, c.mesh);
        std::memcpy(shadowLight.position, c.light.data(), 12);
        findSilhouettes(model);
        int facing = 0, silhouettes = 0;
        const uint8_t* facesLight = facingFlagsOf(model, 0);
        const uint8_t* silhouette = silhouetteFlagsOf(model, 0);
        ASSERT_TRUE(facesLight && silhouette) << c.name;
        for (size_t k = 0; k < model.meshes[0].triangles.size(); k++) facing += facesLight[k];
        for (size_t e = 0; e < model.meshes[0].edges.size(); e++) silhouettes += silhouette[e];
        EXPECT_EQ(facing, c.facing) << c.name;
        EXPECT_EQ(silhouettes, c.silhouettes) << c.name;
    }
    Model empty;
    findSilhouettes(empty);
    findSilhouette(empty, 0);
}

TEST(ShadowVolumes, ClosedMeshShadowsWhatLiesBehindItAndNeverItself)
{
    ShadowScene scene;
    scene.begin();
    scene.addGround();
    scene.addBox();
    scene.volumes();
    EXPECT_EQ(stencilAt(inShadow, 0), 1);
    EXPECT_EQ(stencilAt(beyondShadow, 0), 0);
    EXPECT_EQ(stencilAt(onCaster, 0), 0) << "the lit side is outside its own volume";
    lightPass(scene.model, scene.light, true);
    EXPECT_NEAR(pixelAt(inShadow, 0).r, ambientLevel, 3);
    EXPECT_GT(pixelAt(beyondShadow, 0).r, ambientLevel + 60);
    EXPECT_GT(pixelAt(onCaster, 0).r, ambientLevel + 100);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST(ShadowVolumes, OpenMeshStillCastsAClosedVolume)
{
    ShadowScene scene;
    scene.begin();
    scene.addGround();
    scene.addOpenQuad();
    scene.volumes();
    EXPECT_EQ(stencilAt(inShadow, 0), 1);
    EXPECT_EQ(stencilAt(0, inShadow), 1);
    EXPECT_EQ(stencilAt(beyondShadow, 0), 0);
    EXPECT_EQ(stencilAt(onCaster, 0), 0);
}

TEST(ShadowVolumes, AlphaCutDiffuseCastsNoShadowButReceivesShadows)
{
    struct Case {
        int groundBits, boxBits;
        bool shadowOnGround;
    };
    for (Case c : {Case{24, 32, false}, Case{32, 24, true}}) {
        ShadowScene scene;
        scene.begin();
        scene.addGround(c.groundBits);
        scene.addBox(c.boxBits);
        scene.frameWithShadows();
        int r = pixelAt(inShadow, 0).r;
        if (c.shadowOnGround)
            EXPECT_NEAR(r, ambientLevel, 3) << "a 32-bit ground receives the box's shadow";
        else
            EXPECT_GT(r, ambientLevel + 60) << "a 32-bit box casts nothing";
    }
}

// A specular-only overlay between the box and the ground, inside the shadow: drawn over the
// ground, not in the depth buffer, never shadowed. Its normal-map texel points along the
// half-angle vector at device (0.25, 0) for a highlight, or well away from it for none.
TEST(ShadowVolumes, SpecularOnlyOverlayIsDrawnOverWhatLiesBehindAndNeverShadowed)
{
    const Vec3 towardHalfAngle = {-0.2514f, 0, 0.9679f};
    const Vec3 awayFromHalfAngle = {0.9f, 0, 0.43f};
    struct Case {
        Hardware hardware;
        Vec3 texel;
        bool highlight;
    };
    const Case cases[] = {
        {Hardware::FourUnits, towardHalfAngle, true},
        {Hardware::FourUnits, awayFromHalfAngle, false},
        {Hardware::TwoUnits, towardHalfAngle, true},
        {Hardware::TwoUnits, awayFromHalfAngle, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(hardwareName(c.hardware)) + (c.highlight ? ", toward" : ", away"));
        ShadowScene scene;
        scene.begin(c.hardware);
        scene.addGround();
        scene.addBox();
        MeshData overlay = rectangle(6, -1, 8, 1, -28);
        overlay.normalMap = normalMapTexture({c.texel});
        overlay.specular = solidTexture(255, 255, 255);
        addMesh(scene.model, overlay);
        lightPassOptions.specular = true;
        scene.volumes();
        EXPECT_EQ(stencilAt(0.25f, 0), 1) << "the overlay's pixels lie in the box's shadow";
        lightPass(scene.model, scene.light, true);
        Pixel p = pixelAt(0.25f, 0);
        EXPECT_NEAR(p.r, ambientLevel, 3) << "the ground under the overlay stays shadowed";
        if (c.highlight)
            EXPECT_GT(p.b, 150);
        else
            EXPECT_NEAR(p.b, ambientLevel, 3);
    }
}

// The unlit fallback of a cube-map light ignores the stencil for its own mesh only: a bumped mesh
// drawn after it in the same call is still shadowed.
TEST(ShadowVolumes, CubeMapLightFallbackMeshDoesNotUnshadowTheMeshesAfterIt)
{
    ShadowScene scene;
    scene.begin();
    MeshData unbumped = rectangle(-30, -30, -25, -25, -29);
    unbumped.diffuse = solidTexture(255, 255, 255);
    addMesh(scene.model, unbumped);
    scene.addGround();
    scene.addBox();
    scene.light.hasCubeMap = 1;
    const std::array<uint8_t, 3> white = {255, 255, 255};
    scene.light.cubeMapTexture = scene.light.blurredCubeMapTexture =
        faceColourCube({white, white, white, white, white, white});
    scene.frameWithShadows();
    EXPECT_NEAR(pixelAt(inShadow, 0).r, ambientLevel, 3);
    EXPECT_GT(pixelAt(beyondShadow, 0).r, ambientLevel + 60);
}

TEST(ShadowVolumes, DebugViewLeavesTheStencilResultUnchanged)
{
    std::vector<uint8_t> stencil[2];
    int red[2];
    for (int debug = 0; debug < 2; debug++) {
        ShadowScene scene;
        scene.begin();
        scene.addGround();
        scene.addBox();
        scene.volumes(debug == 1);
        stencil[debug] = readStencil();
        red[debug] = pixelAt(inShadow, 0).r;
    }
    EXPECT_EQ(stencil[0], stencil[1]);
    EXPECT_NEAR(red[0], ambientLevel, 3);
    EXPECT_GT(red[1], red[0]) << "the debug view adds red where volume faces pass the depth test";
}

// The far cap lies at infinity; only depth clamping keeps it from being clipped away, and with it
// the count of the faces behind the ground.
TEST(ShadowVolumes, DepthClampKeepsTheFarCap)
{
    for (bool clamp : {true, false}) {
        ShadowScene scene;
        scene.begin();
        glCaps.depthClamp = clamp;
        scene.addGround();
        scene.addBox();
        scene.volumes();
        EXPECT_EQ(stencilAt(inShadow, 0), clamp ? 1 : 0) << (clamp ? "clamped" : "clipped");
        EXPECT_FALSE(glIsEnabled(GL_DEPTH_CLAMP));
    }
}

TEST(ShadowVolumes, LeaveColourMaskOnStencilOffAndDepthLequal)
{
    for (bool debug : {false, true}) {
        ShadowScene scene;
        scene.begin();
        scene.addGround();
        scene.addBox();
        scene.volumes(debug);
        GLboolean mask[4];
        glGetBooleanv(GL_COLOR_WRITEMASK, mask);
        for (GLboolean m : mask) EXPECT_TRUE(m);
        EXPECT_FALSE(glIsEnabled(GL_STENCIL_TEST));
        GLint depthFunc = 0, depthMask = 0;
        glGetIntegerv(GL_DEPTH_FUNC, &depthFunc);
        glGetIntegerv(GL_DEPTH_WRITEMASK, &depthMask);
        EXPECT_EQ(depthFunc, GL_LEQUAL);
        EXPECT_EQ(depthMask, GL_TRUE);
    }
}

// A quad at z = -5 seen head-on whose texel points at the light beside it: highlighted while the
// light is in front of its plane; behind the plane only when shadows are on (the stencil alone
// keeps far sides dark then), never from the facing lists.
TEST(ShadowsOff, OnlyLightFacingTrianglesGetHighlights)
{
    struct Case {
        float lightZ;
        bool shadowed;
        bool highlight;
    };
    const Case cases[] = {{-4.5f, false, true}, {-5.5f, false, false}, {-5.5f, true, true}};
    for (Hardware hardware : {Hardware::FourUnits, Hardware::TwoUnits})
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(hardwareName(hardware)) + ", light z " + std::to_string(c.lightZ) +
                         (c.shadowed ? ", shadowed" : ""));
            Frame frame;
            frame.begin();
            capTo(hardware);
            Model model;
            MeshData quad = rectangle(-1, -1, 1, 1, -5);
            quad.normalMap = normalMapTexture({{0.7071f, 0, 0.7071f}});
            quad.specular = solidTexture(255, 255, 255);
            addMesh(model, quad);
            lightPassOptions.specular = true;
            Light light = pointLight({1000, 0, c.lightZ});
            lightPass(model, light, c.shadowed);
            if (c.highlight)
                EXPECT_GT(pixelAt(0, 0).b, 150);
            else
                EXPECT_EQ(pixelAt(0, 0).b, 0);
        }
}

}  // namespace
