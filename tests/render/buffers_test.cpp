// Buffer objects against client arrays: the same frame of ambient pass, shadow volumes and light
// pass, drawn once from buffer objects and once the way a GL without them is drawn (client arrays
// and immediate triangles, today's path and the reference), must leave the same colour and
// stencil bits, on every hardware class of the passes, for point and cube-map lights, with and
// without shadows and highlights, skinned and static. The scene holds what each path treats apart:
// a bumped and specular ground and box, an untextured caster, a specular-only overlay, an open
// mesh, and a static mesh whose file corners disagree with its vertices' texture coordinates.
#include "lightscene.h"

#include "render/buffers.h"

using namespace lightscene;

namespace {

struct Case {
    Hardware hardware;
    bool cube, shadowed, debug, bones;
};

struct Picture {
    std::vector<uint8_t> colours, stencil;
};

// A ground whose last corners take other texture coordinates than their vertices: the
// fixed-function fallback of a static mesh reads the file's corners.
MeshData groundWithOwnCorners()
{
    MeshData ground = rectangle(-30, -30, 30, 30, -20, true, 6);
    ground.diffuse = makeTexture(2, 2, {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255});
    ground.normalMap = normalMapTexture({{0.3f, 0, 0.95f}, {0, 0.3f, 0.95f}});
    ground.specular = solidTexture(200, 200, 200);
    return ground;
}

void shiftLastCorners(Model& model, int m)
{
    std::vector<Corner>& corners = model.meshes[m].staticCorners;
    for (size_t c = corners.size() / 2; c < corners.size(); c++) {
        corners[c].u = 1 - corners[c].u;
        corners[c].v += 0.25f;
    }
}

// Later client-array drawing (the views, the overlay) must see plain pointers.
void expectNoBufferBound(const char* after)
{
    GLint arrayBuffer = -1, elementBuffer = -1;
    glGetIntegerv(GL_ARRAY_BUFFER_BINDING_ARB, &arrayBuffer);
    glGetIntegerv(GL_ELEMENT_ARRAY_BUFFER_BINDING_ARB, &elementBuffer);
    EXPECT_EQ(arrayBuffer, 0) << "array buffer left bound after the " << after;
    EXPECT_EQ(elementBuffer, 0) << "element buffer left bound after the " << after;
}

Picture render(const Case& c, bool buffers)
{
    Frame frame;
    frame.size = 48;
    frame.begin();
    capTo(c.hardware);
    EXPECT_TRUE(glCaps.vertexBufferObject) << "the driver offers buffer objects";
    glCaps.vertexBufferObject = buffers;

    Model model;
    addMesh(model, groundWithOwnCorners());
    shiftLastCorners(model, 0);
    MeshData caster = box({0, 0, -8}, 1.5f);
    caster.diffuse = solidTexture(255, 255, 255);
    caster.normalMap = normalMapTexture({{0, 0, 1}});
    caster.specular = solidTexture(255, 255, 255);
    addMesh(model, caster);
    addMesh(model, box({-2, 2, -10}, 0.8f));  // untextured: casts, lit without bumps
    MeshData overlay = rectangle(1, -3, 3, -1, -9);
    overlay.normalMap = normalMapTexture({{0, 0, 1}});
    overlay.specular = solidTexture(255, 255, 255);
    addMesh(model, overlay);  // specular-only
    MeshData open = rectangle(-3, -3, -1, -1, -6, true, 2);
    open.diffuse = solidTexture(120, 200, 255);
    addMesh(model, open);  // border edges
    lightPassOptions.specular = true;
    if (c.bones) model.boneCount = 1;

    Light light = pointLight({1, 2, -3});
    light.diffuse[0] = 0.9f, light.diffuse[1] = 0.8f, light.diffuse[2] = 0.7f;
    if (c.cube) {
        light.hasCubeMap = 1;
        light.cubeMapTexture = faceColourCube({{{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 0}, {0, 255, 255}, {255, 0, 255}}});
        light.blurredCubeMapTexture = faceColourCube({{{90, 90, 90}, {30, 60, 90}, {200, 20, 20}, {20, 200, 20}, {20, 20, 200}, {9, 9, 9}}});
        light.nearRadius = 4;
        light.farRadius = 20;
    }
    depthAndAmbient(model, 0.2f);
    expectNoBufferBound("ambient pass");
    if (c.shadowed) {
        shadowVolumes(model, light, c.debug);
        expectNoBufferBound("shadow volumes");
    }
    lightPass(model, light, c.shadowed);
    expectNoBufferBound("light pass");
    model.boneCount = 0;
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));


    Picture picture;
    readHeadlessPixels(picture.colours);
    picture.stencil = readStencil();
    model.destroy();
    return picture;
}

int differing(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b)
{
    if (a.size() != b.size()) return -1;
    int n = 0;
    for (size_t i = 0; i < a.size(); i++) n += a[i] != b[i];
    return n;
}

int lit(const std::vector<uint8_t>& colours)
{
    int n = 0;
    for (size_t i = 0; i + 3 < colours.size(); i += 4) n += colours[i] + colours[i + 1] + colours[i + 2] > 0;
    return n;
}

}  // namespace

TEST(BufferObjects, SameColourAndStencilAsClientArrays)
{
    std::vector<Case> cases;
    for (Hardware h : {Hardware::FourUnits, Hardware::ThreeUnits, Hardware::TwoUnits, Hardware::OneUnit, Hardware::NoDot3})
        for (bool cube : {false, true})
            for (bool shadowed : {false, true}) cases.push_back({h, cube, shadowed, false, false});
    const Case more[] = {
        {Hardware::FourUnits, false, true, false, true},  // clockwise fronts of a skinned model
        {Hardware::FourUnits, true, false, false, true},
        {Hardware::TwoUnits, false, true, false, true},
        {Hardware::OneUnit, true, true, false, true},
        {Hardware::FourUnits, false, true, true, false},  // the volumes in the colour buffer
        {Hardware::TwoUnits, true, true, true, true},
    };
    cases.insert(cases.end(), std::begin(more), std::end(more));
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(hardwareName(c.hardware)) + (c.cube ? ", cube-map light" : ", point light") +
                     (c.shadowed ? (c.debug ? ", shadow debug view" : ", shadowed") : "") + (c.bones ? ", bones" : ""));
        const Picture reference = render(c, false);
        const Picture buffered = render(c, true);
        EXPECT_GT(lit(reference.colours), 100) << "the scene must show something to compare";
        EXPECT_EQ(differing(reference.colours, buffered.colours), 0);
        EXPECT_EQ(differing(reference.stencil, buffered.stencil), 0);
    }
}

// A mesh's frame goes up again after every skinning (which moves geometryVersion), and only then:
// once for all passes of a frame, not once per pass.
TEST(BufferObjects, FrameGoesUpAgainOnlyWhenTheGeometryMoved)
{
    Frame frame;
    frame.size = 32;
    frame.begin(false);
    ASSERT_TRUE(glCaps.vertexBufferObject);
    Model model;
    MeshData quad = rectangle(-1, -1, 0, 1, -5);
    quad.diffuse = solidTexture(255, 255, 255);
    addMesh(model, quad);
    const float white[3] = {1, 1, 1};
    auto drawn = [&](float x) {
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        drawAmbient(model, white);
        return pixelAt(x, 0).r;
    };
    EXPECT_EQ(drawn(-0.5f), 255);
    EXPECT_EQ(drawn(0.5f), 0);
    std::vector<float>& positions = model.meshes[0].positions;
    for (size_t i = 0; i < positions.size(); i += 3) positions[i] += 1;  // moved as skinning moves them
    model.meshes[0].geometryVersion++;
    EXPECT_EQ(drawn(0.5f), 255) << "the frame goes up again once the geometry moved";
    EXPECT_EQ(drawn(-0.5f), 0);
    for (size_t i = 0; i < positions.size(); i += 3) positions[i] -= 1;  // not told: the buffer keeps the frame
    EXPECT_EQ(drawn(0.5f), 255) << "a frame goes up once per change, not once per pass";
    model.destroy();
    EXPECT_EQ(model.meshes.size(), 0u);
}

// Destroy takes the mesh's buffers with it; a new context forgets the names of the old one.
TEST(BufferObjects, DestroyDeletesTheMeshBuffersAndANewContextForgetsThem)
{
    Frame frame;
    frame.begin();
    ASSERT_TRUE(glCaps.vertexBufferObject);
    Model model;
    MeshData quad = rectangle(-1, -1, 1, 1, -5);
    quad.diffuse = solidTexture(255, 255, 255);
    addMesh(model, quad);
    const float white[3] = {1, 1, 1};
    drawAmbient(model, white);
    const MeshBuffers made = model.meshes[0].buffers;
    ASSERT_NE(made.uvs, 0u);
    ASSERT_NE(made.frame, 0u);
    ASSERT_NE(made.indices, 0u);
    model.destroy();
    auto bufferSize = reinterpret_cast<PFNGLGETBUFFERPARAMETERIVARBPROC>(headlessGetProcAddress("glGetBufferParameterivARB"));
    ASSERT_NE(bufferSize, nullptr);
    for (GLuint name : {made.uvs, made.frame, made.indices}) {
        glCaps.glBindBufferARB(GL_ARRAY_BUFFER_ARB, name);  // a deleted name binds a new, empty store
        GLint size = -1;
        bufferSize(GL_ARRAY_BUFFER_ARB, GL_BUFFER_SIZE_ARB, &size);
        EXPECT_EQ(size, 0) << "buffer " << name << " still holds its data";
    }
    glCaps.glBindBufferARB(GL_ARRAY_BUFFER_ARB, 0);

    addMesh(model, quad);
    drawAmbient(model, white);
    const MeshBuffers first = model.meshes[0].buffers;
    frame.begin();  // a new context: the names of the first mean nothing there
    drawAmbient(model, white);
    EXPECT_NE(model.meshes[0].buffers.context, first.context);
    EXPECT_EQ(pixelAt(0, 0).r, 255) << "drawn from buffers made in the new context";
}

namespace {

PFNGLMAPBUFFERARBPROC realMap = nullptr;
PFNGLUNMAPBUFFERARBPROC realUnmap = nullptr;

void* GLAPIENTRY mapRefused(GLenum, GLenum) { return nullptr; }

// The store's contents lost while it was mapped, as a GL may report after a mode switch.
GLboolean GLAPIENTRY unmapLosingTheStore(GLenum target)
{
    realUnmap(target);
    GLint bytes = 0;
    auto bufferSize = reinterpret_cast<PFNGLGETBUFFERPARAMETERIVARBPROC>(headlessGetProcAddress("glGetBufferParameterivARB"));
    bufferSize(target, GL_BUFFER_SIZE_ARB, &bytes);
    std::vector<uint8_t> garbage(size_t(bytes), 0x7f);
    glCaps.glBufferSubDataARB(target, 0, bytes, garbage.data());
    return GL_FALSE;
}

}  // namespace

// A store the GL will not map, or loses while mapped, is sent from scratch memory instead: the
// picture is the client arrays' one all the same.
TEST(BufferObjects, StoresThatCannotBeMappedAreSentAnotherWay)
{
    struct Case {
        const char* name;
        PFNGLMAPBUFFERARBPROC map;
        PFNGLUNMAPBUFFERARBPROC unmap;
    };
    const Case base = {"mapped", nullptr, nullptr};
    const Case cases[] = {base, {"not mapped", mapRefused, nullptr}, {"lost while mapped", nullptr, unmapLosingTheStore}};
    std::vector<uint8_t> reference;
    for (int pass = -1; pass < int(std::size(cases)); pass++) {
        SCOPED_TRACE(pass < 0 ? "client arrays" : cases[pass].name);
        Frame frame;
        frame.size = 32;
        frame.begin();
        glCaps.maxTextureUnits = 1;  // the fixed-function pass: frame, texture coordinates, indices
        realMap = glCaps.glMapBufferARB;
        realUnmap = glCaps.glUnmapBufferARB;
        if (pass < 0) glCaps.vertexBufferObject = false;
        if (pass >= 0 && cases[pass].map) glCaps.glMapBufferARB = cases[pass].map;
        if (pass >= 0 && cases[pass].unmap) glCaps.glUnmapBufferARB = cases[pass].unmap;
        Model model;
        MeshData ground = groundWithOwnCorners();
        addMesh(model, ground);
        shiftLastCorners(model, 0);
        addMesh(model, box({0, 0, -8}, 1.5f));
        const Light light = pointLight({1, 2, -3});
        depthAndAmbient(model, 0.2f);
        shadowVolumes(model, light, false);
        lightPass(model, light, true);
        std::vector<uint8_t> colours;
        readHeadlessPixels(colours);
        std::vector<uint8_t> stencil = readStencil();
        colours.insert(colours.end(), stencil.begin(), stencil.end());
        model.destroy();
        if (pass < 0)
            reference = colours;
        else
            EXPECT_EQ(differing(reference, colours), 0);
    }
}
