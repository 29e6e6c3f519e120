// The shadow volumes go out in a few large batches; the stencil count and the debug view's colours
// must be exactly those of the plain drawing, one begin/end pair per cap with the depth function
// switched around every near cap. That plain drawing is written out here and both are run on the
// same scenes: several casters, closed and open meshes, meshes that cast nothing, a mesh facing
// away before the others, sky behind the volumes (where the depth function of the first far cap
// decides the count), with and without depth clamping, bones (clockwise fronts) and the debug view.
#include "lightscene.h"

using namespace lightscene;

namespace {

// With w = 0 the vertex is the point at infinity in the direction from the light through p. For a
// light at (0, 0, -2) and p = (1, 1, -5) that is (1, 1, -3, 0).
void plainVertexAtInfinity(const float* p, const float* l)
{
    glVertex4f(p[0] - l[0], p[1] - l[1], p[2] - l[2], 0);
}

void plainVolumeMesh(const Model& model, int m)
{
    if (!meshLightable(model, m)) return;
    if (model.meshes[m].hasDiffuse && model.meshes[m].diffuseImage.bitsPerPixel != 24) return;
    if (!model.meshes[m].hasDiffuse && model.meshes[m].hasSpecular) return;
    const float* l = shadowLight.position;
    const float* positions = model.meshes[m].positions.data();
    const std::vector<Triangle>& tris = model.meshes[m].triangles;
    const uint8_t* facesLight = facingFlagsOf(model, m);
    const uint8_t* silhouette = silhouetteFlagsOf(model, m);
    if (!facesLight || !silhouette) return;
    for (size_t k = 0; k < tris.size(); k++) {
        const Triangle& t = tris[k];
        if (!facesLight[k]) continue;
        const float* p1 = positions + 3 * size_t(t.corners[0]);
        const float* p2 = positions + 3 * size_t(t.corners[1]);
        const float* p3 = positions + 3 * size_t(t.corners[2]);
        glBegin(GL_TRIANGLES);
        plainVertexAtInfinity(p1, l);
        plainVertexAtInfinity(p3, l);
        plainVertexAtInfinity(p2, l);
        glEnd();
        glDepthFunc(GL_LESS);
        glBegin(GL_TRIANGLES);
        glVertex4f(p1[0], p1[1], p1[2], 1);
        glVertex4f(p2[0], p2[1], p2[2], 1);
        glVertex4f(p3[0], p3[1], p3[2], 1);
        glEnd();
        glDepthFunc(GL_LEQUAL);
    }
    glBegin(GL_QUADS);
    for (int e = 0; e < model.meshes[m].edgeCount; e++) {
        const Edge& edge = model.meshes[m].edges[e];
        if (!silhouette[e]) continue;
        const float* a = positions + 3 * size_t(edge.v1);
        const float* b = positions + 3 * size_t(edge.v2);
        if (edge.v1 < edge.v2 && facesLight[edge.tri1]) {
            glVertex3fv(b), glVertex3fv(a), plainVertexAtInfinity(a, l), plainVertexAtInfinity(b, l);
        } else if (edge.v1 < edge.v2 && edge.tri2 != -1 && facesLight[edge.tri2]) {
            glVertex3fv(a), glVertex3fv(b), plainVertexAtInfinity(b, l), plainVertexAtInfinity(a, l);
        } else if (edge.v1 > edge.v2 && edge.tri2 == -1) {
            glVertex3fv(b), glVertex3fv(a), plainVertexAtInfinity(a, l), plainVertexAtInfinity(b, l);
        }
    }
    glEnd();
}

void plainVolumes(const Model& model, bool debug)
{
    glFrontFace(model.boneCount > 0 ? GL_CW : GL_CCW);
    glDisable(GL_TEXTURE_2D);
    if (debug) {
        // Blue is masked off, so each face that passes the depth test adds about 8 levels of red
        // and 10 of green, and overlapping faces add up.
        glColor3f(0.03f, 0.04f, 1.0f);
        glColorMask(GL_TRUE, GL_TRUE, GL_FALSE, GL_FALSE);
        glEnable(GL_BLEND);
        glBlendFunc(GL_ONE, GL_ONE);
    } else {
        glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
        glDisable(GL_BLEND);
    }
    glDisable(GL_ALPHA_TEST);
    glDepthMask(GL_FALSE);
    glDisable(GL_LIGHTING);
    glDepthFunc(GL_LESS);
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_STENCIL_TEST);
    glStencilFunc(GL_ALWAYS, 0, ~0u);
    glStencilMask(~0u);
    if (glCaps.depthClamp) glEnable(GL_DEPTH_CLAMP_NV);
    glCullFace(GL_FRONT);
    // Faces count where they fail the depth test: back faces add, then front faces subtract.
    // GL_DECR stops at 0, so where both lie behind the surface, subtracting first would leave 1, a
    // false shadow, instead of 0.
    glStencilOp(GL_KEEP, GL_INCR, GL_KEEP);
    for (int m = 0; m < model.meshCount; m++) plainVolumeMesh(model, m);
    glCullFace(GL_BACK);
    glStencilOp(GL_KEEP, GL_DECR, GL_KEEP);
    for (int m = 0; m < model.meshCount; m++) plainVolumeMesh(model, m);
    if (glCaps.depthClamp) glDisable(GL_DEPTH_CLAMP_NV);
    // The light pass runs next, so this must match the state drawShadowVolumes leaves, or
    // litColours could differ for reasons other than the count.
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glDisable(GL_STENCIL_TEST);
    glDepthFunc(GL_LEQUAL);
    glColor3f(1, 1, 1);
    glDepthMask(GL_TRUE);
}

MeshData textured(MeshData mesh, int diffuseBits = 24)
{
    mesh.diffuse = solidTexture(255, 255, 255);
    mesh.diffuseBits = diffuseBits;
    mesh.normalMap = normalMapTexture({{0, 0, 1}});
    return mesh;
}

// bones: a clockwise front face for the volumes over these counter-clockwise meshes, which turns
// every volume inside out; clockwise: the meshes wound clockwise as a skinned model's are, and
// told so in every pass.
struct Scene {
    const char* name;
    bool ground, debug, clamp, bones;
    Vec3 light;
    bool clockwise = false;
};

struct Result {
    std::vector<uint8_t> stencil, ambientColours, volumeColours, litColours;
};

// How the volumes are drawn: written out above, or by the passes with one of the stencil paths,
// reached the way kestrane-shot --without reaches them, from buffer objects or client arrays.
enum class Path { Plain, TwoPasses, Core, StencilTwoSide, SeparateStencil };

struct Way {
    Path path;
    bool buffers;
};

std::string wayName(const Way& w)
{
    const char* names[] = {"plain", "two passes", "GL 2.0 separate stencil", "GL_EXT_stencil_two_side",
                           "GL_ATI_separate_stencil"};
    return std::string(names[int(w.path)]) + (w.path == Path::Plain ? "" : w.buffers ? ", buffers" : ", client arrays");
}

void takeStencilPath(const Way& w)
{
    std::vector<std::string> hidden;
    if (w.path != Path::Core) hidden.push_back("GL_VERSION_2_0");
    if (w.path == Path::TwoPasses || w.path == Path::SeparateStencil) hidden.push_back("GL_EXT_stencil_two_side");
    if (w.path == Path::TwoPasses) hidden.push_back("GL_ATI_separate_stencil");
    glCapsLimits.hiddenExtensions = hidden;
    testing::internal::CaptureStdout();  // the check's swap-control line
    checkGlExtensions(headlessGetProcAddress);
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(glCaps.glStencilOpSeparate != nullptr, w.path == Path::Core);
    ASSERT_EQ(glCaps.glActiveStencilFaceEXT != nullptr, w.path == Path::StencilTwoSide);
    ASSERT_EQ(glCaps.glStencilOpSeparateATI != nullptr, w.path == Path::SeparateStencil);
    ASSERT_TRUE(glCaps.vertexBufferObject);
    glCaps.vertexBufferObject = w.buffers;
}

Result render(const Scene& s, const Way& way)
{
    const bool plain = way.path == Path::Plain;
    Frame frame;
    frame.size = 96;
    frame.begin();
    if (!plain) takeStencilPath(way);
    glCaps.depthClamp = s.clamp;
    Model model;
    auto add = [&](MeshData mesh) {
        if (s.clockwise)
            for (std::array<int, 3>& t : mesh.triangles) std::swap(t[1], t[2]);
        addMesh(model, mesh);
    };
    add(textured(rectangle(-2, -2, 2, 2, -4, false, 2)));  // faces away: no caps, no sides
    if (s.ground) add(textured(rectangle(-40, -40, 40, 40, -30, true, 4)));
    add(textured(box({0, 0, -6}, 1)));
    add(textured(box({1.5f, 1, -8}, 0.5f)));
    add(textured(rectangle(-2.5f, -2, -1, -0.5f, -5, true, 3)));  // open: border edges
    add(textured(box({-1, 1.5f, -7}, 0.4f), 32));                // alpha-cut: casts nothing
    MeshData overlay = rectangle(2, -2, 3, -1, -9);
    overlay.specular = solidTexture(255, 255, 255);
    add(overlay);  // specular-only: casts nothing
    add(box({-1.5f, -1.5f, -9}, 0.6f));  // untextured: casts
    if (s.clockwise) {
        // The face normals point out again, as the skinning's face frames of clockwise triangles do.
        for (Mesh& mesh : model.meshes)
            for (Triangle& t : mesh.triangles)
                for (float& c : t.normal) c = -c;
        model.boneCount = 1;
    }
    Light light = pointLight(s.light);
    light.specular[0] = light.specular[1] = light.specular[2] = 0;
    depthAndAmbient(model, 0.1f);
    Result r;
    readHeadlessPixels(r.ambientColours);
    setLightPos(light.position);
    findSilhouettes(model);
    if (s.bones) model.boneCount = 1;
    if (plain)
        plainVolumes(model, s.debug);
    else
        drawShadowVolumes(model, s.debug);
    if (!s.clockwise) model.boneCount = 0;
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    r.stencil = readStencil();
    readHeadlessPixels(r.volumeColours);
    lightPass(model, light, true);
    readHeadlessPixels(r.litColours);
    model.boneCount = 0;
    return r;
}

// Arrays of different size give -1, which fails the comparison with 0 and isn't taken for a
// visible difference either.
int differing(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b)
{
    if (a.size() != b.size()) return -1;
    int n = 0;
    for (size_t i = 0; i < a.size(); i++) n += a[i] != b[i];
    return n;
}

// Every stencil path, one pass or two, from buffer objects or client arrays.
TEST(ShadowBatches, SameStencilAndPixelsAsOneDrawPerCap)
{
    std::vector<Way> ways;
    for (Path path : {Path::TwoPasses, Path::Core, Path::StencilTwoSide, Path::SeparateStencil})
        for (bool buffers : {true, false}) ways.push_back({path, buffers});
    const Scene scenes[] = {
        {"ground", true, false, true, false, {0, 0, -2}},
        {"ground, debug view", true, true, true, false, {0, 0, -2}},
        {"ground, light off the axis", true, false, true, false, {1.5f, -1, -1}},
        {"sky behind the volumes", false, false, true, false, {0, 0, -2}},
        {"sky, debug view", false, true, true, false, {0.5f, 0.5f, -3}},
        {"ground, no depth clamp, debug view", true, true, false, false, {0, 0, -2}},
        {"sky, no depth clamp, debug view", false, true, false, false, {0, 0, -2}},
        {"ground, bones, debug view", true, true, true, true, {0, 0, -2}},
        {"ground, clockwise, debug view", true, true, true, false, {0, 0, -2}, true},
        {"sky, clockwise", false, false, true, false, {0.5f, 0.5f, -3}, true},
    };
    for (const Scene& s : scenes) {
        SCOPED_TRACE(s.name);
        Result plain = render(s, {Path::Plain, false});
        bool anyShadow = false;
        for (uint8_t v : plain.stencil) anyShadow |= v != 0;
        EXPECT_TRUE(anyShadow || differing(plain.ambientColours, plain.volumeColours) > 0)
            << "the volumes must leave a count or a colour to compare";
        for (const Way& way : ways) {
            SCOPED_TRACE(wayName(way));
            Result batched = render(s, way);
            EXPECT_EQ(differing(plain.stencil, batched.stencil), 0);
            EXPECT_EQ(differing(plain.volumeColours, batched.volumeColours), 0);
            EXPECT_EQ(differing(plain.litColours, batched.litColours), 0);
        }
    }
}

}  // namespace
